#include "run/run_log.h"

#include "run/header_template.h"
#include "run/macro_values.h"
#include "text/text_file.h"

namespace quorbel::run {
namespace {

// The byte 0xB3 is the box-drawing vertical line of the DOS code pages.
constexpr char kLogHead[] = "\xB3@@@@@@DATE\xB3@@@@TIME\xB3 @@@FNAME @@@LNAME ";
constexpr char kLogTail[] = " @@@FILE";

}  // namespace

void AppendRunLog(const RunArguments& args, const RunState& state, const platform::Host& host) {
  if (!state.log_enabled) return;
  MacroValues values = RunMacroValues(args, state, host.clock);
  text::ShortText line = ExpandMacros(kLogHead, values);
  line += args.requester_address;
  line += ExpandMacros(kLogTail, values);
  // A request for some sections, as it came: the operator sees what was
  // asked for.
  if (!state.section_request.empty()) {
    line += " ";
    line += state.section_request;
  }
  // A log that can be neither opened nor created, and a failed write or
  // sync, lose the line without notice: the run has been served either way.
  // The line reaches the disk before the run ends, and so does the log's
  // name when this line made the log.
  const std::string path = state.plugin_dir + "quorbel.log";
  const bool existed = host.fs.IsFile(path);
  if (text::AppendTextLine(host.fs, path, line, /*create=*/true) == text::AppendResult::kAppended &&
      text::SyncTextFile(host.fs, path) && !existed) {
    host.fs.SyncDirectory(state.plugin_dir);
  }
}

}  // namespace quorbel::run
