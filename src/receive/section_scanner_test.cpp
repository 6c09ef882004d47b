/*
 * Builds whole messages as text, runs them through a SectionScanner and compares its reports with
 * counts worked out by hand. Message() wraps section lines in control lines, a tear line and an
 * origin line. Scan() splits each text into lines, feeds them to the scanner between
 * BeginMessage() and EndMessage(), and returns the Found that a Collector filled.
 */
#include "receive/section_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fido/message_lines.h"
#include "tests/support/fakes.h"

namespace quorbel::receive {
namespace {

using testing::Printable;

struct Found {
  std::vector<FoundSection> sections;
  std::vector<std::string> bad;  // "LINE|fault"
};

// The Found belongs to the caller and must outlive the collector. Sections are copied whole, so
// they stay readable once the scanner is gone.
class Collector : public SectionSink {
 public:
  explicit Collector(Found* found) : found_(found) {}
  void Section(const FoundSection& section) override { found_->sections.push_back(section); }
  void BadSectionLine(std::string_view line, std::uint64_t, std::uint64_t,
                      SectionLineFault fault) override {
    // The fault is kept as its place in SectionLineFault, counted from 0: "section 5 of 3 of file
    // x" becomes "section 5 of 3 of file x|2". Reordering the enum changes the expected strings.
    found_->bad.push_back(std::string(line) + "|" + std::to_string(static_cast<int>(fault)));
  }
  void InputProblem(std::string_view) override {}

