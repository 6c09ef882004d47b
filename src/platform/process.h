#ifndef QUORBEL_PLATFORM_PROCESS_H_
#define QUORBEL_PLATFORM_PROCESS_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace quorbel::platform {

// How the command interpreter run ended, and the exit status it ended with.
// What a status means is the caller's business: archivers, for one, end
// with 1 for a warning.
struct CommandOutcome {
  enum class End {
    kExited,      // it ended by itself, with `status`
    kNotStarted,  // it could not be started: nothing ran
    kStopped,     // it ended by SIGINT or SIGQUIT: the user stopped it
    kKilled,      // it ended by any other signal: its work is incomplete
  };

  End end = End::kExited;
  // Of kExited: the interpreter's exit status, which is that of the last
  // command it ran (POSIX sh: 0 to 255; cmd.exe: the 32-bit exit code).
  std::uint32_t status = 0;

  static CommandOutcome Exited(std::uint32_t status) { return {End::kExited, status}; }
  static CommandOutcome Ending(End end) { return {end, 0}; }
  friend bool operator==(const CommandOutcome&, const CommandOutcome&) = default;
};

// The environment and the command interpreter, behind one seam so that a
// run can be driven without starting programs.
class Processes {
 public:
  virtual ~Processes() = default;

  // The value of an environment variable; empty when unset.
  virtual std::string Environment(std::string_view name) = 0;

  // The directories programs are looked for in: PATH, or when it is unset
  // the system's default list (POSIX: confstr(_CS_PATH)), as execvp does.
  virtual std::string SearchPath() = 0;

  // Runs the host's command interpreter on `command` (POSIX: /bin/sh -c) with
  // `directory` as its current directory, and waits for it. The caller's own
  // current directory does not change. While it runs, SIGINT and SIGQUIT are
  // ignored here and take their default action in the child (unless they
  // were ignored when the program started), as system(3) does. A stop signal
  // that comes while it runs is passed on to it.
  virtual CommandOutcome RunCommandInterpreter(std::string_view command,
                                               std::string_view directory) = 0;
};

Processes& HostProcesses();

// Makes a write to a pipe whose reader has gone fail (EPIPE) instead of
// ending the process by SIGPIPE, so that a console nobody reads any more
// cannot end a run half way. The interpreter that RunCommandInterpreter
// starts later gets SIGPIPE's default action back (unless it was ignored
// when the program started), as every program expects. Nothing on Windows,
// which has no such signal.
void IgnoreBrokenPipes();

// A text that is to reach a program as one argument through the command
// interpreter: unchanged when it holds nothing the interpreter would take
// apart (POSIX sh: blanks, quotes, '$', '`', the backslash, ';', '&', '|',
// '<', '>', '(', ')', wildcards and the like; cmd.exe: blanks, '"', '^',
// '%', '&', '|', '<', '>', '(', ')'), otherwise quoted by its rules.
std::string QuoteForInterpreter(std::string_view text);

// How RunCommandInterpreter starts the interpreter, before the command text:
// "/bin/sh -c" on POSIX; on Windows COMSPEC (cmd.exe when unset) and "/C".
std::string InterpreterCall(Processes& processes);

}  // namespace quorbel::platform

#endif  // QUORBEL_PLATFORM_PROCESS_H_
