/*
 * Writes each message as a packet of its own. Write() fills an unnamed file with the packet
 * header, the message header, the texts and the body, and notes where the MSGID serial stands;
 * Name() syncs the file and publishes it under that serial. File name and MSGID share the serial,
 * so when the name turns out to be taken, the new serial is written into the file too. Both steps
 * draw on one serial source, whose counter moves on only for serials that went into a file.
 */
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
  // A NUL inside the text would end the field early and shift those behind it for a reader: A,
  // NUL, B goes out as A, blank, B.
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

// The packet's path: the hold directory, the serial and ".pkt".
std::string PacketName(std::string_view hold_dir, std::uint32_t serial) {
  std::string name(hold_dir);
  name += SerialText(serial);
  name += ".pkt";
  return name;
}

}  // namespace

PacketWriter::PacketWriter(platform::FileSystem& fs, platform::Clock& clock,
                           platform::StopSignal& stop)
    : fs_(fs), clock_(clock), serials_(clock, fs, stop) {}

std::optional<std::string> PacketWriter::WritePacket(const MessageRequest& request) {
  std::optional<WrittenMessage> written = Write(request);
  if (!written) return std::nullopt;
  return Name(*written);
}

std::optional<WrittenMessage> PacketWriter::Write(const MessageRequest& request) {
  FidoAddress own, recipient;
  // Both addresses are parsed before a file is made or a serial taken, so a bad one costs neither.
  if (!ParseMessageAddress(request.own_address, &own)) return std::nullopt;
  if (!ParseMessageAddress(request.recipient_address, &recipient)) return std::nullopt;

  // One reading dates both the packet header and the message's date text, so that the two agree.
  const ClockStamp stamp = clock_.Now();
  std::uint8_t header[packet::kSize];
  FillPacketHeader(own, recipient, stamp, request.packet_password, header);

  std::uint8_t message_header[packed::kSize];
  Put16<packed::kMessageType>(message_header, packed::kMessageTypeValue);
  Put16<packed::kOrigNode>(message_header, own.node);
  Put16<packed::kDestNode>(message_header, recipient.node);
  // The real net even for a point, unlike the origin net of the packet header.
  Put16<packed::kOrigNet>(message_header, own.net);
  Put16<packed::kDestNet>(message_header, recipient.net);
  Put16<packed::kAttribute>(message_header, kMessageAttributes);
  Put16<packed::kCost>(message_header, 0);

  std::unique_ptr<platform::File> file = fs_.CreateUnnamed(request.hold_dir);
  if (file == nullptr) return std::nullopt;

  // The serial names the packet, so it is taken for a name that is free.
  std::uint32_t serial_number = 0;
  bool free = false;
  // A serial whose name is taken is not counted as written, so Next() could give it again within
  // the same hundredth; later tries therefore wait for a new reading.
  for (int attempt = 0; attempt < kMaxTries && !free; ++attempt) {
    bool have_serial = attempt == 0
                           ? serials_.Next(request.hold_dir, &serial_number)
                           : serials_.NextAfterNewReading(request.hold_dir, &serial_number);
    if (!have_serial) return std::nullopt;
    platform::EntryState state = fs_.FindEntry(PacketName(request.hold_dir, serial_number));
    if (state == platform::EntryState::kError) return std::nullopt;
    // This is only a look: the name can still be taken before Name() publishes the file.
    free = state == platform::EntryState::kFree;
  }
  if (!free) return std::nullopt;

  WrittenMessage written;
  text::ShortText serial = SerialText(serial_number);
  text::BufferedWriter& out = output_.Begin(file.get());
  out.Append(header, sizeof header);
  out.Append(message_header, sizeof message_header);
  AppendPackedText(out, MessageDateText(stamp), text::ShortText::kMaxLength);
  AppendPackedText(out, request.to_name, packed::kMaxNameLength);
  AppendPackedText(out, request.from_name, packed::kMaxNameLength);
  AppendPackedText(out, request.subject, packed::kMaxSubjectLength);
  bool text_ok = WriteMessageText(out, fs_, own, recipient, request.own_address_text, serial,
                                  request.section_file, request.section_bytes, request.origin_text,
                                  &written.serial_place, request.program);
  // The first NUL ends the body, the other two are the message type 0 that closes the packet. The
  // length is given because the literal starts with a NUL.
  out.Append("\0\0\0", 3);
  if (!output_.Finish() || !text_ok) return std::nullopt;  // the unnamed file goes with `file`
  file->StartSync();
  serials_.Written(serial_number);
  written.file = std::move(file);
  written.hold_dir = request.hold_dir;
  written.serial = serial_number;
  return written;
}

std::optional<std::string> PacketWriter::Name(WrittenMessage& message) {
  if (message.file == nullptr) return std::nullopt;
  std::string name;
  // Attempt 0 uses the serial from Write(), each later one takes a new serial, and kMaxTries
  // bounds them all. A new serial whose name is taken uses up its attempt and leaves the file as
  // it was.
  for (int attempt = 0;; ++attempt) {
    if (attempt > 0) {
      // Another program took the name since it was looked at: the packet
      // takes a new serial, in its MSGID line as well, and is the packet
      // that serial would have made.
      std::uint32_t serial_number = 0;
      if (attempt == kMaxTries || !serials_.NextAfterNewReading(message.hold_dir, &serial_number)) {
        return std::nullopt;
      }
      platform::EntryState state = fs_.FindEntry(PacketName(message.hold_dir, serial_number));
      if (state == platform::EntryState::kError) return std::nullopt;
      if (state == platform::EntryState::kTaken) continue;
      text::ShortText serial = SerialText(serial_number);
      // With the flag still true, Sync() below would do nothing, and the name could reach the disk
      // before the new serial. That serial has 8 digits like the old one, so nothing behind it
      // moves.
      message.durable = false;
      if (!message.file->WriteAt(message.serial_place.offset, serial.data(),
                                 message.serial_place.length)) {
        return std::nullopt;
      }
      serials_.Written(serial_number);
      message.serial = serial_number;
    }
    // The bytes reach the disk before the name does: after a power cut a
    // name never leads to an empty or partial packet.
    if (!Sync(message)) return std::nullopt;
    name = PacketName(message.hold_dir, message.serial);
    platform::PublishResult result = fs_.Publish(*message.file, name);
    if (result == platform::PublishResult::kError) return std::nullopt;
    if (result == platform::PublishResult::kDone) break;
  }
  if (!message.file->Close()) {
    // The file already has its name here, so the name is taken back: a packet reported as lost
    // must not stay for others to pick up.
    fs_.Remove(name);
    return std::nullopt;
  }
  return spelling_.Of(fs_, message.hold_dir, name);
}

}  // namespace quorbel::fido