 private:
  Found* found_;
};

// Scans each text as one message with the given facts.
Found Scan(const std::vector<std::string>& texts, const fido::MessageFacts& facts = {},
           std::uint64_t seed = 1) {
  Found found;
  Collector collector(&found);
  SectionScanner scanner(collector, seed);
  std::uint64_t offset = 0;
  for (const std::string& text : texts) {
    scanner.BeginMessage(facts);
    fido::LineSplitter splitter;
    auto on_line = [&](const fido::TextLine& line) { scanner.Line(line); };
    splitter.Add(offset, text, on_line);
    // Must come before EndMessage(), so that a last line the splitter still holds reaches the
    // scanner inside its own message.
    splitter.Finish(on_line);
    offset += text.size();
    scanner.EndMessage();
  }
  return found;
}

// "M" is 77, and 77 - 32 = 45 bytes, which take 45 / 3 x 4 = 60 characters.
const std::string kFull1 = "M" + std::string(60, '1');
const std::string kFull2 = "M" + std::string(60, '2');

// A message of the plug-in: kludges, the section file's lines, the close.
std::string Message(const std::string& section_lines, const std::string& msgid = "2:100/9 1a",
                    const std::string& origin = "(2:100/9)") {
  // After section lines that end in a break, the break before the tear line makes the empty line
  // that closes the data. After lines without one it only ends the last of them, so the tear line
  // follows directly.
  return "\x01PID: Seddick's Hestrum Quorbel v1.00\r\x01INTL 2:100/1 2:100/9\r" +
         (msgid.empty() ? "" : "\x01MSGID: " + msgid + "\r") + section_lines +
         "\r--- Seddick's Hestrum Quorbel v1.00\r * Origin: Night Owl's library " + origin + "\r";
}

TEST(SectionScannerTest, FirstSectionWithGreetingAndBeginLine) {
  // The second greeting line begins with "section" but lacks the form of a section line, so it
  // must give neither a section nor a bad line.
  std::string body =
      "Hello John,\rsection of the manual, 3 of 4\rsection 1 of 2 of file faq.txt\r"
      "\rbegin 644 faq.txt\r" +
      kFull1 + "\r" + kFull2 + "\r";
  fido::MessageFacts facts;
  facts.subject = "faq [1/2]";
  facts.number = 7;
  std::string text = Message(body);
  Found found = Scan({text}, facts);
  ASSERT_EQ(found.sections.size(), 1u);
  ASSERT_TRUE(found.bad.empty());
  const FoundSection& s = found.sections[0];
  EXPECT_EQ(s.name, "faq.txt");
  EXPECT_EQ(s.number, 1u);
  EXPECT_EQ(s.count, 2u);
  EXPECT_EQ(s.sender, "2:100/9");
  EXPECT_EQ(s.key, "faq");
  EXPECT_EQ(s.message, 7u);
  EXPECT_EQ(s.line, 6u);
  EXPECT_EQ(s.body_offset, text.find("begin 644"));
  EXPECT_TRUE(s.has_begin);
  EXPECT_EQ(s.begin_name, "faq.txt");
  EXPECT_EQ(s.data_lines, 2u);
  EXPECT_EQ(s.bytes, 90u);
  EXPECT_EQ(s.last_line_bytes, 45u);
  EXPECT_FALSE(s.has_end);
  EXPECT_EQ(s.damaged_lines, 0u);
  EXPECT_EQ(s.first_short_line, 0u);
}

// A damaged line is counted but adds no bytes: "M" asks for 60 characters, the cut line has 49, so
// three lines give 90 bytes. A grave-accent line without "end" stays a data line of 0 bytes, hence
// two lines and 45 bytes.
TEST(SectionScannerTest, WhatTheDataLinesHold) {
  static const struct {
    const char* what;
    std::string body;  // after "section 2 of 2 of file x" and the empty line
    std::uint32_t lines, last_bytes, short_line, short_bytes, damaged, first_damaged;
    std::uint64_t bytes;
    bool has_end;
  } kCases[] = {
      {"end lines", kFull1 + "\r#86)C\r`\rend\r", 2, 3, 0, 0, 0, 0, 48, true},
      {"a damaged line", kFull1 + "\r" + kFull1.substr(0, 50) + "\r" + kFull2 + "\r`\rend\r", 3, 45,
       0, 0, 1, 2, 90, true},
      {"a short line before the last", kFull1 + "\r#86)C\r" + kFull2 + "\r`\rend\r", 3, 45, 2, 3, 0,
       0, 93, true},
      {"a control line between data lines", kFull1 + "\r\x01Via 2:100/1\r#86)C\r`\rend\r", 2, 3, 0,
       0, 0, 0, 48, true},
      {"cut short before the end lines", kFull1 + "\r" + kFull2 + "\r", 2, 45, 0, 0, 0, 0, 90,
       false},
      {"a grave-accent line without end", kFull1 + "\r`\r", 2, 0, 0, 0, 0, 0, 45, false},
      {"the tear line right after the data", kFull1, 1, 45, 0, 0, 0, 0, 45, false},
  };
  for (const auto& c : kCases) {
    Found found = Scan({Message("section 2 of 2 of file x\r\r" + c.body)});
    ASSERT_EQ(found.sections.size(), 1u) << c.what;
    const FoundSection& s = found.sections[0];
    EXPECT_EQ(s.data_lines, c.lines) << c.what;
    EXPECT_EQ(s.last_line_bytes, c.last_bytes) << c.what;
    EXPECT_EQ(s.first_short_line, c.short_line) << c.what;
    EXPECT_EQ(s.first_short_bytes, c.short_bytes) << c.what;
    EXPECT_EQ(s.damaged_lines, c.damaged) << c.what;
    EXPECT_EQ(s.first_damaged_line, c.first_damaged) << c.what;
    EXPECT_EQ(s.bytes, c.bytes) << c.what;
    EXPECT_EQ(s.has_end, c.has_end) << c.what;
    EXPECT_FALSE(s.has_begin) << c.what;
  }
  Found damaged = Scan(
      {Message("section 1 of 1 of file x\r\rbegin 644 x\r" + kFull1.substr(0, 59) + "\r`\rend\r")});
  ASSERT_EQ(damaged.sections.size(), 1u);
  EXPECT_EQ(damaged.sections[0].first_damage.bytes, 45u);
  EXPECT_EQ(damaged.sections[0].first_damage.characters, 58u);
}

// The first row gives two different addresses to show that the MSGID goes before the origin line.
// "(x)" and "(Night Owl)" hold no address, so those rows depend on the other sources.
TEST(SectionScannerTest, TheSendersAddress) {
  static const struct {
    const char* what;
    std::string msgid;   // of the control line
    std::string origin;  // the origin line's brackets
    std::string facts_msgid;
    std::string sender;
  } kCases[] = {
      {"from the MSGID", "2:100/9 1a", "(9:9/9)", "", "2:100/9"},
      {"a point with a domain", "2:450/100.7@fidonet 1a", "(x)", "", "2:450/100.7"},
      {"point 0 is no point", "2:100/9.0 1a", "", "", "2:100/9"},
      {"from the origin line", "", "(2:100/9)", "", "2:100/9"},
      {"from the message's own MSGID", "", "(x)", "2:5020/1 99", "2:5020/1"},
      {"none", "", "(Night Owl)", "", ""},
  };
  for (const auto& c : kCases) {
    fido::MessageFacts facts;
    facts.msgid = c.facts_msgid;
    Found found = Scan(
        {Message("section 1 of 1 of file x\r\rbegin 644 x\r#86)C\r`\rend\r", c.msgid, c.origin)},
        facts);
    ASSERT_EQ(found.sections.size(), 1u) << c.what;
    EXPECT_EQ(found.sections[0].sender, c.sender) << c.what;
  }
}

// A text of many saved messages: each section takes the sender of its own
// message, never the one before.
TEST(SectionScannerTest, ManyMessagesInOneText) {
  // To the scanner this is one message, so it must tell the saved ones apart by their lines. The
  // mail in the middle brings 2:3/3 but no section; the last message has no MSGID and must take
  // 2:1/1 from its origin line.
  std::string text =
      Message("section 1 of 2 of file x\r\rbegin 644 x\r" + kFull1 + "\r", "2:1/1 1") +
      "\rsome other mail\r\x01MSGID: 2:3/3 5\r--- \r * Origin: elsewhere\r" +
      Message("section 2 of 2 of file x\r\r#86)C\r`\rend\r", "", "(2:1/1)");
  for (char& c : text) {
    if (c == '\r') c = '\n';
  }
  Found found = Scan({text});
  ASSERT_EQ(found.sections.size(), 2u);
  EXPECT_EQ(found.sections[0].sender, "2:1/1");
  EXPECT_EQ(found.sections[1].sender, "2:1/1");
  EXPECT_EQ(found.sections[1].number, 2u);
  EXPECT_TRUE(found.sections[1].has_end);
}

// Only lines with the full form of a section line are reported as bad. The one without a file, the
// one with a word for its number and the one with a 300-character name pass as text. "section 1 of
// 0" is also past its count, but the zero count is what gets reported. 4294967296 is 2^32, the
// first number that no longer fits.
TEST(SectionScannerTest, LinesThatAreNotSections) {
  Found found = Scan({Message(
      "section 0 of 3 of file x\rsection 5 of 3 of file x\rsection 1 of 0 of file x\r"
      "section 4294967296 of 4294967297 of file x\rsection 1 of 3\rsection one of 3 of file x\r"
      "section 1 of 3 of file " +
      std::string(300, 'x') + "\r")});
  EXPECT_TRUE(found.sections.empty());
  EXPECT_EQ(found.bad,
            (std::vector<std::string>{"section 0 of 3 of file x|0", "section 5 of 3 of file x|2",
                                      "section 1 of 0 of file x|1",
                                      "section 4294967296 of 4294967297 of file x|3"}));
  Found largest = Scan({Message("section 4294967295 of 4294967295 of file x\r\r#86)C\r`\rend\r")});
  ASSERT_EQ(largest.sections.size(), 1u);
  EXPECT_EQ(largest.sections[0].number, 4294967295u);
}

TEST(SectionScannerTest, DigestTellsCopiesApartByTheirLinesOnly) {
  std::string body = "section 2 of 3 of file x\r\r" + kFull1 + "\r" + kFull2 + "\r";
  std::string lf = Message(body);
  for (char& c : lf) {
    if (c == '\r') c = '\n';
  }
  std::string other = body;
  // Searching from 30 skips the 2 of "section 2" and finds the one at 89, right after the second
  // line's "M". The line stays valid data, so only its content differs.
  other[other.find('2', 30)] = '3';
  Found found = Scan({Message(body), lf, Message(body, "2:9/9 7", "(x)"), Message(other)});
  ASSERT_EQ(found.sections.size(), 4u);
  EXPECT_EQ(found.sections[0].digest, found.sections[1].digest);
  EXPECT_EQ(found.sections[0].digest, found.sections[2].digest);
  EXPECT_NE(found.sections[0].digest, found.sections[3].digest);
  // The seed goes into the digest, so digests compare only between scans with the same seed.
  EXPECT_NE(Scan({Message(body)}, {}, 2).sections[0].digest, found.sections[0].digest);
}

TEST(SectionScannerTest, NoEmptyLineAfterTheSectionLine) {
  Found found = Scan({"section 1 of 1 of file x\nbegin 644 x\n#86)C\n`\nend\n"});
  ASSERT_EQ(found.sections.size(), 1u);
  EXPECT_TRUE(found.sections[0].has_begin);
  EXPECT_TRUE(found.sections[0].has_end);
  EXPECT_EQ(found.sections[0].data_lines, 1u);
}

}  // namespace
}  // namespace quorbel::receive
