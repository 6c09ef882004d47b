#include "fido/message_reader.h"

#include "fido/layout.h"
#include "platform/ascii.h"

namespace quorbel::fido {
namespace {

bool EndsWithIgnoringCase(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() &&
         platform::EqualIgnoringAsciiCase(text.substr(text.size() - tail.size()), tail);
}

// A text field of the stored message header: NUL-ended within its width,
// no control character before the NUL.
bool IsHeaderText(std::string_view header, Field field) {
  std::string_view text = header.substr(field.offset, field.size);
  std::size_t nul = text.find('\0');
  if (nul == std::string_view::npos) return false;
  for (char c : text.substr(0, nul)) {
    if (static_cast<unsigned char>(c) < 32) return false;
  }
  return true;
}

}  // namespace

InputKind DetectInputKind(std::string_view head, std::uint64_t size, std::string_view name) {
  if (size >= jam::base::kSize && head.substr(0, 4) == jam::kSignature) {
    return InputKind::kJamHeaders;
  }
  // The packet type 2 in its header, then a packed message of type 2 or the
  // closing 0x0000 of an empty packet.
  if (size >= packet::kSize + 2 && head.size() >= packet::kSize + 2 &&
      Get16<packet::kPacketType>(BytesOf(head)) == packet::kPacketTypeValue) {
    std::uint16_t first = Get16(BytesOf(head) + packet::kSize);
    if (first == packed::kMessageTypeValue || first == 0) return InputKind::kPacket;
  }
  // A name that promises a format the bytes do not hold: its reader says
  // what is wrong.
  if (EndsWithIgnoringCase(name, ".pkt")) return InputKind::kPacket;
  if (EndsWithIgnoringCase(name, ".jhr")) return InputKind::kJamHeaders;
  bool msg_name = EndsWithIgnoringCase(name, ".msg");
  if (size >= stored::kSize && head.size() >= stored::kSize) {
    // Names and date are texts ended by NUL in the header; a saved text has
    // line ends there, another binary file control bytes.
    std::string_view fields = head.substr(0, stored::kDate.offset);
    bool nul_ended = IsHeaderText(head, stored::kFromName) && IsHeaderText(head, stored::kToName) &&
                     IsHeaderText(head, stored::kDate) && head[stored::kDate.offset] != '\0';
    bool no_line_end = fields.find_first_of("\r\n") == fields.npos;
    if (nul_ended || (msg_name && (no_line_end || fields.find('\0') != fields.npos))) {
      return InputKind::kStoredMessage;
    }
  } else if (msg_name) {
    return InputKind::kStoredMessage;
  }
  return InputKind::kText;
}

}  // namespace quorbel::fido
