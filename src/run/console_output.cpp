/*
 * Checks for a pending stop before a console line is written, so that a stopped run shows ^C and
 * ends with 255 instead of writing the line.
 */
#include "run/console_output.h"

namespace quorbel::run {

ExitStatus CheckStop(platform::Console& console) {
  if (!console.StopRequested()) return ExitStatus::Ok();
  return StopRun(console);
}

ExitStatus StopRun(platform::Console& console) {
  console.DiscardInput();
  console.WriteLine("^C");
  return ExitStatus::Exit(kExitRefused);
}

ExitStatus WriteConsoleLine(platform::Console& console, std::string_view text) {
  ExitStatus status = CheckStop(console);
  if (status.ok()) console.WriteLine(text);
  return status;
}

}  // namespace quorbel::run
