#ifndef QUORBEL_RUN_EXTRACTION_H_
#define QUORBEL_RUN_EXTRACTION_H_

#include <string>
#include <string_view>

#include "run/archiver_table.h"
#include "run/host.h"
#include "run/run_state.h"

namespace quorbel::run {

// The plug-in's ARCHIVES directory: plug-in directory + "ARCHIVES" + separator.
std::string ArchivesDir(std::string_view plugin_dir);

// The command tail from the entry's template: every '%' becomes the full path
// of the archive (spelt as found on disk), every '#' the catalogue's file name
// in host form; other characters stay. Held whole, however long: a command
// cut short would run something else.
std::string BuildArchiverCommand(const ArchiverEntry& archiver, const CatalogueEntry& entry,
                                 std::string_view plugin_dir, platform::FileSystem& fs);

// Looks for the archiver program: first in the archives directory, then in
// every PATH entry in order. Returns the hit spelt as found on disk (a hit in
// the archives directory as "./" + its name, so that the interpreter runs
// that one), or empty when there is none.
std::string FindArchiverProgram(std::string_view program, std::string_view archives_dir,
                                std::string_view path_list, platform::FileSystem& fs);

// Runs the archiver through the command interpreter in the archives
// directory. Nothing of the outcome is examined.
void ExtractEntry(const ArchiverEntry& archiver, const CatalogueEntry& entry,
                  std::string_view plugin_dir, const Host& host);

}  // namespace quorbel::run

#endif  // QUORBEL_RUN_EXTRACTION_H_
