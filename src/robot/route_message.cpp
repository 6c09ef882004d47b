/*
 * Finds where a queued packet or stored message is bound, and packs a stored message into a packet
 * of its own. Each public function peeks at the fixed-size header through a FileBytes and refuses
 * a file that ends inside it before taking any field. For a stored message the text after the
 * header is then read too, either through a sink that collects address lines or copied as it
 * stands. A refusal is false with a phrase in *why.
 */
#include "robot/route_message.h"

#include <cstring>

#include "fido/address_kludges.h"
#include "fido/file_bytes.h"
#include "fido/layout.h"
#include "fido/message_reader.h"
#include "fido/packet_header.h"
#include "text/text_file.h"

namespace quorbel::robot {
namespace {

using fido::Get16;

// Reads the address control lines of a message text.
class RoutingKludges : public fido::MessageSink {
 public:
  void BeginMessage(const fido::MessageFacts&) override {}
  void EndMessage() override {}
  void Problem(std::string_view) override {}
  void Line(const fido::TextLine& line) override {
    // Only a line led by the control byte counts, so INTL typed in the body changes nothing; Take
    // gets the line without that byte.
    if (!line.text.empty() && line.text.front() == '\x01') kludges.Take(line.text.substr(1));
  }

  fido::AddressKludges kludges;
};

// A header text field of a stored message: up to its first NUL, at most
// `limit` characters of it.
std::string_view FieldText(std::string_view header, fido::Field field, std::size_t limit) {
  // The header must already be known to be whole. With no NUL in the field, find gives npos and
  // all of it stays, so only the limit cuts a full 36-byte name to 35.
  std::string_view text = header.substr(field.offset, field.size);
  text = text.substr(0, text.find('\0'));
  return text.substr(0, limit);
}

}  // namespace

bool ReadPacketDestination(platform::File& file, std::uint16_t own_zone,
                           fido::FidoAddress* destination, std::string* why) {
  fido::FileBytes bytes(file);
  std::string_view header = bytes.Peek(fido::packet::kSize);
  if (header.size() < fido::packet::kSize) {
    *why = bytes.failed() ? "cannot be read" : "is shorter than a packet header";
    return false;
  }
  // Filled apart from *destination, which stays as it was when the packet is refused.
  fido::FidoAddress found;
  if (!fido::PacketDestination(fido::BytesOf(header), &found)) {
    *why = "is not a type-2 packet";
    return false;
  }
  if (found.zone == 0) found.zone = own_zone;
  *destination = found;
  return true;
}

bool ReadStoredDestination(platform::File& file, std::uint16_t own_zone,
                           fido::FidoAddress* destination, std::string* why) {
  fido::FileBytes bytes(file);
  std::string_view view = bytes.Peek(fido::stored::kSize);
  if (view.size() < fido::stored::kSize) {
    *why = bytes.failed() ? "cannot be read" : "is shorter than a stored message header";
    return false;
  }
  const std::uint8_t* header = fido::BytesOf(view);
  std::uint16_t net = Get16<fido::stored::kDestNet>(header);
  std::uint16_t node = Get16<fido::stored::kDestNode>(header);
  bytes.Skip(fido::stored::kSize);
  RoutingKludges text;
  fido::SendTextToNul(bytes, UINT64_MAX, text);
  // A text that broke off may have lost its INTL or TOPT line, so no address is made from the part
  // that was read.
  if (bytes.failed()) {
    *why = "cannot be read to its end";
    return false;
  }
  *destination = text.kludges.Destination(own_zone, net, node);
  return true;
}

bool PackStoredMessage(platform::File& stored, const PacketEnvelope& envelope,
                       platform::File& packet, std::string* why) {
  fido::FileBytes bytes(stored);
  std::string_view view = bytes.Peek(fido::stored::kSize);
  if (view.size() < fido::stored::kSize) {
    *why = bytes.failed() ? "cannot be read" : "is shorter than a stored message header";
    return false;
  }
  const std::uint8_t* in = fido::BytesOf(view);

  std::uint8_t header[fido::packet::kSize];
  fido::FillPacketHeader(envelope.own, envelope.destination, envelope.stamp, envelope.password,
                         header);
  // Uninitialised, so the seven puts below must between them cover all 14 bytes.
  std::uint8_t message[fido::packed::kSize];
  fido::Put16<fido::packed::kMessageType>(message, fido::packed::kMessageTypeValue);
  fido::Put16<fido::packed::kOrigNode>(message, Get16<fido::stored::kOrigNode>(in));
  fido::Put16<fido::packed::kDestNode>(message, Get16<fido::stored::kDestNode>(in));
  fido::Put16<fido::packed::kOrigNet>(message, Get16<fido::stored::kOrigNet>(in));
  fido::Put16<fido::packed::kDestNet>(message, Get16<fido::stored::kDestNet>(in));
  // For example, 0x0181 & 0x7413 leaves 0x0001: Private travels, KillSent and Local do not.
  fido::Put16<fido::packed::kAttribute>(
      message,
      static_cast<std::uint16_t>(Get16<fido::stored::kAttribute>(in) & kPackedAttributeMask));
  fido::Put16<fido::packed::kCost>(message, Get16<fido::stored::kCost>(in));

  text::BufferedWriter out(&packet);
  out.Append(header, sizeof header);
  out.Append(message, sizeof message);
  // The date is 20 bytes with its NUL in every packed message; a reader
  // that takes it so and one that reads to the NUL both find it.
  std::string date(FieldText(view, fido::stored::kDate, fido::stored::kDate.size - 1));
  // "7 Mar 24" has 8 characters and gets 11 blanks; an empty date becomes 19 blanks.
  date.resize(fido::stored::kDate.size - 1, ' ');
  out.Append(date);
  out.Append('\0');
  out.Append(FieldText(view, fido::stored::kToName, fido::packed::kMaxNameLength));
  out.Append('\0');
  out.Append(FieldText(view, fido::stored::kFromName, fido::packed::kMaxNameLength));
  out.Append('\0');
  out.Append(FieldText(view, fido::stored::kSubject, fido::packed::kMaxSubjectLength));
  out.Append('\0');
  bytes.Skip(fido::stored::kSize);
  // Copies the text in pieces of whatever size Peek gives. For a piece "ab\0cd", n is 2: "ab" is
  // copied and the loop ends. A text without a NUL ends with the file.
  for (;;) {
    std::string_view piece = bytes.Peek(1);
    if (piece.empty()) break;
    const void* nul = std::memchr(piece.data(), '\0', piece.size());
    std::size_t n = nul == nullptr ? piece.size() : static_cast<const char*>(nul) - piece.data();
    out.Append(piece.data(), n);
    bytes.Skip(n);
    if (nul != nullptr) break;
  }
  // An empty piece can mean a read error as well as the end. This is asked before the closing NULs
  // are added, so a broken-off text is never finished as a whole packet.
  if (bytes.failed()) {
    *why = "cannot be read to its end";
    return false;
  }
  out.Append("\0\0\0", 3);
  // No Append above has its result looked at; a failed write is noticed here.
  if (!out.Flush()) {
    *why = "cannot be written into a packet";
    return false;
  }
  return true;
}

}  // namespace quorbel::robot
