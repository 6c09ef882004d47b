#ifndef QUORBEL_RUN_EXTRACTION_TEST_SUPPORT_H_
#define QUORBEL_RUN_EXTRACTION_TEST_SUPPORT_H_

// Catalogue and archiver entries as the extraction tests of every host
// build them.

#include "run/archiver_table.h"
#include "run/run_state.h"

namespace quorbel::run {

inline CatalogueEntry Entry(const char* file, const char* archive) {
  CatalogueEntry entry;
  entry.key = "README";
  entry.file_name = file;
  entry.archive_name = archive;
  return entry;
}

inline ArchiverEntry Archiver(const char* program, const char* command_template) {
  ArchiverEntry archiver;
  archiver.extension = "ZIP";
  archiver.program = program;
  archiver.command_template = command_template;
  return archiver;
}

}  // namespace quorbel::run

#endif  // QUORBEL_RUN_EXTRACTION_TEST_SUPPORT_H_
