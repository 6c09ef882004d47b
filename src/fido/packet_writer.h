#ifndef QUORBEL_FIDO_PACKET_WRITER_H_
#define QUORBEL_FIDO_PACKET_WRITER_H_

#include <string>

#include "fido/message_output.h"
#include "fido/message_writer.h"
#include "fido/stamps.h"

namespace quorbel::fido {

// Writes each section as the only message of a new type-2+ packet in the
// hold directory, named by the message's MSGID serial (0a93c41e.pkt).
class PacketWriter : public MessageWriter {
 public:
  // Tries for a free packet name, each with a new clock reading.
  static constexpr int kMaxTries = 100;

  PacketWriter(platform::FileSystem& fs, platform::Clock& clock);

  // Writes one packet and returns true with *packet_file set to its whole
  // path: the hold directory, the serial and ".pkt"; the same serial stands
  // in the MSGID line. The packet appears complete under its final name or not at all:
  // false leaves no file behind and the counter unchanged (an address with
  // a character outside the address set, a section file that cannot be
  // read, a failed write or close, no free name within 100 tries or about a
  // second). *packet_file may hold the last name tried after false.
  bool WritePacket(const MessageRequest& request, std::string* packet_file);

  bool Write(const MessageRequest& request, std::string* written_path) override {
    return WritePacket(request, written_path);
  }
  char QueueKind() const override { return '$'; }

  const MessageCounter& counter() const { return serials_.counter(); }

 private:
  platform::FileSystem& fs_;
  platform::Clock& clock_;
  SerialSource serials_;
  MessageOutput output_;
};

}  // namespace quorbel::fido

#endif  // QUORBEL_FIDO_PACKET_WRITER_H_
