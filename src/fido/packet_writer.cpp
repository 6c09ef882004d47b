#include "fido/packet_writer.h"

#include <cstring>
#include <memory>
#include <string>

#include "fido/address.h"
#include "fido/layout.h"
#include "fido/message_date.h"
#include "fido/message_text.h"
#include "fido/packet_header.h"

namespace quorbel::fido {
namespace {

// A text of the packed message: at most `limit` characters, NUL as blank,
// then its NUL.
void AppendPackedText(text::BufferedWriter& out, std::string_view text, std::size_t limit) {
  if (text.size() > limit) text = text.substr(0, limit);
  for (;;) {
    std::size_t nul = text.find('\0');
    if (nul == std::string_view::npos) break;
    out.Append(text.data(), nul);
    out.Append(' ');
    text.remove_prefix(nul + 1);
  }
  out.Append(text);
  out.Append('\0');
}

}  // namespace

PacketWriter::PacketWriter(platform::FileSystem& fs, platform::Clock& clock)
    : fs_(fs), clock_(clock), serials_(clock, fs) {}

std::optional<std::string> PacketWriter::WritePacket(const MessageRequest& request) {
  FidoAddress own, recipient;
  if (!ParseMessageAddress(request.own_address, &own)) return std::nullopt;
  if (!ParseMessageAddress(request.recipient_address, &recipient)) return std::nullopt;

  const ClockStamp stamp = clock_.Now();
  std::uint8_t header[packet::kSize];
  FillPacketHeader(own, recipient, stamp, request.packet_password, header);

  std::uint8_t message_header[packed::kSize];
  Put16<packed::kMessageType>(message_header, packed::kMessageTypeValue);
  Put16<packed::kOrigNode>(message_header, own.node);
  Put16<packed::kDestNode>(message_header, recipient.node);
  Put16<packed::kOrigNet>(message_header, own.net);
  Put16<packed::kDestNet>(message_header, recipient.net);
  Put16<packed::kAttribute>(message_header, kMessageAttributes);
  Put16<packed::kCost>(message_header, 0);

  std::unique_ptr<platform::File> file = fs_.CreateUnnamed(request.hold_dir);
  if (file == nullptr) return std::nullopt;

  // The serial is part of the text (MSGID), so each try with a new serial
  // writes the packet again from its start.
  bool written = false;
  bool published = false;
  std::string name;
  std::uint32_t serial_number = 0;
  for (int attempt = 0; attempt < kMaxTries && !published; ++attempt) {
    bool have_serial = attempt == 0
                           ? serials_.Next(request.hold_dir, &serial_number)
                           : serials_.NextAfterNewReading(request.hold_dir, &serial_number);
    if (!have_serial) return std::nullopt;
    text::ShortText serial = SerialText(serial_number);
    name = request.hold_dir;
    name += serial;
    name += ".pkt";
    platform::EntryState state = fs_.FindEntry(name);
    if (state == platform::EntryState::kError) return std::nullopt;
    if (state == platform::EntryState::kTaken) continue;

    if (written && (!file->Seek(0) || !file->Truncate(0))) return std::nullopt;
    written = true;
    text::BufferedWriter& out = output_.Begin(file.get());
    out.Append(header, sizeof header);
    out.Append(message_header, sizeof message_header);
    AppendPackedText(out, MessageDateText(stamp), text::ShortText::kMaxLength);
    AppendPackedText(out, request.to_name, packed::kMaxNameLength);
    AppendPackedText(out, request.from_name, packed::kMaxNameLength);
    AppendPackedText(out, request.subject, packed::kMaxSubjectLength);
    bool text_ok = WriteMessageText(out, fs_, own, recipient, request.own_address_text, serial,
                                    request.section_file, request.section_bytes,
                                    request.origin_text, request.program);
    out.Append("\0\0\0", 3);
    if (!output_.Finish() || !text_ok) return std::nullopt;  // the unnamed file goes with `file`
    // The bytes reach the disk before the name does: after a power cut a
    // name never leads to an empty or partial packet.
    if (!file->Sync()) return std::nullopt;

    platform::PublishResult result = fs_.Publish(*file, name);
    if (result == platform::PublishResult::kError) return std::nullopt;
    published = result == platform::PublishResult::kDone;
  }
  if (!published) return std::nullopt;
  if (!file->Close()) {
    fs_.Remove(name);
    return std::nullopt;
  }
  serials_.Written(serial_number);
  return spelling_.Of(fs_, request.hold_dir, name);
}

}  // namespace quorbel::fido
