/*
 * Finds uuencoded sections in message text that comes line by line, and hands each one to the sink
 * with its place in the file, its counts and its digest. Line() drives a state machine: a section
 * line opens a section, data lines are counted and digested, and a trailer or the end of the
 * message closes it through Finish(). A zero line is held back until the next line shows whether
 * it closes the data. What is digested, and in what order, must match ReadSection(), which checks
 * the same lines later.
 */
#include "receive/section_scanner.h"

#include <charconv>
#include <system_error>

#include "encode/uu_line.h"
#include "fido/address.h"

namespace quorbel::receive {
namespace {

// A section line is a message line of the plug-in: at most 255 characters.
constexpr std::size_t kMaxSectionLine = 255;

bool StartsWith(std::string_view text, std::string_view head) {
  return text.substr(0, head.size()) == head;
}

std::string_view TrimEnd(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Takes the digits at the front of *text; false when there are none.
// *too_large when the number does not fit in 32 bits.
bool TakeNumber(std::string_view* text, std::uint32_t* value, bool* too_large) {
  auto [stop, error] = std::from_chars(text->data(), text->data() + text->size(), *value);
  if (stop == text->data()) return false;
  // On overflow from_chars leaves *value alone but still points past the digits, so the rest of
  // the line can be parsed and the fault reported. The flag is only ever set here, so one flag
  // serves both numbers of a line.
  if (error == std::errc::result_out_of_range) *too_large = true;
  text->remove_prefix(static_cast<std::size_t>(stop - text->data()));
  return true;
}

bool TakeWord(std::string_view* text, std::string_view word) {
  if (!StartsWith(*text, word)) return false;
  text->remove_prefix(word.size());
  return true;
}

// kOther is ordinary text and passes in silence; kBad has the form of a section line but
// impossible numbers, and is reported.
enum class LineForm { kOther, kSection, kBad };

// The name is a view into the line parsed and must be copied before that line goes.
struct SectionLine {
  std::uint32_t number = 0;
  std::uint32_t count = 0;
  std::string_view name;
  SectionLineFault fault = SectionLineFault::kNumberZero;
};

// "section K of N of file NAME".
LineForm ParseSectionLine(const fido::TextLine& line, SectionLine* parsed) {
  std::string_view rest = line.text;
  if (line.length != rest.size() || rest.size() > kMaxSectionLine) return LineForm::kOther;
  bool too_large = false;
  if (!TakeWord(&rest, "section ") || !TakeNumber(&rest, &parsed->number, &too_large) ||
      !TakeWord(&rest, " of ") || !TakeNumber(&rest, &parsed->count, &too_large) ||
      !TakeWord(&rest, " of file ")) {
    return LineForm::kOther;
  }
  parsed->name = TrimEnd(rest);
  // Asked first, since a number that did not fit was left at 0 and would otherwise be reported as
  // kNumberZero.
  if (too_large) {
    parsed->fault = SectionLineFault::kNumberTooLarge;
  } else if (parsed->number == 0) {
    parsed->fault = SectionLineFault::kNumberZero;
  } else if (parsed->count == 0) {
    parsed->fault = SectionLineFault::kCountZero;
  } else if (parsed->number > parsed->count) {
    parsed->fault = SectionLineFault::kNumberPastCount;
  } else {
    return LineForm::kSection;
  }
  return LineForm::kBad;
}

// KEY of the subject "KEY [K/N]" when K and N are the section's.
std::string KeyOfSubject(std::string_view subject, std::uint32_t number, std::uint32_t count) {
  subject = TrimEnd(subject);
  std::size_t open = subject.rfind(" [");
  if (open == std::string_view::npos || subject.empty() || subject.back() != ']') return "";
  // For "ABC [2/5]", open is 3 and the size 9, so 3 characters from position 5 are taken: "2/5".
  // The closing bracket comes after the opening one, so the length cannot fall below zero.
  std::string_view numbers = subject.substr(open + 2, subject.size() - open - 3);
  std::uint32_t k = 0, n = 0;
  bool too_large = false;
  if (!TakeNumber(&numbers, &k, &too_large) || !TakeWord(&numbers, "/") ||
      !TakeNumber(&numbers, &n, &too_large) || !numbers.empty() || too_large || k != number ||
      n != count) {
    return "";
  }
  return std::string(TrimEnd(subject.substr(0, open)));
}

bool IsTearLine(std::string_view text) {
  return StartsWith(text, "---");
}

bool IsOriginLine(std::string_view text) {
  return StartsWith(text, " * Origin: ");
}

// The address in the brackets that end an origin line.
std::string OriginAddress(std::string_view text) {
  text = TrimEnd(text);
  if (text.empty() || text.back() != ')') return "";
  // The last bracket counts, so that brackets earlier in the origin's text do no harm: " * Origin:
  // y (2:1/1)" gives "2:1/1".
  std::size_t open = text.rfind('(');
  if (open == std::string_view::npos) return "";
  return SenderAddress(text.substr(open + 1, text.size() - open - 2));
}

// The address of a MSGID control line, which reaches text files as 0x01 or
// '@' and "MSGID: ".
bool MsgIdLine(std::string_view text, std::string* sender) {
  if (text.empty() || (text[0] != '\x01' && text[0] != '@')) return false;
  text.remove_prefix(1);
  if (!StartsWith(text, "MSGID: ")) return false;
  *sender = SenderAddress(text.substr(7));
  // True even when no address could be read. The sender is then empty, and an origin line after
  // the section may still supply it.
  return true;
}

}  // namespace

// Cuts the text down to its first word without the domain, so "2:100/9@fidonet 1234abcd" is parsed
// as "2:100/9". The result is written anew from the parsed address, so different spellings of one
// sender compare equal; it is empty when there is no address.
std::string SenderAddress(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  text = text.substr(0, text.find(' '));
  text = text.substr(0, text.find('@'));  // a domain: "2:100/9@fidonet"
  if (text.find(':') == std::string_view::npos || text.find('/') == std::string_view::npos) {
    return "";
  }
  fido::FidoAddress address;
  if (!fido::ParseFidoAddress(text, &address)) return "";
  return fido::AddressText(address, /*with_point=*/true);
}

void SectionScanner::BeginMessage(const fido::MessageFacts& facts) {
  // A section still open belongs to the message before, so it must be reported before the
  // message's facts are replaced.
  if (state_ != State::kOutside) Finish();
  message_ = facts.number;
  subject_ = facts.subject;
  message_sender_ = SenderAddress(facts.msgid);
  if (message_sender_.empty()) message_sender_ = SenderAddress(facts.origin);
  pending_sender_ = message_sender_;
}

void SectionScanner::EndMessage() {
  if (state_ != State::kOutside) Finish();
  pending_sender_.clear();
  message_sender_.clear();
}

void SectionScanner::Line(const fido::TextLine& line) {
  std::string_view text = line.text;
  if (!text.empty() && text[0] == '\x01') {
    // Control lines stand anywhere, also between data lines (a tosser's
    // Via lines); the MSGID before a section names its sender.
    std::string sender;
    if (state_ == State::kOutside && MsgIdLine(text, &sender)) pending_sender_ = sender;
    return;
  }
  switch (state_) {
    case State::kOutside: {
      std::string sender;
      // Only the '@' form gets here; lines that start with 0x01 were dealt with above.
      if (MsgIdLine(text, &sender)) {
        pending_sender_ = sender;
      } else if (IsTearLine(text) || IsOriginLine(text)) {
        // The end of a message in a text of many: its MSGID is used up.
        pending_sender_ = message_sender_;
      } else if (StartsWith(text, "section ")) {
        StartSection(line);
      }
      return;
    }
    case State::kAfterSectionLine:
      // One empty line may stand between the section line and the body, and the body's offset
      // leaves it out. A second one reaches DataLine() and ends the data.
      if (line.length == 0 && !seen_empty_) {
        seen_empty_ = true;
        return;
      }
      state_ = State::kData;
      section_.body_offset = line.offset;
      if (StartsWith(text, "begin ") && line.length == text.size()) {
        section_.has_begin = true;
        std::string_view rest = text.substr(6);
        // The first blank ends the mode, and the rest is the name, blanks included: "begin 644 my
        // file" gives "my file".
        std::size_t blank = rest.find(' ');
        section_.begin_name =
            std::string(TrimEnd(blank == std::string_view::npos ? "" : rest.substr(blank + 1)));
        section_.body_end = line.offset + line.length;
        digest_.Add(text);
        return;
      }
      DataLine(line);
      return;
    case State::kData:
      DataLine(line);
      return;
    case State::kAfterZeroLine:
      if (TrimEnd(text) == "end" && line.length == text.size()) {
        section_.has_end = true;
        section_.body_end = line.offset + line.length;
        // The held zero line is digested only now, ahead of the end line, and is not counted in
        // data_lines; ReadSection() expects it separately when has_end is set.
        digest_.Add(std::string_view(&zero_line_, 1));
        digest_.Add(text);
        state_ = State::kTrailer;
        return;
      }
      // A line of no bytes that does not close the data.
      CountDataLine(0, std::string_view(&zero_line_, 1), zero_line_end_);
      state_ = State::kData;
      DataLine(line);
      return;
    case State::kTrailer:
      TrailerLine(line);
      return;
  }
}

bool SectionScanner::StartSection(const fido::TextLine& line) {
  SectionLine parsed;
  switch (ParseSectionLine(line, &parsed)) {
    case LineForm::kOther:
      return false;
    case LineForm::kBad:
      sink_.BadSectionLine(line.text, message_, line.number, parsed.fault);
      return false;
    case LineForm::kSection:
      break;
  }
  section_ = FoundSection();
  section_.name = std::string(parsed.name);
  section_.number = parsed.number;
  section_.count = parsed.count;
  section_.sender = pending_sender_;
  section_.key = KeyOfSubject(subject_, parsed.number, parsed.count);
  section_.message = message_;
  section_.line = line.number;
  section_.body_offset = line.offset + line.length;
  // A MSGID line names the sender of one section only; the next falls back to the sender of the
  // message.
  pending_sender_ = message_sender_;
  digest_ = LineDigest(seed_);
  seen_empty_ = false;
  previous_short_ = false;
  state_ = State::kAfterSectionLine;
  return true;
}

void SectionScanner::CountDataLine(std::uint32_t bytes, std::string_view text, std::uint64_t end) {
  ++section_.data_lines;
  section_.body_end = end;
  if (previous_short_ && section_.first_short_line == 0) {
    section_.first_short_line = section_.data_lines - 1;
    section_.first_short_bytes = section_.last_line_bytes;
  }
  section_.bytes += bytes;
  section_.last_line_bytes = bytes;
  previous_short_ = bytes != encode::kBlockBytes;
  digest_.Add(text);
}

void SectionScanner::DataLine(const fido::TextLine& line) {
  if (line.length == 0) {
    state_ = State::kTrailer;
    return;
  }
  DataLineCheck check = CheckDataLine(line.text, line.length);
  switch (check.kind) {
    case DataLineKind::kData:
      if (check.bytes == 0) {
        // Whether this line closes the data depends on the next one, so its character and end are
        // kept until then.
        zero_line_ = line.text[0];
        zero_line_end_ = line.offset + line.length;
        state_ = State::kAfterZeroLine;
        return;
      }
      CountDataLine(check.bytes, line.text, line.offset + line.length);
      return;
    case DataLineKind::kDamaged:
      ++section_.damaged_lines;
      // Counted as a full line so that it is not taken for a short one too; its bytes are then
      // taken off the total again.
      CountDataLine(static_cast<std::uint32_t>(encode::kBlockBytes), line.text,
                    line.offset + line.length);
      section_.bytes -= encode::kBlockBytes;
      if (section_.first_damaged_line == 0) {
        section_.first_damaged_line = section_.data_lines;
        section_.first_damage = check;
      }
      return;
    case DataLineKind::kNotData:
      state_ = State::kTrailer;
      TrailerLine(line);
      return;
  }
}

void SectionScanner::TrailerLine(const fido::TextLine& line) {
  std::string_view text = line.text;
  if (line.length == 0 || IsTearLine(text)) return;
  if (IsOriginLine(text)) {
    if (section_.sender.empty()) section_.sender = OriginAddress(text);
    Finish();
    return;
  }
  // Not the close of this message: the section ends here, and the line is
  // read afresh.
  Finish();
  // Finish() has set the state to kOutside, so this cannot come back here. A section line that
  // directly follows the data thus opens the next section at once.
  Line(line);
}

// Call it only while a section is open, or the last one would be reported again. A zero line still
// held had no end line after it, so it counts as a data line of no bytes, which must happen before
// the digest is taken.
void SectionScanner::Finish() {
  if (state_ == State::kAfterZeroLine) {
    CountDataLine(0, std::string_view(&zero_line_, 1), zero_line_end_);
  }
  state_ = State::kOutside;
  section_.digest = digest_.value();
  sink_.Section(section_);
}

}  // namespace quorbel::receive
