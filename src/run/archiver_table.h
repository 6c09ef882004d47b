#ifndef QUORBEL_RUN_ARCHIVER_TABLE_H_
#define QUORBEL_RUN_ARCHIVER_TABLE_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "text/short_text.h"

namespace quorbel::run {

inline constexpr std::size_t kExtensionWidth = 3;
inline constexpr std::size_t kProgramWidth = 60;
inline constexpr std::size_t kTemplateWidth = 60;

// One line of archives.ext.
struct ArchiverEntry {
  text::ShortText extension;         // at most 3 characters, upper case
  text::ShortText program;           // at most 60, upper case
  text::ShortText command_template;  // at most 60; '%' and '#' are placeholders
};

// The archiver table in file order. EntryAt() goes round the table as a ring.
class ArchiverTable {
 public:
  static constexpr std::size_t kMaxCount = 65535;  // the count is 16 bits

  void Init() { entries_.clear(); }
  // Adds a copy as the new last entry; false (nothing added) when full.
  bool Append(const ArchiverEntry& entry);
  // The n-th entry counting from 1: n <= 1 gives the first, n beyond the
  // count goes on round the ring. The table must not be empty.
  const ArchiverEntry& EntryAt(std::int32_t n) const;
  std::uint16_t Count() const { return static_cast<std::uint16_t>(entries_.size()); }

 private:
  std::vector<ArchiverEntry> entries_;
};

// Reads one line of archives.ext into *entry. False for a comment (first
// word begins with ';') and for a blank line, which add no entry.
bool ParseArchiverLine(std::string_view line, ArchiverEntry* entry);

// Init(), then one entry per entry line of the file; a file that cannot be
// opened leaves the table empty. Lines beyond the table's capacity are
// ignored.
void ReadArchiverTable(platform::FileSystem& fs, std::string_view path, ArchiverTable* table);

// The archive's extension: the text after its last '.', upper case; a name
// without '.' is its own extension.
text::ShortText ArchiveExtension(std::string_view archive_name);

// Which entry of the table serves an archive: the first whose extension
// equals the archive's, else the last one.
struct ArchiverChoice {
  std::int32_t number = 0;         // counting from 1; 0 for an empty table
  bool extension_matched = false;  // false: the last entry, for want of one
};
ArchiverChoice ChooseArchiver(const ArchiverTable& table, std::string_view archive_name);

// The entry that ChooseArchiver picks; for an empty table an entry of three
// empty texts.
ArchiverEntry FindArchiver(const ArchiverTable& table, std::string_view archive_name);

}  // namespace quorbel::run

#endif  // QUORBEL_RUN_ARCHIVER_TABLE_H_
