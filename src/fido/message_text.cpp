/*
 * Builds the text of a message as CR-ended lines appended to a BufferedWriter. WriteMessageText
 * takes the lines in a fixed order: control lines, body, then the closing lines. Control lines
 * pass through WriteControlLine, and all lines end in WriteMessageLine, which alone applies the
 * length cut, the NUL replacement and the CR. Nothing is rolled back on failure, so a false return
 * leaves the earlier lines in the writer.
 */
#include "fido/message_text.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "text/short_text.h"

namespace quorbel::fido {
namespace {

constexpr char kKludge = '\x01';

// Appends a control line: the ^A, its tag and its value.
void WriteControlLine(text::BufferedWriter& out, std::string_view tag, std::string_view value) {
  // ShortText holds at most kMaxLength characters, so a long value loses its end while the ^A and
  // tag stay.
  text::ShortText line;
  line += kKludge;
  line += tag;
  line += value;
  WriteMessageLine(out, line);
}

}  // namespace

void WriteMessageLine(text::BufferedWriter& out, std::string_view text) {
  if (text.size() > text::ShortText::kMaxLength) text = text.substr(0, text::ShortText::kMaxLength);
  const char* p = text.data();
  std::size_t left = text.size();
  // Copies the runs between NULs whole: "a\0b\0" goes out as "a", blank, "b", blank. An empty text
  // skips the loop, so memchr never sees its possibly null pointer.
  while (left > 0) {
    const void* nul = std::memchr(p, '\0', left);
    std::size_t run =
        nul == nullptr ? left : static_cast<std::size_t>(static_cast<const char*>(nul) - p);
    out.Append(p, run);
    if (nul == nullptr) break;
    out.Append(' ');
    p += run + 1;
    left -= run + 1;
  }
  out.Append('\r');
}

bool WriteMessageText(text::BufferedWriter& out, platform::FileSystem& fs,
                      const FidoAddress& origin, const FidoAddress& destination,
                      std::string_view origin_address_text, std::string_view serial,
                      std::string_view section_file, std::optional<std::string_view> section_bytes,
                      std::string_view origin_text, SerialPlace* serial_place,
                      const ProgramLines& program) {
  if (program.pid_line.empty()) {
    WriteControlLine(out, "PID ", kProductName);
  } else {
    WriteControlLine(out, program.pid_line, "");
  }
  WriteControlLine(out, "INTL ",
                   AddressText(destination, false) + ' ' + AddressText(origin, false));
  // INTL carries both addresses without points, so a nonzero point needs its own line.
  if (origin.point != 0) WriteControlLine(out, "FMPT ", std::to_string(origin.point));
  if (destination.point != 0) WriteControlLine(out, "TOPT ", std::to_string(destination.point));
  std::string msgid(origin_address_text.substr(0, text::ShortText::kMaxLength));
  msgid += ' ';
  msgid += serial;
  if (serial_place != nullptr) {
    // The line is ^A, the tag and the value, cut at 255 characters.
    constexpr std::size_t kSerialInLine = 1 + std::string_view("MSGID: ").size();
    // For "2:100/9" and eight digits, msgid has 16 characters and the serial starts at 8 + 16 - 8
    // = 16.
    const std::size_t at = kSerialInLine + msgid.size() - serial.size();
    // Taken before the MSGID line is appended, while position() is still that line's start.
    serial_place->offset = out.position() + at;
    serial_place->length = at >= text::ShortText::kMaxLength
                               ? 0
                               : std::min(serial.size(), text::ShortText::kMaxLength - at);
  }
  WriteControlLine(out, "MSGID: ", msgid);
  for (const std::string& line : program.extra_kludges) WriteControlLine(out, line, "");

  // The section as the section writer still holds it, or else its file.
  std::unique_ptr<platform::File> section;
  // Bytes that are given but empty still count as the section: the body is empty and no file is
  // opened.
  if (!section_bytes) {
    section = fs.OpenRead(section_file);
    if (section == nullptr) return false;
  }
  text::LineReader reader =
      section ? text::LineReader(section.get()) : text::LineReader(*section_bytes);
  std::string_view body_line;
  while (reader.ReadLine(&body_line)) WriteMessageLine(out, body_line);
  // A body cut short by a read error is not the section: the message fails.
  if (reader.failed()) return false;
  if (section) section->Close();  // only read: nothing to lose

  WriteMessageLine(out, "");
  text::ShortText line("--- ");
  line += program.tear_product.empty() ? kProductName : program.tear_product;
  WriteMessageLine(out, line);

  line = " * Origin: ";
  line += origin_text;
  line += " (";
  line += origin_address_text;
  line += ')';
  WriteMessageLine(out, line);
  return true;
}

}  // namespace quorbel::fido
