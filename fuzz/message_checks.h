#ifndef QUORBEL_FUZZ_MESSAGE_CHECKS_H_
#define QUORBEL_FUZZ_MESSAGE_CHECKS_H_

// What every reader and the section scanner must hold to, whatever the
// bytes: each line handed over is what the file holds at its offset, with
// no line end inside; messages open and close in turn; every section found
// has sane numbers, and one found whole is read back by the section reader
// from the same bytes to exactly the bytes the scan counted. The sections
// then go through the index and its checks.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fido/message_reader.h"
#include "join/section_index.h"
#include "receive/section_reader.h"
#include "receive/section_scanner.h"
#include "tests/support/memory_file.h"
#include "text/text_file.h"

namespace quorbel::fuzzing {

inline void Check(bool condition) {
  if (!condition) std::abort();
}

class CheckedSections : public receive::SectionSink {
 public:
  // `texts`: the file that holds the texts, as the readers' offsets count.
  explicit CheckedSections(const std::string& texts, std::uint64_t seed)
      : texts_(texts), seed_(seed) {}
  ~CheckedSections() override {
    index_.MergeUnknownSenders();
    for (const auto& [key, entry] : index_.files()) {
      join::Verdict verdict = join::JudgeFile(key, entry);
      std::uint64_t bytes = 0;
      for (const join::SectionCopy* copy : verdict.chosen) bytes += copy->bytes;
      Check(verdict.bytes == bytes);
      Check(!verdict.complete() || verdict.chosen.size() == key.count);
    }
  }

  void Section(const receive::FoundSection& s) override {
    Check(s.number >= 1 && s.number <= s.count);
    Check(s.body_offset <= texts_.size() && s.body_end <= texts_.size());
    Check(s.data_lines >= s.damaged_lines);
    Check(s.bytes <= 45ull * s.data_lines);
    Check(s.name.size() <= 255);
    if (s.damaged_lines == 0 && (s.data_lines > 0 || s.has_end)) {
      testing::MemoryFile file(texts_, 1 + s.data_lines % 5);
      testing::MemoryFile out;
      text::BufferedWriter writer(&out);
      receive::SectionPlace place{s.body_offset, s.body_end, s.has_begin,
                                  s.data_lines,  s.has_end,  s.digest};
      Check(receive::ReadSection(file, place, seed_, writer) == receive::SectionReadResult::kDone);
      Check(writer.Flush() && out.content().size() == s.bytes);
    }
    index_.Add(static_cast<std::uint32_t>(s.line % 3), s);
  }
  void BadSectionLine(std::string_view line, std::uint64_t, std::uint64_t,
                      receive::SectionLineFault) override {
    Check(line.substr(0, 8) == "section ");
  }
  void InputProblem(std::string_view text) override { Check(!text.empty()); }

 private:
  const std::string& texts_;
  std::uint64_t seed_;
  join::SectionIndex index_{1000};
};

// Checks what a reader hands over and passes it on to the scanner.
class CheckedMessages : public fido::MessageSink {
 public:
  CheckedMessages(const std::string& texts, receive::SectionScanner& scanner)
      : texts_(texts), scanner_(scanner) {}
  ~CheckedMessages() override { Check(!open_); }

  void BeginMessage(const fido::MessageFacts& facts) override {
    Check(!open_);
    open_ = true;
    last_line_ = 0;
    Check(facts.subject.size() <= 255 && facts.msgid.size() <= 255 && facts.origin.size() <= 255);
    scanner_.BeginMessage(facts);
  }
  void Line(const fido::TextLine& line) override {
    Check(open_);
    Check(line.number > last_line_);
    last_line_ = line.number;
    Check(line.text.size() <= fido::LineSplitter::kKeptLength);
    Check(line.text.size() == line.length || line.text.size() == fido::LineSplitter::kKeptLength);
    Check(line.offset <= texts_.size() && line.length <= texts_.size() - line.offset);
    Check(std::string_view(texts_).substr(line.offset, line.text.size()) == line.text);
    Check(line.text.find_first_of("\r\n") == std::string_view::npos);
    scanner_.Line(line);
  }
  void EndMessage() override {
    Check(open_);
    open_ = false;
    scanner_.EndMessage();
  }
  void Problem(std::string_view text) override { scanner_.Problem(text); }

 private:
  const std::string& texts_;
  receive::SectionScanner& scanner_;
  bool open_ = false;
  std::uint64_t last_line_ = 0;
};

// One input for a reader of a single file: the first byte chooses the size
// of the reads, the rest is the file; `read(file, sink)` is the reader.
template <typename Read>
int CheckReader(const std::uint8_t* data, std::size_t size, Read read) {
  if (size == 0) return 0;
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  testing::MemoryFile file(bytes, data[0] % 9);
  CheckedSections sections(bytes, 7);
  receive::SectionScanner scanner(sections, 7);
  CheckedMessages messages(bytes, scanner);
  read(file, messages);
  return 0;
}

}  // namespace quorbel::fuzzing

#endif  // QUORBEL_FUZZ_MESSAGE_CHECKS_H_
