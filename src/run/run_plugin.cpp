#include "run/run_plugin.h"

#include <algorithm>
#include <memory>

#include "fido/robot_tree.h"
#include "fido/section_list.h"
#include "platform/ascii.h"
#include "platform/path.h"
#include "run/catalogue.h"
#include "run/configuration.h"
#include "run/console_output.h"
#include "run/extraction.h"
#include "run/run_log.h"
#include "run/section_writer.h"
#include "run/status_line.h"
#include "text/numbers.h"
#include "text/text_file.h"
#include "text/word_helpers.h"

namespace quorbel::run {
namespace {

constexpr std::size_t kArgumentCount = 9;
constexpr int kLightGrey = 7;

// How long a run waits for another run of the same plug-in to end: far
// longer than any request takes, and short of for ever.
constexpr int kPluginLockWaitSeconds = 10 * 60;

// "Error! 2": another run held the plug-in folder for the whole wait.
constexpr std::uint8_t kErrorPluginBusy = 2;

// On the robot's command line any byte of 32 or less separates arguments,
// so none holds a control character (or DEL); one that does comes from
// elsewhere, and its CR, LF, ^A or ^Z would forge lines in messages and logs.
bool HoldsControlCharacter(const std::vector<std::string>& arguments) {
  return std::any_of(arguments.begin(), arguments.end(), [](const std::string& argument) {
    return platform::HoldsAsciiControl(argument);
  });
}

// "Error! " and the code, then the run ends with 0.
int FatalError(platform::Console& console, std::uint8_t code) {
  ExitStatus status = WriteConsoleLine(console, "Error! " + std::to_string(code));
  return status.ok() ? kExitFailed : status.exit_code();
}

// The colour the run leaves the console in.
void RestoreConsoleColour(platform::Console& console) {
  console.SetColour(kLightGrey);
  console.Flush();
}

}  // namespace

std::string DeriveRobotDir(std::string_view program_path) {
  int seen = 0;
  for (std::size_t i = program_path.size(); i > 0; --i) {
    if (platform::IsPathSeparator(program_path[i - 1]) && ++seen == 3) {
      return std::string(program_path.substr(0, i));
    }
  }
  return std::string();
}

std::int32_t ParseLinesPerSection(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (!text.empty() && text[0] == '$') {
    // Up to eight hexadecimal digits: a 32-bit pattern.
    text.remove_prefix(1);
    std::uint32_t pattern = 0;
    if (text.size() > 8 || !text::ParseWholeNumber(text, 16, &pattern)) {
      return kDefaultLinesPerSection;
    }
    if (negative) pattern = 0u - pattern;
    return static_cast<std::int32_t>(pattern);
  }
  std::uint64_t value = 0;
  if (!text::ParseWholeNumber(text, 10, &value) || value > 2147483648u) {
    return kDefaultLinesPerSection;
  }
  if (!negative && value > 2147483647u) return kDefaultLinesPerSection;
  return negative ? static_cast<std::int32_t>(0 - static_cast<std::int64_t>(value))
                  : static_cast<std::int32_t>(value);
}

void TakeArguments(const std::vector<std::string>& arguments, RunArguments* taken) {
  taken->plugin_name = arguments[0];
  taken->request_key = arguments[1];
  taken->lines_per_section = ParseLinesPerSection(text::ShortText(arguments[2]));
  // Zero would divide by zero and a negative count never fills a section.
  if (taken->lines_per_section < 1) taken->lines_per_section = kDefaultLinesPerSection;
  taken->robot_name = text::UnderscoresToBlanks(text::ShortText(arguments[3]));
  taken->own_address = arguments[4];
  taken->requester_name = text::UnderscoresToBlanks(text::ShortText(arguments[5]));
  taken->requester_address = arguments[6];
  taken->output_kind = text::UpperCase(text::ShortText(arguments[7]));
  taken->queue_tag = text::ShortText(arguments[8]);
  taken->queue_tag.Cut(1);
}

int RunPlugin(std::string_view program_path, const std::vector<std::string>& arguments,
              const platform::Host& host) {
  // Anything but nine arguments, or an argument the robot's command line
  // could not have given: nothing is read, written or shown.
  if (arguments.size() != kArgumentCount || HoldsControlCharacter(arguments)) return kExitRefused;

  RunArguments args;
  args.plugin_name = arguments[0];
  args.request_key = arguments[1];

  // The robot's folder from the program's own path, the plug-in's folder
  // below it from the plug-in's name; the other settings keep their
  // defaults until the configuration says otherwise.
  RunState state;
  state.robot_dir = DeriveRobotDir(program_path);
  state.plugin_dir =
      fido::TreeFolder(fido::TreeFolder(state.robot_dir, fido::kPluginsFolder), args.plugin_name);

  // Two runs of one plug-in share its section file and extracted file: the
  // second waits here until the first has ended, or a stop, or the bound.
  std::unique_ptr<platform::File> plugin_lock;
  switch (
      host.fs.LockDirectory(state.plugin_dir, kPluginLockWaitSeconds, host.clock, &plugin_lock)) {
    case platform::LockResult::kStopped:
      return StopRun(host.console).exit_code();
    case platform::LockResult::kTimedOut:
      return FatalError(host.console, kErrorPluginBusy);
    case platform::LockResult::kLocked:
    case platform::LockResult::kUnlockable:
      break;
  }

  // The archiver table and the configuration; both files are optional.
  ReadArchiverTable(host.fs, state.plugin_dir + "archives.ext", &state.archiver_table);
  ReadConfiguration(host.fs, state.plugin_dir + "quorbel.cfg", &state);

  // The catalogue decides whether the request is known: the whole key, or
  // of "KEY#LIST" whose whole text is no key, KEY for the listed sections.
  // The list is read from the whole argument, never from a text cut short.
  std::string_view list_key;
  std::vector<fido::SectionRange> sections;
  if (!fido::SplitSectionRequest(arguments[1], &list_key, &sections) ||
      list_key.size() > text::ShortText::kMaxLength) {
    list_key = {};
  }
  CatalogueResult found = FindCatalogueEntry(host.fs, state.plugin_dir + "files.lst",
                                             args.request_key, &state.catalogue_entry, list_key);
  if (found == CatalogueResult::kCannotOpen || found == CatalogueResult::kCannotRead) {
    return FatalError(host.console, 1);
  }
  ExitStatus status = WriteConsoleLine(host.console, state.catalogue_entry.key);
  if (status.ok()) status = WriteConsoleLine(host.console, text::UpperCase(args.request_key));
  if (!status.ok()) return status.exit_code();
  if (found == CatalogueResult::kNotFound) return kExitRefused;
  if (found == CatalogueResult::kFoundOther) {
    state.section_request = arguments[1];
    state.requested_sections = std::move(sections);
  }

  // The archiver extracts the file. One that ended with an error, or that a
  // signal ended, may have written part of the file: stopped with Ctrl-C
  // the run stops, otherwise it has failed. Nothing is sent, and the file
  // stays as it is: it may be the operator's own.
  ArchiverEntry archiver = FindArchiver(state.archiver_table, state.catalogue_entry.archive_name);
  ExtractionResult extracted =
      ExtractEntry(archiver, state.catalogue_entry, state.plugin_dir, host);
  if (extracted != ExtractionResult::kExtracted) {
    status = CheckStop(host.console);
    if (!status.ok()) return status.exit_code();
    if (extracted == ExtractionResult::kStopped) return StopRun(host.console).exit_code();
    return kExitFailed;
  }

  // The extracted file lies below ARCHIVES under the catalogue's name. The
  // remaining arguments are taken now that the catalogue knows the request:
  // they play no part before the encoding.
  state.archives_dir = ArchivesDir(state.plugin_dir);
  state.source_path = state.archives_dir + state.catalogue_entry.file_name;
  state.source_in_archives = !LeavesArchives(state.catalogue_entry.file_name);
  state.section_file_path = state.plugin_dir + std::string(fido::kSectionFileName);
  state.hold_dir = fido::TreeFolder(state.robot_dir, fido::kHoldFolder);
  state.queue_path = state.robot_dir + std::string(fido::kQueueFileName);
  TakeArguments(arguments, &args);
  // Every subject names the key alone, as the whole file's do, so that the
  // requester's sections old and new go together.
  if (!state.requested_sections.empty()) args.request_key = list_key;

  // Every full section is sent on the way.
  StatusLine status_line(host.console);
  // A stop ends a writer's wait for a serial, which other runs may hold up
  // for minutes; the next data line then ends the run.
  std::unique_ptr<fido::MessageWriter> writer =
      fido::MakeMessageWriter(args.output_kind, host.fs, host.clock, host.console);
  status = EncodeSections(args, &state, host, &status_line, writer.get());
  status_line.Finish();
  // The robot reads the queue after the exit: its lines reach the disk
  // before the run ends, with one sync for all of them, whatever the exit.
  const bool queue_synced = !state.queue_written || text::SyncTextFile(host.fs, state.queue_path);
  if (!status.ok()) return status.exit_code();

  // The console goes back to light grey before the clean-up, which may wait
  // for the log's lock, and once more as the run's last output. The work
  // files go; a catalogue name that leads out of ARCHIVES (the catalogue
  // itself, say) is sent but never deleted.
  RestoreConsoleColour(host.console);
  host.fs.Remove(state.section_file_path);
  if (state.source_in_archives) host.fs.Remove(state.source_path);
  // None of the sections asked for exists: nothing the requester wanted
  // could be sent.
  if (!state.requested_sections.empty() &&
      state.requested_sections.front().first > state.section_count) {
    return kExitFailed;
  }
  AppendRunLog(args, state, host);
  RestoreConsoleColour(host.console);
  // A queue that may not survive a power cut is no request served, and
  // neither is one of whose sections the selected writer could not write
  // or the queue could not take, though every other section went out and
  // stays queued.
  if (!queue_synced) return kExitFailed;
  return state.unsent_sections != 0 ? kExitFailed : kExitDone;
}

}  // namespace quorbel::run
