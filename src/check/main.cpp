// quorbel-check: tells an operator how a run reads a plug-in folder.
#include <cstdio>
#include <string>
#include <string_view>

#include "check/plugin_check.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "version.h"

namespace {

// Serves both as the answer to --help, on stdout, and as the error text for a bad command line, on
// stderr with status 2.
constexpr char kUsage[] =
    "usage: quorbel-check [--extract] [--key KEY] PLUGIN_DIR\n"
    "       quorbel-check --help | --version\n"
    "Tells how a run of quorbel reads the plug-in folder PLUGIN_DIR; --extract\n"
    "also runs each archiver into a temporary folder, --key KEY checks one entry.\n"
    "Exit status: 0 no warnings, 1 warnings, 2 the folder cannot be read.\n";

}  // namespace

// Arguments are taken from left to right, and --help, --version or the first bad one returns at
// once, before the folder is touched.
int main(int argc, char** argv) {
  // The archiver that --extract runs must not write into a file of ours.
  quorbel::platform::OpenClosedStandardStreams();
  quorbel::check::CheckOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument == "--extract") {
      options.extract = true;
    } else if (argument == "--key" && i + 1 < argc) {
      // The next argument is consumed whatever it holds, so "--key --extract" looks for a key
      // named --extract; a --key in last place falls through to the usage error.
      options.key = argv[++i];
    } else if (argument == "--version") {
      std::printf("quorbel-check %s\n", quorbel::kVersion);
      // Output may still sit in the buffer after printf, so the flush is what shows a failed
      // write.
      return std::fflush(stdout) == 0 ? 0 : quorbel::check::kCheckUnreadable;
    } else if (argument == "--help" || argument == "-h") {
      std::fputs(kUsage, stdout);
      return std::fflush(stdout) == 0 ? 0 : quorbel::check::kCheckUnreadable;
    } else if (!argument.empty() && argument[0] == '-') {
      std::fputs(kUsage, stderr);
      return quorbel::check::kCheckUnreadable;
    } else if (options.plugin_dir.empty()) {
      // An empty argument lands here too and leaves the folder unset, so a later one can still
      // name it.
      options.plugin_dir = argument;
    } else {
      std::fputs(kUsage, stderr);
      return quorbel::check::kCheckUnreadable;
    }
  }
  if (options.plugin_dir.empty()) {
    std::fputs(kUsage, stderr);
    return quorbel::check::kCheckUnreadable;
  }
  quorbel::platform::Host host{quorbel::platform::HostFileSystem(),
                               quorbel::platform::SystemClock(), quorbel::platform::HostConsole(),
                               quorbel::platform::HostProcesses()};
  std::string report;
  int code = quorbel::check::CheckPluginFolder(options, host, &report);
  // The text comes out only once the whole check is done, and includes the message for an
  // unreadable folder.
  std::fwrite(report.data(), 1, report.size(), stdout);
  return code;
}
