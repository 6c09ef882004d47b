// An archives.ext of any bytes and an archive name: the table keeps its
// widths, and FindArchiver answers with the first entry of the archive's
// extension, else the last entry, else an empty one.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "run/archiver_table.h"
#include "tests/support/memory_file.h"
#include "text/text_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t split = input.find('\n');
  std::string archive = split == std::string::npos ? "" : input.substr(0, split);
  quorbel::testing::MemoryFile file(split == std::string::npos ? input : input.substr(split + 1));
  quorbel::text::LineReader reader(&file);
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
  archive = archive.substr(0, 255);  // a catalogue's archive name is a text of 255 at most
  quorbel::run::ArchiverEntry chosen = quorbel::run::FindArchiver(table, archive);
  if (table.Count() == 0) {
    if (!chosen.extension.empty() || !chosen.program.empty() || !chosen.command_template.empty()) {
      std::abort();
    }
    return 0;
  }
  // The extension is what follows the last '.' (the whole name without
  // one), a-z in upper case; the first entry of that extension is taken,
  // else the last entry.
  std::size_t dot = archive.rfind('.');
  std::string extension = dot == std::string::npos ? archive : archive.substr(dot + 1);
  for (char& c : extension) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  quorbel::run::ArchiverEntry expected = table.EntryAt(table.Count());
  for (int n = 1; n <= table.Count(); ++n) {
    if (table.EntryAt(n).extension == extension) {
      expected = table.EntryAt(n);
      break;
    }
  }
  if (chosen.extension != expected.extension || chosen.program != expected.program ||
      chosen.command_template != expected.command_template) {
    std::abort();
  }
  // The ring: one past the count is the first entry again.
  if (table.EntryAt(table.Count() + 1).program != table.EntryAt(1).program) std::abort();
  return 0;
}
