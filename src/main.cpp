#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/fault.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/process.h"
#include "run/run_plugin.h"
#include "version.h"

namespace {

// What the operator may ask of the program instead of a request: a single
// argument naming one of these. Any other argument count, and any other
// single argument, is the robot's business and refused silently.
struct OperatorOption {
  std::string_view name;
  std::string (*text)();
};

std::string VersionText() {
  return std::string("quorbel ") + quorbel::kVersion + "\n";
}

constexpr OperatorOption kOperatorOptions[] = {
    {"--version", VersionText},
};

// The option's text on standard output; 0 when all of it got there.
int ShowOperatorOption(const OperatorOption& option) {
  std::string text = option.text();
  bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  return written && std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened: a closed standard stream must not become the
  // archive or the extracted file, which the archiver would then write into.
  quorbel::platform::OpenClosedStandardStreams();
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (arguments.size() == 1) {
    for (const OperatorOption& option : kOperatorOptions) {
      if (arguments[0] == option.name) return ShowOperatorOption(option);
    }
  }
  quorbel::platform::InstallFaultReport();
  quorbel::platform::InstallStopHandlers();
  // A console write that fails is no failure of the run.
  quorbel::platform::IgnoreBrokenPipes();
  quorbel::platform::Host host{quorbel::platform::HostFileSystem(),
                               quorbel::platform::SystemClock(), quorbel::platform::HostConsole(),
                               quorbel::platform::HostProcesses()};
  std::string program = quorbel::platform::ProgramPath(argc > 0 ? argv[0] : nullptr);
  return quorbel::run::RunPlugin(program, arguments, host);
}
