#include "fido/message_text.h"

#include <cstring>
#include <memory>
#include <string>

#include "text/short_text.h"

namespace quorbel::fido {
namespace {

constexpr char kKludge = '\x01';

void AppendNumber(text::ShortText* text, unsigned value) {
  *text += std::to_string(value);
}

void AppendNodeAddress(text::ShortText* text, const FidoAddress& address) {
  AppendNumber(text, address.zone);
  *text += ':';
  AppendNumber(text, address.net);
  *text += '/';
  AppendNumber(text, address.node);
}

}  // namespace

void WriteMessageLine(text::BufferedWriter& out, std::string_view text) {
  if (text.size() > text::ShortText::kMaxLength) text = text.substr(0, text::ShortText::kMaxLength);
  const char* p = text.data();
  std::size_t left = text.size();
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
                      std::string_view section_file, std::string_view origin_text) {
  text::ShortText line;
  line += kKludge;
  line += "PID ";
  line += kProductName;
  WriteMessageLine(out, line);

  line.clear();
  line += kKludge;
  line += "INTL ";
  AppendNodeAddress(&line, destination);
  line += ' ';
  AppendNodeAddress(&line, origin);
  WriteMessageLine(out, line);

  if (origin.point != 0) {
    line.clear();
    line += kKludge;
    line += "FMPT ";
    AppendNumber(&line, origin.point);
    WriteMessageLine(out, line);
  }
  if (destination.point != 0) {
    line.clear();
    line += kKludge;
    line += "TOPT ";
    AppendNumber(&line, destination.point);
    WriteMessageLine(out, line);
  }

  line.clear();
  line += kKludge;
  line += "MSGID: ";
  line += origin_address_text;
  line += ' ';
  line += serial;
  WriteMessageLine(out, line);

  std::unique_ptr<platform::File> section = fs.OpenRead(section_file);
  if (section == nullptr) return false;
  text::LineReader reader(section.get());
  std::string_view body_line;
  while (reader.ReadLine(&body_line)) WriteMessageLine(out, body_line);
  // A body cut short by a read error is not the section: the message fails.
  if (reader.failed()) return false;
  section->Close();  // only read: nothing to lose

  WriteMessageLine(out, "");
  line.clear();
  line += "--- ";
  line += kProductName;
  WriteMessageLine(out, line);

  line.clear();
  line += " * Origin: ";
  line += origin_text;
  line += " (";
  line += origin_address_text;
  line += ')';
  WriteMessageLine(out, line);
  return true;
}

}  // namespace quorbel::fido
