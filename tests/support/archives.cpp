/*
 * Builds archives for the tests by running shell commands over files in a scratch folder, and
 * keeps what the latest batch printed so that a failure can be explained.
 */
#include "tests/support/archives.h"

#include <cstdlib>

#include "tests/support/robot.h"

namespace quorbel::testing {

ArchiveWorkshop::ArchiveWorkshop() {
  std::filesystem::create_directories(src());
  std::filesystem::create_directories(out());
  std::filesystem::create_directories(dir_.path() / "bin");
  std::filesystem::create_symlink("/usr/bin/lhasa", dir_.path() / "bin" / "lha");
}

bool ArchiveWorkshop::Make(const std::string& commands) {
  // The parentheses gather the cd and the commands into one subshell, so the redirection catches
  // their output together.
  std::string line = "( cd " + ShellQuote(src().string()) + " && " + commands + " ) > " +
                     ShellQuote((dir_.path() / "make.log").string()) + " 2>&1";
  return std::system(line.c_str()) == 0;
}

std::string ArchiveWorkshop::log() const {
  std::filesystem::path log = dir_.path() / "make.log";
  return std::filesystem::exists(log) ? ReadFile(log) : "";
}

std::string ArchiveWorkshop::path_env() const {
  return (dir_.path() / "bin").string() + ":/usr/bin:/bin";
}

}  // namespace quorbel::testing
