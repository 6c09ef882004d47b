#ifndef QUORBEL_PLATFORM_PROGRAM_H_
#define QUORBEL_PLATFORM_PROGRAM_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quorbel::platform {

// A program to start: the path of its file, which is also its argv[0], and
// its arguments, each passed as one argument whatever bytes it holds (no
// command interpreter takes them apart and nothing is looked up on PATH).
struct ProgramCall {
  std::vector<std::string> arguments;  // arguments[0]: the program's path
  // How long it may run; 0 for no bound.
  std::int64_t time_limit_micros = 0;
  // How long it may take to end once it was asked to stop, before it is
  // killed.
  std::int64_t grace_micros = 5'000'000;
};

// How a started program ended.
enum class ProgramEnd {
  kExited,      // by itself: exit_code holds its status
  kNotStarted,  // it could not be started; reason says why
  kTimedOut,    // it ran past its bound and was stopped
  kStopped,     // a stop signal came to this program; it was passed on
  kKilled,      // it ended by a signal that nothing here sent (POSIX)
};

struct ProgramResult {
  ProgramEnd end = ProgramEnd::kNotStarted;
  int exit_code = -1;  // with kExited
  // The first kMaxOutput bytes the program wrote to its standard output;
  // the rest is read and dropped, so that it never waits for a reader.
  std::string output;
  std::string reason;  // with kNotStarted: in the system's words
};

// Starts programs and waits for them, behind one seam so that the robot can
// be driven with stand-ins.
class Programs {
 public:
  static constexpr std::size_t kMaxOutput = 4096;

  virtual ~Programs() = default;

  // Starts the program and waits for it to end. Its standard input is the
  // null device and its standard error this program's; its standard output
  // is read into the result. It runs in a process group of its own (POSIX;
  // a job where Windows allows it), so that what it starts in turn ends with
  // it. Past the time bound, or when a stop signal comes to this program
  // (Console::StopRequested), it is asked to stop (SIGTERM to its group;
  // Ctrl-Break on Windows) and, its grace time later, killed (SIGKILL;
  // TerminateJobObject or TerminateProcess); the wait ends once it has
  // ended.
  virtual ProgramResult Run(const ProgramCall& call) = 0;
};

// The host's programs.
Programs& HostPrograms();

}  // namespace quorbel::platform

#endif  // QUORBEL_PLATFORM_PROGRAM_H_
