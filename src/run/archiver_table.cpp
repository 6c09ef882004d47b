/*
 * Reads a table of archivers from a text file and picks the entry that serves an archive by its
 * name. ReadArchiverTable feeds each line through ParseArchiverLine into the table; ChooseArchiver
 * then searches it in file order by extension, and FindArchiver turns the number it gets into an
 * entry. Numbers count from 1, which leaves 0 free to mean an empty table.
 */
#include "run/archiver_table.h"

#include "text/text_file.h"
#include "text/word_helpers.h"

namespace quorbel::run {

bool ArchiverTable::Append(const ArchiverEntry& entry) {
  // The cap keeps Count()'s cast to 16 bits exact.
  if (entries_.size() >= kMaxCount) return false;
  entries_.push_back(entry);
  return true;
}

const ArchiverEntry& ArchiverTable::EntryAt(std::int32_t n) const {
  if (n <= 1) return entries_.front();
  // With three entries n = 4 gives (4 - 1) % 3 = 0, the first again. An empty table would divide
  // by zero.
  return entries_[static_cast<std::size_t>(n - 1) % entries_.size()];
}

bool ParseArchiverLine(std::string_view line, ArchiverEntry* entry) {
  std::size_t word_end = 0;
  text::ShortText word = text::FirstWord(line, &word_end);
  if (word.empty() || word[0] == ';') return false;
  entry->extension = text::UpperCase(word);
  entry->extension.Cut(kExtensionWidth);
  text::ShortText rest = text::RestOfLine(line, word_end);
  // From here word_end is an offset into rest, no longer into line.
  entry->program = text::UpperCase(text::FirstWord(rest, &word_end));
  entry->program.Cut(kProgramWidth);
  entry->command_template = text::TrimBlanks(text::RestOfLine(rest, word_end));
  entry->command_template.Cut(kTemplateWidth);
  return true;
}

void ReadArchiverTable(platform::FileSystem& fs, std::string_view path, ArchiverTable* table) {
  table->Init();
  std::unique_ptr<platform::File> file = fs.OpenRead(path);
  if (file == nullptr) return;
  text::LineReader reader(file.get());
  std::string_view line;
  ArchiverEntry entry;
  while (reader.ReadLine(&line)) {
    // A line that parses to nothing never reaches Append, so only a full table ends the loop
    // early.
    if (ParseArchiverLine(line, &entry) && !table->Append(entry)) break;
  }
}

text::ShortText ArchiveExtension(std::string_view archive_name) {
  std::size_t dot = archive_name.rfind('.');
  // A name that ends in '.' takes the other path and has an empty extension.
  if (dot == std::string_view::npos) return text::UpperCase(archive_name);
  return text::UpperCase(archive_name.substr(dot + 1));
}

ArchiverChoice ChooseArchiver(const ArchiverTable& table, std::string_view archive_name) {
  if (table.Count() == 0) return ArchiverChoice();
  text::ShortText extension = ArchiveExtension(archive_name);
  for (std::int32_t n = 1; n <= table.Count(); ++n) {
    if (table.EntryAt(n).extension == extension) return ArchiverChoice{n, true};
  }
  return ArchiverChoice{table.Count(), false};
}

ArchiverEntry FindArchiver(const ArchiverTable& table, std::string_view archive_name) {
  ArchiverChoice choice = ChooseArchiver(table, archive_name);
  return choice.number == 0 ? ArchiverEntry() : table.EntryAt(choice.number);
}

}  // namespace quorbel::run
