#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/fault.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/process.h"
#include "run/run_plugin.h"

int main(int argc, char** argv) {
  // Before anything is opened: a closed standard stream must not become the
  // archive or the extracted file, which the archiver would then write into.
  quorbel::platform::OpenClosedStandardStreams();
  quorbel::platform::InstallFaultReport();
  quorbel::platform::InstallStopHandlers();
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  quorbel::run::Host host{quorbel::platform::HostFileSystem(), quorbel::platform::SystemClock(),
                          quorbel::platform::HostConsole(), quorbel::platform::HostProcesses()};
  std::string program = quorbel::platform::ProgramPath(argc > 0 ? argv[0] : nullptr);
  return quorbel::run::RunPlugin(program, arguments, host);
}
