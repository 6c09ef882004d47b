// A files.lst of any bytes and a request key: the lookup ends, and what it
// leaves is a valid entry.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "run/catalogue.h"
#include "tests/support/memory_file.h"
#include "text/text_file.h"
#include "text/word_helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t split = input.find('\n');
  std::string key = split == std::string::npos ? "" : input.substr(0, split);
  quorbel::testing::MemoryFile file(split == std::string::npos ? input : input.substr(split + 1));
  quorbel::text::LineReader reader(&file);
  quorbel::run::CatalogueEntry entry;
  quorbel::text::ShortText wanted = quorbel::text::UpperCase(quorbel::text::ShortText(key));
  std::string_view line;
  while (reader.ReadLine(&line)) {
    quorbel::run::ApplyCatalogueLine(line, &entry);
    if (entry.key == wanted) break;
  }
  for (char c : entry.key.view()) {
    if (c >= 'a' && c <= 'z') std::abort();
    if (c == ' ') std::abort();
  }
  if (entry.file_name.find(' ') != std::string::npos) std::abort();
  // A word of a line, which is cut at 255 characters.
  if (entry.file_name.size() > quorbel::text::ShortText::kMaxLength) std::abort();
  return 0;
}
