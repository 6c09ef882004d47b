#include "run/console_output.h"

namespace quorbel::run {

Status CheckStop(platform::Console& console) {
  if (!console.StopRequested()) return Status::Ok();
  return StopRun(console);
}

Status StopRun(platform::Console& console) {
  console.DiscardInput();
  console.WriteLine("^C");
  return Status::Exit(kExitRefused);
}

Status WriteConsoleLine(platform::Console& console, std::string_view text) {
  Status status = CheckStop(console);
  if (status.ok()) console.WriteLine(text);
  return status;
}

}  // namespace quorbel::run
