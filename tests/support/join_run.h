#ifndef QUORBEL_TESTS_SUPPORT_JOIN_RUN_H_
#define QUORBEL_TESTS_SUPPORT_JOIN_RUN_H_

#include <filesystem>
#include <string>
#include <vector>

namespace quorbel::testing {

// The path of the built quorbel-join.
std::string JoinBinary();

struct JoinResult {
  int exit_code = -1;
  std::string report;              // standard output
  std::string errors;              // standard error
  std::vector<std::string> lines;  // the report's lines
  long peak_kib = 0;               // peak resident memory, when measured
};

struct JoinRunOptions {
  std::filesystem::path cwd;    // empty: the current directory
  std::filesystem::path input;  // standard input; empty: /dev/null
  bool terminal = false;        // standard output on a pseudo-terminal
  bool measure_memory = false;  // run under GNU time for peak_kib
  // A shell command run first, in a mount namespace of the run's own (for
  // a host without /proc: "umount -l /proc"); empty: none.
  std::string in_own_mounts;
  int timeout_seconds = 120;
  // Run as an ordinary user, so that file modes bind: when the tests run
  // as root, `cwd` (which must be given) is handed to uid 65534 with
  // everything in it, modes kept, and the run starts as that user
  // (setpriv); otherwise it is started as it is.
  bool unprivileged = false;
};

inline JoinRunOptions InFolder(const std::filesystem::path& cwd) {
  JoinRunOptions options;
  options.cwd = cwd;
  return options;
}

// Runs quorbel-join with the arguments under a watchdog: a hang fails the
// test instead of stopping it.
JoinResult RunJoin(const std::vector<std::string>& arguments, const JoinRunOptions& options = {});

}  // namespace quorbel::testing

#endif  // QUORBEL_TESTS_SUPPORT_JOIN_RUN_H_
