#ifndef QUORBEL_FIDO_PACKET_WRITER_H_
#define QUORBEL_FIDO_PACKET_WRITER_H_

#include <optional>
#include <string>

#include "fido/message_output.h"
#include "fido/message_writer.h"
#include "fido/msgid_serial.h"

namespace quorbel::fido {

// Writes each section as the only message of a new type-2+ packet in the
// hold directory, named by the message's MSGID serial (0a93c41e.pkt).
class PacketWriter : public MessageWriter {
 public:
  // Tries for a free packet name, each with a new clock reading.
  static constexpr int kMaxTries = 100;

  // `stop` ends a wait for a serial at once (the packet then fails).
  PacketWriter(platform::FileSystem& fs, platform::Clock& clock, platform::StopSignal& stop);

  // Writes one packet and returns its whole path,
  // the hold directory (spelt as on disk), the serial and ".pkt"; the same
  // serial stands in the MSGID line. The packet appears complete under its
  // final name or not at all, its bytes on the disk before it is named
  // (the name itself becomes durable with a sync of the hold directory,
  // which the caller makes before it queues the name): nothing returned
  // leaves no file behind (an address with a character outside the address
  // set or without a zone, a section file that cannot be read, a failed
  // write, sync or close, no free name within 100 tries, no serial: see
  // SerialSource::Next()), and the counter unchanged unless the packet was
  // written whole before it failed (its serial is then counted as used).
  std::optional<std::string> WritePacket(const MessageRequest& request);

  // WritePacket() in the two steps of a batch. Name() takes a new serial
  // when the packet's name was taken since Write() looked at it, writing it
  // into the MSGID line.
  std::optional<WrittenMessage> Write(const MessageRequest& request) override;
  std::optional<std::string> Name(WrittenMessage& message) override;
  QueuedKind QueueKind() const override { return QueuedKind::kPacket; }

  const MessageCounter& counter() const { return serials_.counter(); }

 private:
  platform::FileSystem& fs_;
  platform::Clock& clock_;
  SerialSource serials_;
  MessageOutput output_;
  DiskSpelling spelling_;
};

}  // namespace quorbel::fido

#endif  // QUORBEL_FIDO_PACKET_WRITER_H_
