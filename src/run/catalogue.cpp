/*
 * Looks up a request key in a catalogue, a text file of entry lines grouped under bracketed
 * headings. ApplyCatalogueLine works each line into one running entry, and FindCatalogueEntry
 * stops at the wanted key, so the entry then carries the archive name set by the nearest archive
 * heading above it. A second key can be given as a fallback, used only when the first is nowhere
 * in the file.
 */
#include "run/catalogue.h"

#include <optional>

#include "text/text_file.h"
#include "text/word_helpers.h"

namespace quorbel::run {

CatalogueLineKind ApplyCatalogueLine(std::string_view text, CatalogueEntry* entry) {
  text::ShortText line(text);
  std::size_t word_end = 0;
  text::ShortText word = text::FirstWord(line, &word_end);
  if (word.empty()) return CatalogueLineKind::kBlank;
  if (word[0] == ';') return CatalogueLineKind::kComment;
  if (word[0] == '[') {
    std::string_view view = line.view();
    // Eight characters are '[' and the seven of ARCHIVE. Other headings leave archive_name as it
    // was.
    if (view.size() < 8 || text::UpperCase(view.substr(1, 7)) != "ARCHIVE") {
      return CatalogueLineKind::kSection;
    }
    std::size_t equals = view.find('=', 1);
    // An archive heading without '=' ends the archive before it: entries below it have no archive
    // name.
    if (equals == std::string_view::npos) {
      entry->archive_name.clear();
    } else {
      // Without a closing ']' the rest of the line is the name.
      std::size_t close = view.find(']', equals + 1);
      if (close == std::string_view::npos) close = view.size();
      // For "[ARCHIVE=DOCS.ZIP]" equals is 8 and close 17, so 8 characters from index 9 are taken.
      entry->archive_name = view.substr(equals + 1, close - equals - 1);
    }
    return CatalogueLineKind::kArchive;
  }
  entry->key = text::UpperCase(word);
  // Unlike the key, the file name keeps its case.
  entry->file_name = text::FirstWord(text::RestOfLine(line, word_end), &word_end);
  return CatalogueLineKind::kEntry;
}

CatalogueResult FindCatalogueEntry(platform::FileSystem& fs, std::string_view path,
                                   std::string_view request_key, CatalogueEntry* entry,
                                   std::string_view other_key) {
  std::unique_ptr<platform::File> file = fs.OpenRead(path);
  if (file == nullptr) return CatalogueResult::kCannotOpen;
  text::ShortText wanted = text::UpperCase(request_key);
  text::ShortText other = text::UpperCase(other_key);
  std::optional<CatalogueEntry> other_entry;
  text::LineReader reader(file.get());
  std::string_view line;
  while (reader.ReadLine(&line)) {
    ApplyCatalogueLine(line, entry);
    if (entry->key == wanted) break;
    // A copy, as later lines overwrite *entry; the first match is kept while the search for the
    // wanted key goes on.
    if (!other_key.empty() && !other_entry && entry->key == other) other_entry = *entry;
  }
  if (entry->key == wanted) return CatalogueResult::kFound;
  // A catalogue that could not be read to its end does not say that the key
  // is not there.
  if (reader.failed()) return CatalogueResult::kCannotRead;
  // Reached only after a complete read, since the wanted key might have stood in an unread part
  // and it goes before the other one.
  if (!other_entry) return CatalogueResult::kNotFound;
  *entry = std::move(*other_entry);
  return CatalogueResult::kFoundOther;
}

}  // namespace quorbel::run
