#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/case_variants_posix.h"
#include "platform/path.h"
#include "platform/process.h"

extern char** environ;

namespace quorbel::platform {
namespace {

// Characters that sh takes as they are wherever they stand in a word.
bool PlainForShell(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '/':
    case '.':
    case '_':
    case '-':
    case '+':
    case ',':
    case ':':
    case '@':
    case '%':
      return true;
    default:
      return c >= 0x80;  // bytes of a national code page are letters to sh
  }
}

// SIGPIPE was made ignored by IgnoreBrokenPipes(): children get its
// default action back.
bool broken_pipes_ignored = false;

// Starts the interpreter argv[0] with `argv` in `directory` (the current
// one when empty), the signals of `defaults` back at their default action.
// -1 when it cannot be started, a directory it cannot enter included.
pid_t StartInterpreter(char* const argv[], const std::string& directory, const sigset_t& defaults) {
#if QUORBEL_HAVE_SPAWN_ADDCHDIR
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  pid_t child = -1;
  int failed = posix_spawn(&child, argv[0], &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return failed == 0 ? child : -1;
#else
  // posix_spawn cannot change the child's directory here: the child does it
  // itself between fork and exec, with async-signal-safe calls only.
  pid_t child = fork();
  if (child != 0) return child;
  struct sigaction initial {};
  initial.sa_handler = SIG_DFL;
  sigemptyset(&initial.sa_mask);
  for (int signal_number : {SIGINT, SIGQUIT, SIGPIPE}) {
    if (sigismember(&defaults, signal_number) == 1) sigaction(signal_number, &initial, nullptr);
  }
  if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(127);
  execve(argv[0], argv, environ);
  _exit(127);
#endif
}

class PosixProcesses : public Processes {
 public:
  std::string Environment(std::string_view name) override {
    const char* value = getenv(std::string(name).c_str());
    return value != nullptr ? value : "";
  }

  std::string SearchPath() override {
    const char* value = getenv("PATH");
    if (value != nullptr) return value;
    std::size_t size = confstr(_CS_PATH, nullptr, 0);
    if (size == 0) return "/bin:/usr/bin";
    std::string path(size, '\0');
    confstr(_CS_PATH, path.data(), size);
    path.resize(size - 1);
    return path;
  }

  CommandOutcome RunCommandInterpreter(std::string_view command,
                                       std::string_view directory) override {
    // The interpreter and chdir read a text only up to a NUL: a command cut
    // there runs something else, and a directory cut there is another one.
    if (command.find('\0') != command.npos || directory.find('\0') != directory.npos) {
      return CommandOutcome::Ending(CommandOutcome::End::kNotStarted);
    }
    struct sigaction ignore {
    }, old_int{}, old_quit{}, old_child{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGQUIT, &ignore, &old_quit);
    // With SIGCHLD ignored (a robot may start us so) the child is reaped by
    // itself and its exit status is lost; the archiver's status decides
    // whether its file is whole, so it is kept for the wait.
    struct sigaction default_child {};
    default_child.sa_handler = SIG_DFL;
    sigemptyset(&default_child.sa_mask);
    sigaction(SIGCHLD, &default_child, &old_child);

    // The child gets back what SIGINT and SIGQUIT were before; a caught
    // signal (SIGTERM, SIGHUP) takes its default action after exec by
    // itself, and an ignored one stays ignored, as the caller chose.
    sigset_t defaults;
    sigemptyset(&defaults);
    if (old_int.sa_handler != SIG_IGN) sigaddset(&defaults, SIGINT);
    if (old_quit.sa_handler != SIG_IGN) sigaddset(&defaults, SIGQUIT);
    if (broken_pipes_ignored) sigaddset(&defaults, SIGPIPE);

    std::string text(command);
    char shell[] = "/bin/sh";
    char dash_c[] = "-c";
    char* argv[] = {shell, dash_c, text.data(), nullptr};
    CommandOutcome outcome = CommandOutcome::Ending(CommandOutcome::End::kNotStarted);
    pid_t child = StartInterpreter(argv, ToHostPath(directory), defaults);
    if (child > 0) {
      int status = 0;
      int stops = 0;
      bool waited = true;
      while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
          waited = false;
          break;
        }
        // Only a stop signal interrupts the wait (SIGINT and SIGQUIT are
        // ignored meanwhile): the child is asked to end too, so that a
        // stopped run does not wait for an archiver that may never end, and
        // told so at the second.
        kill(child, ++stops == 1 ? SIGTERM : SIGKILL);
      }
      if (!waited) {
        // How it ended cannot be told: its work is taken as incomplete.
        outcome = CommandOutcome::Ending(CommandOutcome::End::kKilled);
      } else if (WIFSIGNALED(status)) {
        int signal_number = WTERMSIG(status);
        outcome = CommandOutcome::Ending(signal_number == SIGINT || signal_number == SIGQUIT
                                             ? CommandOutcome::End::kStopped
                                             : CommandOutcome::End::kKilled);
      } else {
        outcome = CommandOutcome::Exited(static_cast<std::uint32_t>(WEXITSTATUS(status)));
      }
    }

    sigaction(SIGCHLD, &old_child, nullptr);
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    // What the child wrote into directories is not what was read of them.
    ForgetDirectoryListings();
    return outcome;
  }
};

}  // namespace

std::string QuoteForInterpreter(std::string_view text) {
  if (std::all_of(text.begin(), text.end(), PlainForShell)) return std::string(text);
  // Inside single quotes sh takes every byte as it is but the quote itself,
  // which is closed, given escaped and opened again.
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string InterpreterCall(Processes&) {
  return "/bin/sh -c";
}

Processes& HostProcesses() {
  static PosixProcesses processes;
  return processes;
}

void IgnoreBrokenPipes() {
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // One ignored already was the caller's choice, and stays so for children.
  if (sigaction(SIGPIPE, &ignore, &old) == 0 && old.sa_handler != SIG_IGN) {
    broken_pipes_ignored = true;
  }
}

}  // namespace quorbel::platform
