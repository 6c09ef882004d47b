#ifndef QUORBEL_RUN_RUN_STATE_H_
#define QUORBEL_RUN_RUN_STATE_H_

#include <cstdint>
#include <string>

#include "run/archiver_table.h"
#include "run/short_text.h"

namespace quorbel::run {

inline constexpr char kDefaultOriginText[] = "Quorbel v1.00 By Merrowin.";
inline constexpr std::int32_t kDefaultLinesPerSection = 400;

// The nine command-line arguments as the driver takes them in.
struct RunArguments {
  std::string plugin_name;                                   // 1, unchanged and whole
  ShortText request_key;                                     // 2, unchanged
  std::int32_t lines_per_section = kDefaultLinesPerSection;  // 3, always >= 1
  ShortText robot_name;                                      // 4, '_' as blanks
  ShortText own_address;                                     // 5, unchanged
  ShortText requester_name;                                  // 6, '_' as blanks
  ShortText requester_address;                               // 7, unchanged
  ShortText output_kind;                                     // 8, upper case
  ShortText queue_tag;                                       // 9, first character only
};

// The catalogue entry of the request.
struct CatalogueEntry {
  ShortText key;           // upper case
  std::string file_name;   // a word of its line; the whole source path once extracted
  ShortText archive_name;  // as written between '=' and ']'
};

// The one run-wide state record. Paths are held whole: a path cut short
// names some other file, which a run would then create, empty or remove.
struct RunState {
  std::string robot_dir;  // ends with a separator, or empty
  std::string plugin_dir;
  std::string hold_dir;
  ShortText origin_text = kDefaultOriginText;
  ShortText packet_password;
  bool log_enabled = false;
  ArchiverTable archiver_table;
  CatalogueEntry catalogue_entry;
  ShortText section_number_text;
  std::string source_path;
  std::string archives_dir;         // with its separator; source_path lies below it
  bool source_in_archives = false;  // the catalogue's name stays inside ARCHIVES
  std::string section_file_path;
};

}  // namespace quorbel::run

#endif  // QUORBEL_RUN_RUN_STATE_H_
