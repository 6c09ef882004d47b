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

// The arguments in the robot's order, one a line, and what the exit codes
// tell the robot.
std::string UsageText() {
  return "usage: quorbel PLUGIN KEY LINES ROBOT_NAME ROBOT_ADDR REQ_NAME REQ_ADDR KIND TAG\n"
         "       quorbel --help | --version\n"
         "The robot starts quorbel from ROBOT/PLUGINS/PLUGIN/ with nine arguments:\n"
         "  1 PLUGIN      the plug-in folder's name below ROBOT/PLUGINS/\n"
         "  2 KEY         the request key in files.lst; KEY#3,6 asks for those sections\n"
         "  3 LINES       UU lines per section (400 when not a number)\n"
         "  4 ROBOT_NAME  the from name, '_' for each blank\n"
         "  5 ROBOT_ADDR  the robot's address, zone:net/node[.point]\n"
         "  6 REQ_NAME    the to name, '_' for each blank\n"
         "  7 REQ_ADDR    the requester's address, zone:net/node[.point]\n"
         "  8 KIND        N stored messages, P packets; any other sends nothing\n"
         "  9 TAG         the first character of every queue.dat line\n"
         "Exit status:\n"
         "  254  done: every section was written as a message and queued\n"
         "  255  wrong arguments, key not in the catalogue, or stopped\n"
         "    0  failed: no catalogue (Error! 1), the plug-in busy (Error! 2),\n"
         "       nothing extracted or the archiver's status 2 or more, a section\n"
         "       that could not be written or queued, or none of the sections a\n"
         "       KEY#LIST names\n"
         "See quorbel(1).\n";
}

constexpr OperatorOption kOperatorOptions[] = {
    {"--help", UsageText},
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
