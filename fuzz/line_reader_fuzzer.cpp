// Any bytes read as a text file: every line at most 255 characters, none
// holding a line end, and the reader always ends.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "run/text_file.h"
#include "tests/support/memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string content(reinterpret_cast<const char*>(data), size);
  // The first byte picks how short the reads are, as from a pipe.
  std::size_t max_read = size == 0 ? 0 : data[0] % 7;
  quorbel::testing::MemoryFile file(content, max_read);
  quorbel::run::LineReader reader(&file);
  std::string_view line;
  std::size_t lines = 0, bytes = 0;
  while (reader.ReadLine(&line)) {
    if (line.size() > 255) std::abort();
    if (line.find_first_of("\r\n\x1a") != std::string_view::npos) std::abort();
    bytes += line.size();
    if (++lines > size + 1) std::abort();  // every line uses at least one byte
  }
  if (bytes > size) std::abort();
  return 0;
}
