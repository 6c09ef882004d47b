#ifndef QUORBEL_RUN_CATALOGUE_H_
#define QUORBEL_RUN_CATALOGUE_H_

#include <string_view>

#include "platform/file_system.h"
#include "run/run_state.h"

namespace quorbel::run {

enum class CatalogueLineKind { kBlank, kComment, kSection, kArchive, kEntry };

// Applies one line of files.lst to *entry: an ARCHIVE section line sets the
// archive name, an entry line the key and file name; other lines change
// nothing. Returns the kind of the line.
CatalogueLineKind ApplyCatalogueLine(std::string_view line, CatalogueEntry* entry);

enum class CatalogueResult { kFound, kFoundOther, kNotFound, kCannotOpen, kCannotRead };

// Reads files.lst until the first entry line whose key equals the request
// key in upper case, leaving in *entry what the lines read so far set. The
// caller writes the two console lines (entry key, requested key upper case).
// With a non-empty `other_key`, a catalogue that does not hold the request
// key at all gives the first entry of other_key instead (kFoundOther):
// the request key wins wherever it stands. kCannotRead: a read failed
// before the key was found; the catalogue is unreadable, as one that
// cannot be opened.
CatalogueResult FindCatalogueEntry(platform::FileSystem& fs, std::string_view path,
                                   std::string_view request_key, CatalogueEntry* entry,
                                   std::string_view other_key = {});

}  // namespace quorbel::run

#endif  // QUORBEL_RUN_CATALOGUE_H_
