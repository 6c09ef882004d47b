// Any bytes read as a text file or mailbox, in reads of a size the first byte chooses:
// see fuzz/message_checks.h for what must hold.
#include <cstdint>
#include <string>

#include "fuzz/message_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  quorbel::testing::MemoryFile file(bytes, data[0] % 9);
  quorbel::fuzzing::CheckedSections sections(bytes, 7);
  quorbel::encode::SectionScanner scanner(sections, 7);
  quorbel::fuzzing::CheckedMessages messages(bytes, scanner);
  quorbel::fido::ReadTextFile(file, messages);
  return 0;
}
