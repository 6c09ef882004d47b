// An archives.ext of any bytes and an archive name: the table keeps its
// widths and FindArchiver always answers with an entry of the table.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "run/archiver_table.h"
#include "run/text_file.h"
#include "tests/support/memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t split = input.find('\n');
  std::string archive = split == std::string::npos ? "" : input.substr(0, split);
  quorbel::testing::MemoryFile file(split == std::string::npos ? input : input.substr(split + 1));
  quorbel::run::LineReader reader(&file);
  quorbel::run::ArchiverTable table;
  quorbel::run::ArchiverEntry entry;
  std::string_view line;
  while (reader.ReadLine(&line)) {
    if (!quorbel::run::ParseArchiverLine(line, &entry)) continue;
    if (entry.extension.size() > 3 || entry.program.size() > 60 ||
        entry.command_template.size() > 60 || entry.extension.empty()) {
      std::abort();
    }
    table.Append(entry);
  }
  quorbel::run::ArchiverEntry chosen = quorbel::run::FindArchiver(table, archive);
  if (table.Count() == 0 && !chosen.program.empty()) std::abort();
  if (table.Count() != 0) {
    bool known = false;
    for (int n = 1; n <= table.Count(); ++n) {
      known = known || table.EntryAt(n).extension == chosen.extension;
    }
    if (!known) std::abort();
  }
  return 0;
}
