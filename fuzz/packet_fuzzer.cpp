// Any bytes read as a packet, in reads of a size the first byte chooses:
// see fuzz/message_checks.h for what must hold.
#include <cstdint>

#include "fuzz/message_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return quorbel::fuzzing::CheckReader(
      data, size, [](auto& file, auto& messages) { quorbel::fido::ReadPacket(file, messages); });
}
