#ifndef QUORBEL_RUN_RUN_STATE_H_
#define QUORBEL_RUN_RUN_STATE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "fido/section_list.h"
#include "run/archiver_table.h"
#include "text/short_text.h"

namespace quorbel::run {

inline constexpr char kDefaultOriginText[] = "Quorbel v1.00 By Merrowin.";
inline constexpr std::int32_t kDefaultLinesPerSection = 400;

// The nine command-line arguments as the driver takes them in.
struct RunArguments {
  std::string plugin_name;      // 1, unchanged and whole
  text::ShortText request_key;  // 2, unchanged; of a request for some sections, its key
  std::int32_t lines_per_section = kDefaultLinesPerSection;  // 3, always >= 1
  text::ShortText robot_name;                                // 4, '_' as blanks
  text::ShortText own_address;                               // 5, unchanged
  text::ShortText requester_name;                            // 6, '_' as blanks
  text::ShortText requester_address;                         // 7, unchanged
  text::ShortText output_kind;                               // 8, upper case
  text::ShortText queue_tag;                                 // 9, first character only
};

// The catalogue entry of the request.
struct CatalogueEntry {
  text::ShortText key;           // upper case
  std::string file_name;         // a word of its line: the path below ARCHIVES
  text::ShortText archive_name;  // as written between '=' and ']'
};

// The one run-wide state record. Paths are held whole: a path cut short
// names some other file, which a run would then create, empty or remove.
struct RunState {
  std::string robot_dir;  // ends with a separator, or empty
  std::string plugin_dir;
  std::string hold_dir;
  std::string queue_path;  // the robot's queue.dat
  text::ShortText origin_text = kDefaultOriginText;
  text::ShortText packet_password;
  bool log_enabled = false;
  ArchiverTable archiver_table;
  CatalogueEntry catalogue_entry;
  text::ShortText section_number_text;
  std::string source_path;
  std::string archives_dir;         // with its separator; source_path lies below it
  bool source_in_archives = false;  // the catalogue's name stays inside ARCHIVES
  std::string section_file_path;
  // A request "KEY#LIST" whose whole text is no catalogue key: the request
  // as it came, and the sections LIST names, the only ones sent. Both
  // empty when the whole file is asked for.
  std::string section_request;
  std::vector<fido::SectionRange> requested_sections;
  std::uint32_t section_count = 0;  // once the source is open
  // Sections that the selected writer could not write, or whose queue line
  // could not be appended: the request was not served, whatever else was
  // sent.
  std::uint32_t unsent_sections = 0;
  bool queue_written = false;  // a line went into queue.dat, which is then synced
};

}  // namespace quorbel::run

#endif  // QUORBEL_RUN_RUN_STATE_H_
