/*
 * Runs the join program once through a shell and hands back its exit code and output. RunJoin
 * builds the command from the inside out: the quoted program and arguments are wrapped, as the
 * options ask, in the memory measurement, the change of user and the mount namespace, then in the
 * timeout and perhaps a pseudo-terminal. The streams and the exit status pass through files in a
 * temporary directory, read once the shell has returned.
 */
#include "tests/support/join_run.h"

#include <cstdlib>
#include <stdexcept>

#include "tests/support/fakes.h"
#include "tests/support/robot.h"

namespace quorbel::testing {

std::string JoinBinary() {
  return QUORBEL_JOIN_BINARY;
}

JoinResult RunJoin(const std::vector<std::string>& arguments, const JoinRunOptions& options) {
  TempDir work;
  auto out = work.path() / "out", err = work.path() / "err", rc = work.path() / "rc";
  auto rss = work.path() / "rss";
  std::string invocation = ShellQuote(JoinBinary());
  for (const std::string& argument : arguments) invocation += " " + ShellQuote(argument);
  if (options.measure_memory) {
    invocation = "/usr/bin/time -f %M -o " + ShellQuote(rss.string()) + " " + invocation;
  }
  if (options.unprivileged) {
    // The recursive chown below takes this folder, so an empty path is refused before the command
    // is built.
    if (options.cwd.empty()) throw std::invalid_argument("an unprivileged run needs its folder");
    invocation =
        "bash -c " + ShellQuote("if [ \"$(id -u)\" = 0 ]; then chown -R 65534:65534 " +
                                ShellQuote(options.cwd.string()) +
                                " && exec setpriv --reuid=65534 --regid=65534 --clear-groups " +
                                invocation + "; else exec " + invocation + "; fi");
  }
  if (!options.in_own_mounts.empty()) {
    invocation = "unshare --mount --propagation private bash -c " +
                 ShellQuote(options.in_own_mounts + " && " + invocation);
  }
  // Outside the layers above, so their set-up counts against the limit too; -k 5 sends KILL if the
  // run is still there five seconds after the first signal.
  invocation = "timeout -k 5 " + std::to_string(options.timeout_seconds) + " " + invocation;
  if (options.terminal) invocation = "script -qefc " + ShellQuote(invocation) + " /dev/null";
  std::string command;
  if (!options.cwd.empty()) command = "cd " + ShellQuote(options.cwd.string()) + " && ";
  std::string input = options.input.empty() ? "/dev/null" : options.input.string();
  // The braces let echo record the status of the invocation itself in rc; the value std::system
  // returns is only checked for a shell that did not start.
  command += "{ " + invocation + " < " + ShellQuote(input) + " > " + ShellQuote(out.string()) +
             " 2> " + ShellQuote(err.string()) + "; echo $? > " + ShellQuote(rc.string()) + "; }";
  if (std::system(command.c_str()) == -1) throw std::runtime_error("cannot start a shell");
  JoinResult result;
  result.exit_code = std::stoi(ReadFile(rc));
  result.report = ReadFile(out);
  result.errors = ReadFile(err);
  // A final LF adds no empty line, and a last line without one still counts: "a\nb" and "a\nb\n"
  // both give a, b.
  for (std::size_t start = 0; start < result.report.size();) {
    std::size_t end = result.report.find('\n', start);
    if (end == std::string::npos) end = result.report.size();
    result.lines.push_back(result.report.substr(start, end - start));
    start = end + 1;
  }
  if (options.measure_memory && std::filesystem::exists(rss)) {
    std::string figures = ReadFile(rss);
    // Takes the last number in the file, because GNU time writes a line about a non-zero exit
    // status, itself with a number, ahead of the figure.
    std::size_t last = figures.find_last_of("0123456789");
    std::size_t first = figures.find_last_not_of("0123456789", last);
    if (last != std::string::npos) {
      result.peak_kib = std::stol(figures.substr(first == std::string::npos ? 0 : first + 1));
    }
  }
  return result;
}

}  // namespace quorbel::testing
