#ifndef QUORBEL_RUN_EXTRACTION_H_
#define QUORBEL_RUN_EXTRACTION_H_

#include <string>
#include <string_view>

#include "platform/host.h"
#include "run/archiver_table.h"
#include "run/run_state.h"

namespace quorbel::run {

// The plug-in's ARCHIVES directory: plug-in directory + "ARCHIVES" + separator.
std::string ArchivesDir(std::string_view plugin_dir);

// True when the catalogue's file name leads out of the ARCHIVES directory:
// an absolute path, or more ".." parts than parts before them. A run never
// deletes such a file.
bool LeavesArchives(std::string_view file_name);

// The command tail from the entry's template: every '%' becomes the full path
// of the archive (spelt as found on disk), every '#' the catalogue's file name
// in host form, each quoted for the command interpreter when it holds a
// character the interpreter would take apart (and byte for byte otherwise);
// other characters stay. Held whole, however long: a command cut short
// would run something else.
std::string BuildArchiverCommand(const ArchiverEntry& archiver, const CatalogueEntry& entry,
                                 std::string_view plugin_dir, platform::FileSystem& fs);

// Where the archiver program was found.
struct ArchiverProgram {
  std::string command;       // as the interpreter running in ARCHIVES is given it; empty: none
  std::string path;          // the hit, spelt as found on disk
  bool in_archives = false;  // found in the archives directory itself
};

// Looks for the archiver program: first in the archives directory, then in
// every PATH entry in order. The command of a hit in the archives directory
// is "./" + its name (on POSIX), so that the interpreter runs that one.
ArchiverProgram FindArchiverProgram(std::string_view program, std::string_view archives_dir,
                                    std::string_view path_list, platform::FileSystem& fs);

// What the extraction runs: the archiver as found and the expanded template,
// in the archives directory.
struct ExtractionCommand {
  ArchiverProgram program;
  std::string tail;       // BuildArchiverCommand
  std::string directory;  // the archives directory, spelt as found on disk

  // The text for the interpreter: the program's command, a blank, the tail.
  std::string Text() const { return program.command + " " + tail; }
};

// The command of ExtractEntry, with `path_list` as the PATH searched.
ExtractionCommand MakeExtractionCommand(const ArchiverEntry& archiver, const CatalogueEntry& entry,
                                        std::string_view plugin_dir, std::string_view path_list,
                                        platform::FileSystem& fs);

// What an extraction left, by how the interpreter that ran the archiver
// ended. Archivers end with 0 when all went well and with 1 for a warning
// with the file written whole (unzip on bytes before the archive), and with
// 2 or more on an error (unzip: 9 no archive, 11 no such member, 50 disk
// full); the interpreter ends with the status of the last command it ran.
enum class ExtractionResult {
  kExtracted,  // 0 or 1: the file, if the archive held it, is whole
  kFailed,     // 2 or more, not started, or ended by a signal: the file may
               // be cut short or not be this archive's
  kStopped,    // stopped with Ctrl-C (SIGINT or SIGQUIT)
};

ExtractionResult JudgeExtraction(const platform::CommandOutcome& outcome);

// Runs the archiver through the command interpreter in the archives
// directory and judges how it ended (JudgeExtraction).
ExtractionResult ExtractEntry(const ArchiverEntry& archiver, const CatalogueEntry& entry,
                              std::string_view plugin_dir, const platform::Host& host);

}  // namespace quorbel::run

#endif  // QUORBEL_RUN_EXTRACTION_H_
