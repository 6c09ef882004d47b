/*
 * Checks message texts byte for byte by writing them through a BufferedWriter into a MemoryFile.
 * The writer holds bytes back, so each test flushes before it looks at the content. Section files
 * live in a TempDir, or the section is passed as bytes. The tests go from single lines to whole
 * messages, then to the serial's place, the cut of a long origin line, a missing section and
 * another program's lines.
 */
#include "fido/message_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "fido/robot_tree.h"
#include "tests/support/fakes.h"
#include "tests/support/memory_file.h"

namespace quorbel::fido {
namespace {

// Returns the bytes WriteMessageLine produces for one text. EXPECT_TRUE is used because
// ASSERT_TRUE cannot stand in a function that returns a value.
std::string Line(std::string_view text) {
  testing::MemoryFile file;
  text::BufferedWriter out(&file);
  WriteMessageLine(out, text);
  EXPECT_TRUE(out.Flush());
  return file.content();
}

// The lengths 255 and 300 stand at and beyond the cut, and the CR comes on top of the 255. A line
// feed inside the text passes through unchanged, since splitting into lines is the reader's work.
// The NUL cases give their length explicitly, as a plain literal would end at the first NUL.
TEST(MessageTextTest, Lines) {
  static const struct {
    std::string text;
    std::string bytes;
  } kCases[] = {
      {"", "\r"},
      {"abc", "abc\r"},
      {std::string("a\0b\0", 4), "a b \r"},
      {std::string("\0", 1), " \r"},
      {"\x01PID x", "\x01PID x\r"},
      {"a\nb", "a\nb\r"},
      {std::string(255, 'x'), std::string(255, 'x') + "\r"},
      {std::string(300, 'y'), std::string(255, 'y') + "\r"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Line(c.text), c.bytes) << "'" << c.text << "'";
}

// Spelled out instead of built from kProductName, so a change to that constant shows up here as a
// failure.
const std::string kPid = "\x01PID Seddick's Hestrum Quorbel v1.00\r";
const std::string kTear = "--- Seddick's Hestrum Quorbel v1.00\r";

TEST(MessageTextTest, WholeTexts) {
  testing::TempDir dir;
  // The first CR is the empty line between body and tear line. Each case adds its own address and
  // the closing bracket.
  const std::string kClosing = "\r" + kTear + " * Origin: Our BBS (";
  static const struct {
    const char* name;
    FidoAddress origin, destination;
    std::string origin_text;
    // Raw section bytes. CR, LF and CR LF each end a line, and Ctrl-Z ends the whole body even in
    // the middle of a line.
    std::string section;
    // A literal is split between \x01 and FMPT because F is a hex digit and would be read as part
    // of the escape.
    std::string expected;
  } kCases[] = {
      {"no points",
       {2, 100, 9, 0},
       {2, 100, 1, 0},
       "2:100/9",
       "line one\r\nline two\r\n",
       kPid + "\x01INTL 2:100/1 2:100/9\r\x01MSGID: 2:100/9 0a93c41e\rline one\rline two\r" +
           kClosing + "2:100/9)\r"},
      {"points both sides",
       {2, 100, 9, 3},
       {2, 100, 1, 7},
       "2:100/9.3",
       "body\r\n",
       kPid +
           "\x01INTL 2:100/1 2:100/9\r\x01"
           "FMPT 3\r\x01TOPT 7\r\x01MSGID: 2:100/9.3 0a93c41e\r" +
           "body\r" + kClosing + "2:100/9.3)\r"},
      {"point 0 written out",
       {2, 100, 9, 0},
       {2, 100, 1, 0},
       "2:100/9.0",
       "",
       kPid + "\x01INTL 2:100/1 2:100/9\r\x01MSGID: 2:100/9.0 0a93c41e\r" + kClosing +
           "2:100/9.0)\r"},
      {"line ends and NUL",
       {2, 100, 9, 0},
       {2, 100, 1, 0},
       "2:100/9",
       std::string("cr\rlf\ncrlf\r\nnul\0here\r\n", 22),
       kPid + "\x01INTL 2:100/1 2:100/9\r\x01MSGID: 2:100/9 0a93c41e\rcr\rlf\rcrlf\rnul here\r" +
           kClosing + "2:100/9)\r"},
      {"Ctrl-Z ends the body",
       {2, 100, 9, 0},
       {2, 100, 1, 0},
       "2:100/9",
       "kept\r\nalso\x1anot this\r\n",
       kPid + "\x01INTL 2:100/1 2:100/9\r\x01MSGID: 2:100/9 0a93c41e\rkept\ralso\r" + kClosing +
           "2:100/9)\r"},
      {"long lines",
       {2, 100, 9, 0},
       {2, 100, 1, 0},
       "2:100/9",
       std::string(255, 'a') + "\r\n" + std::string(300, 'b') + "\r\nnext\r\n",
       kPid + "\x01INTL 2:100/1 2:100/9\r\x01MSGID: 2:100/9 0a93c41e\r" + std::string(255, 'a') +
           "\r" + std::string(255, 'b') + "\rnext\r" + kClosing + "2:100/9)\r"},
  };
  // The body from the section file, and from its bytes held in memory
  // (the file then missing): the same text either way.
  const std::filesystem::path section = dir.path() / kSectionFileName;
  for (const auto& c : kCases) {
    for (bool in_memory : {false, true}) {
      // Each pass starts without the file, so the in-memory pass would fail if it tried to open
      // it. Removing a file that does not exist is no error.
      std::filesystem::remove(section);
      if (!in_memory) testing::WriteFile(section, c.section);
      testing::MemoryFile file;
      text::BufferedWriter out(&file);
      std::optional<std::string_view> bytes;
      // Only a view: it points into the static case table, which outlives the call.
      if (in_memory) bytes = c.section;
      ASSERT_TRUE(WriteMessageText(out, platform::HostFileSystem(), c.origin, c.destination,
                                   c.origin_text, "0a93c41e", section.string(), bytes, "Our BBS"))
          << c.name << " " << in_memory;
      ASSERT_TRUE(out.Flush());
      EXPECT_EQ(file.content(), c.expected) << c.name << " " << in_memory;
    }
  }
}

// Where the serial stands, for a packet that must take another one: after
// the address, whole, in part or not at all when a long address cut the
// MSGID line at 255 characters.
TEST(MessageTextTest, SerialPlace) {
  testing::TempDir dir;
  testing::WriteFile(dir.path() / "s", "");
  // The ^A, tag, blank and serial take 1 + 7 + 1 + 8 = 17 characters, so an address of up to 238
  // leaves the serial whole. At 239 it starts at 248 and keeps 255 - 248 = 7 digits; at 246 it
  // would start at 255, where nothing is left.
  static const struct {
    std::size_t address_length;
    std::size_t serial_length;
  } cases[] = {{7, 8}, {238, 8}, {239, 7}, {245, 1}, {246, 0}, {300, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE("address of " + std::to_string(c.address_length) + " characters");
    // The base address is 7 characters long, so no case may ask for less: the unsigned subtraction
    // would wrap.
    std::string address = "2:100/9" + std::string(c.address_length - 7, '0');
    testing::MemoryFile file;
    text::BufferedWriter out(&file);
    // Six bytes ahead of the message show that the offset counts from the start of the output and
    // not from the message's first line.
    out.Append("header");
    SerialPlace place;
    ASSERT_TRUE(WriteMessageText(out, platform::HostFileSystem(), {2, 100, 9, 0}, {2, 100, 1, 0},
                                 address, "0a93c41e", dir.dir() + "s", std::nullopt, "Our BBS",
                                 &place));
    ASSERT_TRUE(out.Flush());
    const std::string& text = file.content();
    std::size_t msgid = text.find("\x01MSGID: ");
    ASSERT_NE(msgid, std::string::npos);
    EXPECT_EQ(place.length, c.serial_length);
    if (place.length == 0) continue;  // nothing of it in the line
    // The 9 is the ^A, the seven characters of the tag and the blank after the address.
    EXPECT_EQ(place.offset, msgid + 9 + address.size());
    // The string constructor takes the first serial_length digits, as the cut drops digits from
    // the end.
    EXPECT_EQ(text.substr(place.offset, place.length), std::string("0a93c41e", c.serial_length));
    // The CR right behind the last digit shows that offset and length together reach exactly to
    // the line's end.
    EXPECT_EQ(text[place.offset + place.length], '\r');
  }
}

// The full line has 11 + 240 + 2 + 7 + 1 = 261 characters, so the cut drops the last six and
// leaves "(2:" at the end.
TEST(MessageTextTest, LongOriginIsCutBeforeItsCr) {
  testing::TempDir dir;
  testing::WriteFile(dir.path() / "s", "");
  testing::MemoryFile file;
  text::BufferedWriter out(&file);
  std::string origin(240, 'o');
  ASSERT_TRUE(WriteMessageText(out, platform::HostFileSystem(), {2, 100, 9, 0}, {2, 100, 1, 0},
                               "2:100/9", "0a93c41e", dir.dir() + "s", std::nullopt, origin));
  ASSERT_TRUE(out.Flush());
  std::string full = " * Origin: " + origin + " (2:100/9)";
  // The leading CR is the end of the tear line, so the match also proves that the origin line
  // starts where it should.
  std::string expected_tail = "\r" + full.substr(0, 255) + "\r";
  // Keeps the subtraction below from wrapping when the output is too short.
  ASSERT_GE(file.content().size(), expected_tail.size());
  EXPECT_EQ(file.content().substr(file.content().size() - expected_tail.size()), expected_tail);
}

// The control lines are appended before the section is opened, so they remain in the output after
// the false return, without body, tear or origin line.
TEST(MessageTextTest, MissingSectionFileStopsAfterMsgid) {
  testing::TempDir dir;
  testing::MemoryFile file;
  text::BufferedWriter out(&file);
  EXPECT_FALSE(WriteMessageText(out, platform::HostFileSystem(), {2, 100, 9, 0}, {2, 100, 1, 0},
                                "2:100/9", "0a93c41e", dir.dir() + "missing", std::nullopt,
                                "Our BBS"));
  ASSERT_TRUE(out.Flush());
  EXPECT_EQ(file.content(), kPid + "\x01INTL 2:100/1 2:100/9\r\x01MSGID: 2:100/9 0a93c41e\r");
}

TEST(MessageTextTest, AnotherProgramNamesItselfAndAddsControlLines) {
  testing::MemoryFile file;
  text::BufferedWriter out(&file);
  // Named here because ProgramLines holds only a span and views: the array has to live until the
  // call returns.
  const std::string extra[] = {"REPLY: 2:100/1 1a2b3c4d", "AUTOREPLY: quorbel-robot 1.0.0"};
  // The PID text brings its own tag, colon included, and replaces the whole default line.
  ProgramLines program{"PID: quorbel-robot 1.0.0", "quorbel-robot 1.0.0", extra};
  // The section name can be empty because the bytes are given and no file is opened.
  ASSERT_TRUE(WriteMessageText(out, platform::HostFileSystem(), {2, 100, 9, 0}, {2, 100, 1, 0},
                               "2:100/9", "0a93c41e", "", std::string_view("HELP\r\n"), "Night Owl",
                               nullptr, program));
  ASSERT_TRUE(out.Flush());
  // The extra lines follow MSGID in array order, each with a ^A put before it. AUTOREPLY is split
  // from its \x01 because A is a hex digit.
  EXPECT_EQ(file.content(),
            "\x01PID: quorbel-robot 1.0.0\r\x01INTL 2:100/1 2:100/9\r"
            "\x01MSGID: 2:100/9 0a93c41e\r\x01REPLY: 2:100/1 1a2b3c4d\r"
            "\x01"
            "AUTOREPLY: quorbel-robot 1.0.0\rHELP\r\r--- quorbel-robot 1.0.0\r"
            " * Origin: Night Owl (2:100/9)\r");
}

}  // namespace
}  // namespace quorbel::fido
