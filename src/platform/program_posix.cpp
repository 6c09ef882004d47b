#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/path.h"
#include "platform/program.h"
#include "platform/program_ending.h"

extern char** environ;

namespace quorbel::platform {
namespace {

// How often the wait looks at the clock and the stop flag while the program
// runs and writes nothing.
constexpr std::int64_t kWaitSliceMicros = 100'000;

// The program ignores SIGPIPE for itself once it runs (a summary written to
// a closed pipe must not end a pass), and a child must not inherit that:
// it gets the default back, unless SIGPIPE was ignored already when this
// program started, which was its caller's choice. Read before main().
const bool pipe_ignored_at_start = [] {
  struct sigaction old {};
  return sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
}();

// Reads what the pipe holds now; false once it is at its end or broken.
bool ReadAvailable(int fd, std::string* output) {
  char buffer[4096];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      KeepOutput(buffer, static_cast<std::size_t>(got), output);
      continue;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
    return false;
  }
}

class PosixPrograms : public Programs {
 public:
  PosixPrograms(StopSignal& stop, Clock& clock) : stop_(stop), clock_(clock) {}

  ProgramResult Run(const ProgramCall& call) override {
    ProgramResult result;
    result.reason = UnstartableCall(call);
    if (!result.reason.empty()) return result;
    std::vector<std::string> texts = call.arguments;
    texts[0] = ToHostPath(texts[0]);
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0) {
      result.reason = strerror(errno);
      return result;
    }
    for (int fd : out) fcntl(fd, F_SETFD, FD_CLOEXEC);
    fcntl(out[0], F_SETFL, fcntl(out[0], F_GETFL) | O_NONBLOCK);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigemptyset(&none);
    if (!pipe_ignored_at_start) sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    // A group of its own: a stop or a time-out reaches what it started (an
    // archiver) as well, and a Ctrl-C at the terminal reaches only this
    // program, which passes it on.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    pid_t child = -1;
    int failed = posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(out[1]);
    if (failed != 0) {
      close(out[0]);
      result.reason = strerror(failed);
      return result;
    }
    Wait(child, out[0], call, &result);
    return result;
  }

 private:
  void Wait(pid_t child, int output_fd, const ProgramCall& call, ProgramResult* result) {
    ProgramEnding ending(call, clock_.MonotonicMicros());
    std::int64_t idle_sleep = 1'000;
    int status = 0;
    for (;;) {
      pid_t done = waitpid(child, &status, WNOHANG);
      if (done == child) break;
      if (done < 0 && errno != EINTR) {
        // Not ours to wait for any more: nothing more can be told of it.
        result->end = ProgramEnd::kKilled;
        if (output_fd >= 0) close(output_fd);
        return;
      }
      std::int64_t now = clock_.MonotonicMicros();
      switch (ending.Look(stop_, now, result)) {
        case ProgramEnding::Step::kWait:
          break;
        case ProgramEnding::Step::kAsk:
          kill(-child, SIGTERM);
          break;
        case ProgramEnding::Step::kKill:
          kill(-child, SIGKILL);
          break;
      }
      std::int64_t slice = std::min(kWaitSliceMicros, ending.MicrosToNextStep(now));
      if (slice < 1'000) slice = 1'000;
      if (output_fd >= 0) {
        // The pipe wakes the wait when the program writes or ends.
        pollfd watched{output_fd, POLLIN, 0};
        if (poll(&watched, 1, static_cast<int>(slice / 1'000)) > 0 &&
            !ReadAvailable(output_fd, &result->output)) {
          close(output_fd);
          output_fd = -1;
        }
      } else {
        // Its output has ended: it is ending, or something it started
        // holds the pipe no more.
        clock_.SleepMicros(idle_sleep < slice ? idle_sleep : slice);
        if (idle_sleep < kWaitSliceMicros) idle_sleep *= 2;
      }
    }
    if (output_fd >= 0) {
      ReadAvailable(output_fd, &result->output);
      close(output_fd);
    }
    // What it started and left behind goes with it once it was stopped.
    if (ending.ended_by_us()) kill(-child, SIGKILL);
    if (WIFEXITED(status)) {
      result->exit_code = WEXITSTATUS(status);
      if (!ending.ended_by_us()) result->end = ProgramEnd::kExited;
    } else if (!ending.ended_by_us()) {
      result->end = ProgramEnd::kKilled;
    }
  }

  StopSignal& stop_;
  Clock& clock_;
};

}  // namespace

Programs& HostPrograms() {
  static PosixPrograms programs(HostConsole(), SystemClock());
  return programs;
}

}  // namespace quorbel::platform
