#ifndef QUORBEL_RUN_HEADER_TEMPLATE_H_
#define QUORBEL_RUN_HEADER_TEMPLATE_H_

#include <cstddef>
#include <string_view>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "text/short_text.h"
#include "text/text_file.h"

namespace quorbel::run {

// What the "@@@" macros put in. The texts must outlive the values.
struct MacroValues {
  std::string_view requester_name;  // "@@@FNAME", "@@@LNAME": its first two words
  std::string_view catalogue_key;   // "@@@SUBJ": its first word
  std::string_view source_path;     // "@@@FILE": its file name part
  std::string_view robot_name;      // "@@@ROBNAME": whole
  platform::Clock& clock;           // "@@@@@@DATE", "@@@@TIME": read for each token
};

// `line` with the look-alike bytes 0x8D and 0xE0 of the line itself turned
// into 'H' and 'p', then every macro token replaced by its value, scanning
// on from one position after the start of each value (so that a token a
// value brings in is replaced too); cut at 255 characters.
text::ShortText ExpandMacros(std::string_view line, const MacroValues& values);

// Whether a macro token begins at `position` of `text`.
bool IsMacroAt(std::string_view text, std::size_t position);

// Copies header.tpl of `plugin_dir` line by line into `out`, each line
// expanded and ended by CR LF. A template that cannot be opened gives no
// lines and is no error.
void WriteTemplateLines(platform::FileSystem& fs, std::string_view plugin_dir,
                        const MacroValues& values, text::BufferedWriter* out);

}  // namespace quorbel::run

#endif  // QUORBEL_RUN_HEADER_TEMPLATE_H_
