#ifndef QUORBEL_RECEIVE_SECTION_SCANNER_H_
#define QUORBEL_RECEIVE_SECTION_SCANNER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "fido/message_reader.h"
#include "receive/line_digest.h"
#include "receive/uu_decoder.h"

namespace quorbel::receive {

// One section as a message carries it: what identifies it, where its lines
// lie, and what they hold. The data lines themselves are not kept.
struct FoundSection {
  std::string name;  // NAME of "section K of N of file NAME", as sent
  std::uint32_t number = 0;
  std::uint32_t count = 0;
  // The sending system's address as zone:net/node or zone:net/node.point,
  // from the MSGID or the origin line; empty when the message does not tell.
  std::string sender;
  // KEY of a subject "KEY [K/N]" that names this section; empty otherwise.
  std::string key;
  std::uint64_t message = 0;  // the message's place in its input (MessageFacts)
  std::uint64_t line = 0;     // the number of the section line in its text

  // Where the section's body starts (its begin line or first data line)
  // and where its last line (a data line or "end") ends.
  std::uint64_t body_offset = 0;
  std::uint64_t body_end = 0;
  bool has_begin = false;
  std::string begin_name;        // the name the begin line gives
  std::uint32_t data_lines = 0;  // damaged ones included, the end lines not
  std::uint64_t bytes = 0;       // the bytes the valid data lines hold
  std::uint32_t last_line_bytes = 0;
  // The first data line but the last that holds fewer than 45 bytes (from
  // 1; 0 when there is none) and its byte count.
  std::uint32_t first_short_line = 0;
  std::uint32_t first_short_bytes = 0;
  bool has_end = false;  // the grave-accent line and "end" closed the data
  std::uint32_t damaged_lines = 0;
  std::uint32_t first_damaged_line = 0;  // from 1
  DataLineCheck first_damage;
  // Of the begin line, the data lines and the end lines: copies alike have
  // the same digest.
  std::uint64_t digest = 0;
};

// A line that has the form of a section line but cannot be one.
enum class SectionLineFault {
  kNumberZero,       // section 0
  kCountZero,        // of 0
  kNumberPastCount,  // section 5 of 3
  kNumberTooLarge,   // past 32 bits
};

class SectionSink {
 public:
  virtual ~SectionSink() = default;
  virtual void Section(const FoundSection& section) = 0;
  virtual void BadSectionLine(std::string_view line, std::uint64_t message,
                              std::uint64_t line_number, SectionLineFault fault) = 0;
  // A fault of the input that the reader found (fido::MessageSink::Problem).
  virtual void InputProblem(std::string_view text) = 0;
};

// Finds the sections in the messages a reader hands it. A section starts
// at its section line; after one empty line come, in section 1, the begin
// line, then the data lines, which end at the first line that is not one
// (the empty line before the tear line), in the last section at the
// grave-accent line and "end". Control lines (0x01 ...) are skipped
// everywhere; everything before a section line (the robot's greeting) and
// after the data is text. The sender's address comes from the MSGID (of
// the message, or a control line before the section line) or from the
// origin line after the data.
class SectionScanner : public fido::MessageSink {
 public:
  SectionScanner(SectionSink& sink, std::uint64_t seed) : sink_(sink), seed_(seed), digest_(seed) {}

  void BeginMessage(const fido::MessageFacts& facts) override;
  void Line(const fido::TextLine& line) override;
  void EndMessage() override;
  void Problem(std::string_view text) override { sink_.InputProblem(text); }

 private:
  enum class State { kOutside, kAfterSectionLine, kData, kAfterZeroLine, kTrailer };

  bool StartSection(const fido::TextLine& line);
  void DataLine(const fido::TextLine& line);
  void TrailerLine(const fido::TextLine& line);
  void CountDataLine(std::uint32_t bytes, std::string_view text, std::uint64_t end);
  void Finish();

  SectionSink& sink_;
  std::uint64_t seed_;
  State state_ = State::kOutside;
  std::uint64_t message_ = 0;
  std::string subject_;
  std::string message_sender_;  // from the message's facts
  std::string pending_sender_;  // from a MSGID line not yet taken by a section
  bool seen_empty_ = false;
  bool previous_short_ = false;
  char zero_line_ = '`';
  std::uint64_t zero_line_end_ = 0;
  FoundSection section_;
  LineDigest digest_;
};

// The address of a MSGID text ("2:100/9@fidonet 0a93c41e") or any address
// text, as zone:net/node or zone:net/node.point; empty when it is none.
std::string SenderAddress(std::string_view text);

}  // namespace quorbel::receive

#endif  // QUORBEL_RECEIVE_SECTION_SCANNER_H_
