#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"

namespace quorbel::platform {
namespace {

volatile sig_atomic_t stop_requested = 0;

void OnStopSignal(int) {
  stop_requested = 1;
}

// The PC colour numbers as ANSI sequences. Light grey (7) is the terminal's
// own default, which is what it meant on the DOS console.
const char* ColourSequence(int colour) {
  static const char* const kSequences[16] = {"\x1b[30m", "\x1b[34m", "\x1b[32m", "\x1b[36m",
                                             "\x1b[31m", "\x1b[35m", "\x1b[33m", "\x1b[0m",
                                             "\x1b[90m", "\x1b[94m", "\x1b[92m", "\x1b[96m",
                                             "\x1b[91m", "\x1b[95m", "\x1b[93m", "\x1b[97m"};
  return kSequences[colour & 15];
}

constexpr std::int64_t kRepaintMicros = 50'000;

// Asked once per data line: the coarse clock (a few milliseconds fine) is
// enough to space repaints 50 ms apart and costs a quarter of the fine one.
std::int64_t RepaintClockMicros() {
#if QUORBEL_HAVE_MONOTONIC_COARSE
  timespec now;
  if (clock_gettime(CLOCK_MONOTONIC_COARSE, &now) == 0) {
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
  }
#endif
  return SystemClock().MonotonicMicros();
}

void WriteAll(const char* data, std::size_t n) {
  while (n > 0) {
    ssize_t put = write(STDOUT_FILENO, data, n);
    // A reader that does not read must not hold a stopped run.
    if (put < 0 && errno == EINTR && stop_requested == 0) continue;
    if (put <= 0) return;  // the console is gone: nothing to tell anyone
    data += put;
    n -= static_cast<std::size_t>(put);
  }
}

class PosixConsole : public Console {
 public:
  PosixConsole() : terminal_(isatty(STDOUT_FILENO) == 1) { frame_.reserve(256); }

  void WriteLine(std::string_view text) override {
    Flush();
    std::string line(text);
    line += '\n';
    WriteAll(line.data(), line.size());
  }

  bool ShowsStatus() override { return terminal_; }

  bool RepaintDue() override {
    return terminal_ && RepaintClockMicros() - last_repaint_ >= kRepaintMicros;
  }

  void SetCursorVisible(bool visible) override {
    if (terminal_) frame_ += visible ? "\x1b[?25h" : "\x1b[?25l";
  }

  void MoveCursor(int column, int row) override {
    if (!terminal_) return;
    char sequence[32];
    std::snprintf(sequence, sizeof sequence, "\x1b[%d;%dH", row, column);
    frame_ += sequence;
  }

  void SetColour(int colour) override {
    if (terminal_) frame_ += ColourSequence(colour);
  }

  void Write(std::string_view text) override {
    if (terminal_) frame_ += text;
  }

  void EndLine() override {
    if (terminal_) frame_ += "\r\n";
  }

  void Flush() override {
    if (frame_.empty()) return;
    WriteAll(frame_.data(), frame_.size());
    frame_.clear();
    last_repaint_ = RepaintClockMicros();
  }

  bool StopRequested() override { return stop_requested != 0; }

  void DiscardInput() override {
    if (isatty(STDIN_FILENO) == 1) tcflush(STDIN_FILENO, TCIFLUSH);
  }

 private:
  bool terminal_;
  std::string frame_;
  std::int64_t last_repaint_ = -kRepaintMicros;
};

}  // namespace

void OpenClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is the closed one. Without a null device
    // (a bare chroot) the root directory holds the place: reads and writes
    // on it fail, as on a closed stream.
    int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened < 0) opened = open("/", O_RDONLY | O_DIRECTORY);
    if (opened >= 0 && opened != fd) close(opened);
  }
}

void InstallStopHandlers() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // a blocked call returns EINTR instead of waiting on
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    // nohup, or a robot that ignores Ctrl-C for its children, chose so.
    if (sigaction(signal_number, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(signal_number, &action, nullptr);
  }
}

Console& HostConsole() {
  static PosixConsole console;
  return console;
}

}  // namespace quorbel::platform
