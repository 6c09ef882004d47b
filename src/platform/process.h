#ifndef QUORBEL_PLATFORM_PROCESS_H_
#define QUORBEL_PLATFORM_PROCESS_H_

#include <string>
#include <string_view>

namespace quorbel::platform {

// The environment and the command interpreter, behind one seam so that a
// run can be driven without starting programs.
class Processes {
 public:
  virtual ~Processes() = default;

  // The value of an environment variable; empty when unset.
  virtual std::string Environment(std::string_view name) = 0;

  // Runs the host's command interpreter on `command` (POSIX: /bin/sh -c) with
  // `directory` as its current directory, and waits for it. The caller's own
  // current directory does not change. While it runs, SIGINT and SIGQUIT are
  // ignored here and take their default action in the child, as system(3)
  // does. Nothing of the outcome is reported.
  virtual void RunCommandInterpreter(std::string_view command, std::string_view directory) = 0;
};

Processes& HostProcesses();

// How RunCommandInterpreter starts the interpreter, before the command text:
// "/bin/sh -c" on POSIX; on Windows COMSPEC (cmd.exe when unset) and "/C".
std::string InterpreterCall(Processes& processes);

}  // namespace quorbel::platform

#endif  // QUORBEL_PLATFORM_PROCESS_H_
