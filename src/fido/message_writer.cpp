#include "fido/message_writer.h"

#include "fido/packet_writer.h"
#include "fido/stored_message_writer.h"

namespace quorbel::fido {

std::unique_ptr<MessageWriter> MakeMessageWriter(std::string_view output_kind,
                                                 platform::FileSystem& fs, platform::Clock& clock) {
  if (output_kind == "N") return std::make_unique<StoredMessageWriter>(fs, clock);
  if (output_kind == "P") return std::make_unique<PacketWriter>(fs, clock);
  return nullptr;
}

}  // namespace quorbel::fido
