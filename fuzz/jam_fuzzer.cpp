// Any bytes read as a JAM base: the first two bytes give the length of the
// header file's part (little-endian), the rest is the text file; reads of a
// size the third byte chooses. See fuzz/message_checks.h for what must hold.
#include <cstdint>
#include <string>

#include "fuzz/message_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  std::size_t split = static_cast<std::size_t>(data[0] | data[1] << 8);
  std::string rest(reinterpret_cast<const char*>(data) + 3, size - 3);
  if (split > rest.size()) split = rest.size();
  // The base's fixed header is taken as given, so that the fuzzer spends
  // its time on the message headers.
  std::string headers = std::string("JAM\0", 4) + std::string(1020, '\0') + rest.substr(0, split);
  std::string texts = rest.substr(split);
  quorbel::testing::MemoryFile header_file(headers, data[2] % 11);
  quorbel::testing::MemoryFile text_file(texts, data[2] % 7);
  quorbel::fuzzing::CheckedSections sections(texts, 9);
  quorbel::receive::SectionScanner scanner(sections, 9);
  quorbel::fuzzing::CheckedMessages messages(texts, scanner);
  quorbel::fido::ReadJamBase(header_file, text_file, messages);
  return 0;
}
