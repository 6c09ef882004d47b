#ifndef QUORBEL_TESTS_SUPPORT_FAKES_H_
#define QUORBEL_TESTS_SUPPORT_FAKES_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/stop_signal.h"

namespace quorbel::testing {

// A clock that stands still unless a test moves it; optionally it steps one
// hundredth with every reading, or runs with its elapsed time. Its elapsed
// time is its own: a sleep adds to it at once, without waiting, so that a
// wait of a second or a minute costs a test nothing.
class FixedClock : public platform::Clock {
 public:
  explicit FixedClock(platform::ClockStamp stamp = {2024, 3, 7, 9, 5, 0, 0}) : stamp_(stamp) {}
  platform::ClockStamp Now() override;
  platform::ClockStamp NowWithRemainder(std::int64_t* micros_left) override;
  std::int64_t MonotonicMicros() override { return micros_; }
  void SleepMicros(std::int64_t micros) override;

  // The reading from now on (while running: the reading at this moment).
  void Set(platform::ClockStamp stamp);
  void set_ticking(bool ticking) { ticking_ = ticking; }
  // While running, the reading moves on with the elapsed time, as a real
  // clock does: a sleep of a hundredth shows the next hundredth.
  void set_running(bool running);
  // Called after every sleep (a lock let go of, a stop asked for).
  void set_on_sleep(std::function<void()> on_sleep) { on_sleep_ = std::move(on_sleep); }
  int readings() const { return readings_; }
  int sleeps() const { return sleeps_; }

 private:
  platform::ClockStamp stamp_;
  bool ticking_ = false;
  bool running_ = false;
  std::int64_t micros_ = 0;
  std::int64_t running_since_ = 0;  // micros_ when stamp_ was the reading
  int readings_ = 0;
  int sleeps_ = 0;
  std::function<void()> on_sleep_;
};

// A stop that a test gives at will.
class StopFlag : public platform::StopSignal {
 public:
  bool StopRequested() override { return stopped; }

  bool stopped = false;
};

// The reading `hundredths` later (not less than 0), carried through the
// seconds, minutes, hours, days, months and years of the calendar.
platform::ClockStamp AddHundredths(platform::ClockStamp stamp, std::int64_t hundredths);

// A console that records what it is asked to do, as text: console lines as
// "line:TEXT", the status primitives as short tokens.
class RecordingConsole : public platform::Console {
 public:
  explicit RecordingConsole(bool terminal = false) : terminal_(terminal) {}

  void WriteLine(std::string_view text) override { lines.push_back(std::string(text)); }
  bool ShowsStatus() override { return terminal_; }
  bool RepaintDue() override { return terminal_ && repaint_due; }
  void SetCursorVisible(bool visible) override;
  void MoveCursor(int column, int row) override;
  void SetColour(int colour) override;
  void Write(std::string_view text) override;
  void EndLine() override;
  void Flush() override;
  bool StopRequested() override { return stop_requested; }
  void DiscardInput() override { ++discards; }

  std::vector<std::string> lines;   // console lines, in order
  std::vector<std::string> frames;  // flushed status frames
  std::string frame;                // primitives since the last flush
  int colour = 7;
  bool repaint_due = true;
  bool stop_requested = false;
  int discards = 0;

 private:
  bool terminal_;
};

// Processes that record the interpreter calls instead of starting anything.
class RecordingProcesses : public platform::Processes {
 public:
  std::string Environment(std::string_view name) override;
  std::string SearchPath() override { return path; }
  platform::CommandOutcome RunCommandInterpreter(std::string_view command,
                                                 std::string_view directory) override;

  std::string path;                                                        // the PATH it reports
  platform::CommandOutcome outcome = platform::CommandOutcome::Exited(0);  // what every run gives
  std::vector<std::string> commands;
  std::vector<std::string> directories;
};

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path as text with a trailing separator, as the program builds dirs.
  std::string dir() const { return path_.string() + "/"; }

 private:
  std::filesystem::path path_;
};

void WriteFile(const std::filesystem::path& path, std::string_view content);

// Bytes as readable text for a failure message: printable ASCII as it is,
// every other byte as \xHH.
std::string Printable(std::string_view bytes);

// `size` bytes from a generator seeded with `seed`: the same every run.
std::string RandomBytes(std::size_t size, unsigned seed);
std::string ReadFile(const std::filesystem::path& path);

}  // namespace quorbel::testing

#endif  // QUORBEL_TESTS_SUPPORT_FAKES_H_
