#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/path.h"
#include "platform/process.h"

extern char** environ;

namespace quorbel::platform {
namespace {

class PosixProcesses : public Processes {
 public:
  std::string Environment(std::string_view name) override {
    const char* value = getenv(std::string(name).c_str());
    return value != nullptr ? value : "";
  }

  void RunCommandInterpreter(std::string_view command, std::string_view directory) override {
    // The interpreter and chdir read a text only up to a NUL: a command cut
    // there runs something else, and a directory cut there is another one.
    if (command.find('\0') != command.npos || directory.find('\0') != directory.npos) return;
    struct sigaction ignore {
    }, old_int{}, old_quit{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGQUIT, &ignore, &old_quit);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGHUP);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string host_directory = ToHostPath(directory);
    if (!host_directory.empty()) {
      posix_spawn_file_actions_addchdir_np(&actions, host_directory.c_str());
    }

    std::string text(command);
    char shell[] = "/bin/sh";
    char dash_c[] = "-c";
    char* argv[] = {shell, dash_c, text.data(), nullptr};
    pid_t child = -1;
    if (posix_spawn(&child, shell, &actions, &attributes, argv, environ) == 0) {
      int status = 0;
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);

    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
  }
};

}  // namespace

Processes& HostProcesses() {
  static PosixProcesses processes;
  return processes;
}

std::string InterpreterCall(Processes&) {
  return "/bin/sh -c";
}

}  // namespace quorbel::platform
