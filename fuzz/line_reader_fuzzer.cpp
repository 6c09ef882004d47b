// Any bytes read as a text file give the lines of a plain model of the
// rules: a line ends at CR, CR LF, LF or Ctrl-Z, Ctrl-Z ends the file, a
// longer line keeps its first 255 characters.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/memory_file.h"
#include "text/text_file.h"

namespace {

std::vector<std::string> ModelLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find_first_of("\r\n\x1a", at);
    if (end == std::string::npos) end = text.size();
    if (end == at && text[at] == '\x1a') break;
    lines.push_back(text.substr(at, end - at > 255 ? 255 : end - at));
    if (end == text.size() || text[end] == '\x1a') break;
    at = end + 1;
    if (text[end] == '\r' && at < text.size() && text[at] == '\n') ++at;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string content(reinterpret_cast<const char*>(data), size);
  // The first byte picks how short the reads are, as from a pipe.
  std::size_t max_read = size == 0 ? 0 : data[0] % 7;
  quorbel::testing::MemoryFile file(content, max_read);
  quorbel::text::LineReader reader(&file);
  std::string_view line;
  const std::vector<std::string> expected = ModelLines(content);
  std::size_t lines = 0;
  while (reader.ReadLine(&line)) {
    if (lines >= expected.size() || line != expected[lines]) std::abort();
    ++lines;
  }
  if (lines != expected.size()) std::abort();
  // The same bytes held in memory give the same lines.
  quorbel::text::LineReader in_memory{std::string_view(content)};
  lines = 0;
  while (in_memory.ReadLine(&line)) {
    if (lines >= expected.size() || line != expected[lines]) std::abort();
    ++lines;
  }
  if (lines != expected.size() || in_memory.failed()) std::abort();
  return 0;
}
