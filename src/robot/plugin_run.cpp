/*
 * Builds a plug-in's argument vector, runs a program with such a vector and turns the way it ended
 * into an outcome and a text for the log. The exit code alone tells served from not in the
 * library; console output is used only to explain a failure. Everything that does not set another
 * outcome stays at the default, kFailed.
 */
#include "robot/plugin_run.h"

#include "platform/ascii.h"
#include "robot/robot_config.h"

namespace quorbel::robot {
namespace {

std::string Underscored(std::string_view name) {
  std::string text(name);
  for (char& c : text) {
    if (c == ' ') c = '_';
  }
  return text;
}

// The last line the plug-in wrote, which says why it failed ("Error! 1").
std::string LastConsoleLine(std::string_view output) {
  // Trailing line ends go first: otherwise "Error! 1\r\n" would yield the empty text after its
  // last break.
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) {
    output.remove_suffix(1);
  }
  std::size_t start = output.find_last_of("\r\n");
  std::string line(output.substr(start == std::string_view::npos ? 0 : start + 1));
  for (char& c : line) {
    if (platform::IsAsciiControl(c)) c = '?';
  }
  return line.size() > 80 ? line.substr(0, 80) : line;
}

}  // namespace

// The plug-in reads these by position, so their order must not change. config.names must hold at
// least one name, since front() does not check.
std::vector<std::string> PluginArguments(const Library& library, std::string_view key,
                                         const RobotConfig& config, const Requester& requester) {
  return {library.program,
          library.name,
          std::string(key),
          std::to_string(config.lines),
          Underscored(config.names.front()),
          fido::AddressText(config.address, true),
          Underscored(requester.name),
          fido::AddressText(requester.address, true),
          std::string(1, config.kind),
          std::string(1, QueueTagLetter(config.flavour))};
}

PluginRun RunPlugin(platform::Programs& programs, const std::vector<std::string>& arguments,
                    const RobotConfig& config) {
  platform::ProgramCall call;
  call.arguments = arguments;
  // Widened before multiplying: 3600 seconds is 3,600,000,000 microseconds, more than a 32-bit int
  // holds.
  call.time_limit_micros = static_cast<std::int64_t>(config.plugin_seconds) * 1'000'000;
  platform::ProgramResult result = programs.Run(call);
  PluginRun run;
  std::string console = LastConsoleLine(result.output);
  switch (result.end) {
    case platform::ProgramEnd::kExited:
      run.exit_code = result.exit_code;
      // An exit code of 0 is a failure here too. Exit 1 after the line "Error! 1" gives the detail
      // "exit 1 (Error! 1)".
      run.outcome = result.exit_code == kPluginServed         ? PluginOutcome::kServed
                    : result.exit_code == kPluginNotInLibrary ? PluginOutcome::kNotInLibrary
                                                              : PluginOutcome::kFailed;
      run.detail = "exit " + std::to_string(result.exit_code);
      if (run.outcome == PluginOutcome::kFailed && !console.empty()) {
        run.detail += " (" + console + ")";
      }
      break;
    // No exit code exists here, so exit_code stays -1 and outcome stays kFailed, as for a time-out
    // or a kill.
    case platform::ProgramEnd::kNotStarted:
      run.detail = "could not be started: " + result.reason;
      break;
    case platform::ProgramEnd::kTimedOut:
      run.detail = "stopped after " + std::to_string(config.plugin_seconds) + " seconds";
      break;
    case platform::ProgramEnd::kStopped:
      run.outcome = PluginOutcome::kStopped;
      run.detail = "stopped with the robot";
      break;
    case platform::ProgramEnd::kKilled:
      run.detail = "killed by a signal";
      break;
  }
  return run;
}

}  // namespace quorbel::robot
