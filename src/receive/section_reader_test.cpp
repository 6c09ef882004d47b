/*
 * Scans a small message text with SectionScanner, then reads the section found back with
 * ReadSection, from the same text or from one altered since. ScanText gives the section, PlaceOf
 * cuts it down to what the reader needs, and Read checks the result and returns the decoded bytes.
 */
#include "receive/section_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fido/message_reader.h"
#include "receive/section_scanner.h"
#include "tests/support/memory_file.h"

namespace quorbel::receive {
namespace {

using testing::MemoryFile;

class Keep : public SectionSink {
 public:
  void Section(const FoundSection& section) override { sections.push_back(section); }
  void BadSectionLine(std::string_view, std::uint64_t, std::uint64_t, SectionLineFault) override {}
  void InputProblem(std::string_view) override {}
  std::vector<FoundSection> sections;
};

// "abc" and "ab" as data lines, around a control line; the file ends with
// LF or CR LF line ends as a saved text would.
const std::string kText =
    "hello\r\nsection 1 of 1 of file x\r\n\r\nbegin 644 x\r\n#86)C\r\n\x01Via x\r\n\"86(\r\n`\r\n"
    "end\r\n\r\n--- x\r\n * Origin: y (2:1/1)\r\n";

SectionPlace PlaceOf(const FoundSection& s) {
  return SectionPlace{s.body_offset, s.body_end, s.has_begin, s.data_lines, s.has_end, s.digest};
}

// The default seed is the one ScanText gives its scanner; with another, even an unaltered text
// reads as changed.
std::string Read(const std::string& text, const SectionPlace& place, SectionReadResult expected,
                 std::uint64_t seed = 5) {
  MemoryFile file(text, 3);
  MemoryFile out;
  text::BufferedWriter writer(&out);
  EXPECT_EQ(ReadSection(file, place, seed, writer), expected);
  writer.Flush();
  return out.content();
}

FoundSection ScanText(const std::string& text) {
  Keep keep;
  SectionScanner scanner(keep, 5);
  MemoryFile file(text);
  fido::ReadTextFile(file, scanner);
  EXPECT_EQ(keep.sections.size(), 1u);
  return keep.sections.empty() ? FoundSection() : keep.sections[0];
}

// In the first data line '#' stands for 3 bytes (35 - 32) and 86)C for abc; in the second '"'
// stands for 2 (34 - 32) and 86( for ab.
TEST(SectionReaderTest, ReadsTheBytesOfTheSectionScanned) {
  FoundSection section = ScanText(kText);
  EXPECT_EQ(Read(kText, PlaceOf(section), SectionReadResult::kDone), "abcab");
}

TEST(SectionReaderTest, FindsAFileChangedSinceTheScan) {
  FoundSection section = ScanText(kText);
  // C turned into D still makes a well-formed line, of abd, so only the digest tells; a spoilt
  // begin or end line already breaks the expected order.
  static const struct {
    const char* what;
    std::string from, to;
  } kChanges[] = {
      {"a character", "#86)C", "#86)D"},
      {"a line cut", "\"86(", "\"86"},
      {"the end line", "end\r\n\r\n", "\r\n\r\n"},
      {"the begin line", "begin 644 x", "bogin 644 x"},
  };
  for (const auto& change : kChanges) {
    SCOPED_TRACE(change.what);
    std::string changed = kText;
    changed.replace(changed.find(change.from), change.from.size(), change.to);
    Read(changed, PlaceOf(section), SectionReadResult::kChanged);
  }
  // The text runs out while the reader still waits for the end line.
  Read(kText.substr(0, kText.find("end")), PlaceOf(section), SectionReadResult::kChanged);
  Read(kText, PlaceOf(section), SectionReadResult::kChanged, 6);  // another run's digest
}

}  // namespace
}  // namespace quorbel::receive
