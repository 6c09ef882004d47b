// quorbel-robot: one pass of a FidoNet robot that serves file requests
// through plug-ins of the nine-argument protocol, such as quorbel.
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/program.h"
#include "robot/pass.h"
#include "robot/robot_config.h"
#include "robot/route.h"
#include "version.h"

namespace {

constexpr char kUsage[] =
    "usage: quorbel-robot [--dry-run] ROBOT_DIR\n"
    "       quorbel-robot --help | --version\n"
    "Answers the requests in the netmail area that ROBOT_DIR/robot.cfg names:\n"
    "starts the plug-in of each library asked for (ROBOT_DIR/PLUGINS/LIBRARY/),\n"
    "replies, routes ROBOT_DIR/queue.dat into the mailer's outbound and marks\n"
    "the requests received. One pass, then it ends.\n"
    "  --dry-run  tell what the pass would do; start, write and mark nothing\n"
    "Exit status: 0 every request answered, 1 some could not be (see the\n"
    "errors and ROBOT_DIR/robot.log), 2 a bad robot.cfg or command line.\n"
    "See quorbel-robot(1).\n";

// Shows the usage on stderr and hands back the exit code for a refused pass, so that main can end
// with a plain `return Usage()`. The same code answers a robot.cfg that does not load.
int Usage() {
  std::fputs(kUsage, stderr);
  return quorbel::robot::kPassRefused;
}

}  // namespace

int main(int argc, char** argv) {
  namespace platform = quorbel::platform;
  namespace robot = quorbel::robot;
  // Before anything is opened: a closed standard stream must not become a
  // file that a plug-in then writes its console into.
  platform::OpenClosedStandardStreams();
  robot::PassOptions options;
  std::string robot_dir;
  // Set by the first "--": from then on an argument is taken as the directory even when it begins
  // with '-', as in `quorbel-robot -- -area`.
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (!options_end && argument == "--") {
      options_end = true;
    } else if (!options_end && (argument == "--help" || argument == "-h")) {
      std::fputs(kUsage, stdout);
      // The flush brings out a write error that buffering would hide: when the text could not be
      // written, the exit status is not 0.
      return std::fflush(stdout) == 0 ? 0 : robot::kPassRefused;
    } else if (!options_end && argument == "--version") {
      std::printf("quorbel-robot %s\n", quorbel::kVersion);
      return std::fflush(stdout) == 0 ? 0 : robot::kPassRefused;
    } else if (!options_end && argument == "--dry-run") {
      options.dry_run = true;
    } else if (!options_end && argument.size() > 1 && argument[0] == '-') {
      // A lone "-" is one character long, so it does not come here but is taken as the directory's
      // name.
      return Usage();
    } else if (robot_dir.empty() && !argument.empty()) {
      robot_dir = std::string(argument);
    } else {
      // Reached by a second directory or by an empty argument; neither replaces a directory
      // already given.
      return Usage();
    }
  }
  if (robot_dir.empty()) return Usage();
  platform::InstallStopHandlers();
  // A summary nobody reads any more must not end a pass half way.
  platform::IgnoreBrokenPipes();

  platform::FileSystem& fs = platform::HostFileSystem();
  options.robot_dir = fs.AbsolutePath(robot_dir);
  // The file name is joined on below by plain concatenation, so the directory must end with a
  // separator: without it "/srv/robot" and "robot.cfg" would run together. `back()` needs a path
  // that is not empty.
  if (!platform::IsPathSeparator(options.robot_dir.back())) {
    options.robot_dir += platform::PathSeparator();
  }
  options.product = std::string("quorbel-robot ") + quorbel::kVersion;
  std::string config_path = options.robot_dir + std::string(robot::kConfigFileName);
  robot::RobotConfig config;
  robot::ConfigError error;
  if (!robot::LoadRobotConfig(fs, config_path, &config, &error)) {
    if (error.line == 0) {
      std::fprintf(stderr, "quorbel-robot: %s: %s\n", config_path.c_str(), error.text.c_str());
    } else {
      std::fprintf(stderr, "quorbel-robot: %s:%zu: %s\n", config_path.c_str(), error.line,
                   error.text.c_str());
    }
    return robot::kPassRefused;
  }

  platform::Host host{fs, platform::SystemClock(), platform::HostConsole(),
                      platform::HostProcesses()};
  // The pass gets its program starter and the routing function from here, as it gets the file
  // system, clock, console and processes through `host`.
  robot::PassServices services{platform::HostPrograms(), robot::RouteQueue};
  robot::PassReport report = robot::RunPass(options, config, host, services);
  for (const std::string& line : report.summary) std::printf("%s\n", line.c_str());
  // Flushed before the errors are written, so that the summary comes first where both streams end
  // in one place.
  std::fflush(stdout);
  for (const std::string& line : report.errors) {
    std::fprintf(stderr, "quorbel-robot: %s\n", line.c_str());
  }
  return report.exit_code;
}
