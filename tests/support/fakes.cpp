#include "tests/support/fakes.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace quorbel::testing {

namespace {

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// A month outside 1 to 12 gets 31, which keeps the table index in range.
int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 31;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

// Carries from unit to unit, each quotient passing to the next: 28 February 2023 23:59:59.99 plus
// 1 gives 1 March 00:00:00.00. Days are stepped singly so that month lengths and leap years come
// out right. Zero or negative amounts change nothing.
platform::ClockStamp AddHundredths(platform::ClockStamp stamp, std::int64_t hundredths) {
  if (hundredths <= 0) return stamp;
  std::int64_t total = stamp.hundredths + hundredths;
  stamp.hundredths = static_cast<std::uint16_t>(total % 100);
  total = stamp.second + total / 100;
  stamp.second = static_cast<std::uint16_t>(total % 60);
  total = stamp.minute + total / 60;
  stamp.minute = static_cast<std::uint16_t>(total % 60);
  total = stamp.hour + total / 60;
  stamp.hour = static_cast<std::uint16_t>(total % 24);
  for (std::int64_t days = total / 24; days > 0; --days) {
    if (++stamp.day > DaysInMonth(stamp.year, stamp.month)) {
      stamp.day = 1;
      if (++stamp.month > 12) {
        stamp.month = 1;
        ++stamp.year;
      }
    }
  }
  return stamp;
}

// Goes through NowWithRemainder so that both ways of reading are counted and tick alike.
platform::ClockStamp FixedClock::Now() {
  std::int64_t micros_left = 0;
  return NowWithRemainder(&micros_left);
}

platform::ClockStamp FixedClock::NowWithRemainder(std::int64_t* micros_left) {
  ++readings_;
  *micros_left = platform::kMicrosPerHundredth;
  if (running_) {
    // Worked out from the start of the run, leaving stamp_ alone, so that parts of a hundredth add
    // up over several sleeps. After 25,000 microseconds the stamp is 2 hundredths on and 5,000
    // remain until the next.
    const std::int64_t elapsed = micros_ - running_since_;
    *micros_left = platform::kMicrosPerHundredth - elapsed % platform::kMicrosPerHundredth;
    return AddHundredths(stamp_, elapsed / platform::kMicrosPerHundredth);
  }
  platform::ClockStamp now = stamp_;
  // The reading returned is the one before the tick, so the first gives the stamp as set.
  if (ticking_) stamp_ = AddHundredths(stamp_, 1);
  return now;
}

// Returns without waiting. The hook runs after the time has moved, so a clock reading inside it
// includes this sleep when the clock is running.
void FixedClock::SleepMicros(std::int64_t micros) {
  ++sleeps_;
  if (micros > 0) micros_ += micros;
  if (on_sleep_) on_sleep_();
}

void FixedClock::Set(platform::ClockStamp stamp) {
  stamp_ = stamp;
  // Time already slept must not be added to the new stamp.
  running_since_ = micros_;
}

void FixedClock::set_running(bool running) {
  if (running_ && !running) {
    // Stopping folds the elapsed whole hundredths into stamp_, so the clock stands where it had
    // got to; a started part of a hundredth is dropped.
    stamp_ = AddHundredths(stamp_, (micros_ - running_since_) / platform::kMicrosPerHundredth);
  }
  running_ = running;
  running_since_ = micros_;
}

void RecordingConsole::SetCursorVisible(bool visible) {
  if (terminal_) frame += visible ? "<cursor on>" : "<cursor off>";
}

void RecordingConsole::MoveCursor(int column, int row) {
  if (terminal_) frame += "<at" + std::to_string(column) + "," + std::to_string(row) + ">";
}

void RecordingConsole::SetColour(int c) {
  // Kept even without a terminal, when nothing goes into the frame.
  colour = c;
  if (terminal_) frame += "<c" + std::to_string(c) + ">";
}

void RecordingConsole::Write(std::string_view text) {
  if (terminal_) frame += text;
}

void RecordingConsole::EndLine() {
  if (terminal_) frame += "<nl>";
}

void RecordingConsole::Flush() {
  // Flushing twice in a row adds no empty frame.
  if (frame.empty()) return;
  frames.push_back(frame);
  frame.clear();
}

std::string RecordingProcesses::Environment(std::string_view name) {
  return name == "PATH" ? path : std::string();
}

platform::CommandOutcome RecordingProcesses::RunCommandInterpreter(std::string_view command,
                                                                   std::string_view directory) {
  // Both lists grow together, so directories[i] belongs to commands[i].
  commands.push_back(std::string(command));
  directories.push_back(std::string(directory));
  return outcome;
}

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate =
        std::filesystem::temp_directory_path() /
        ("quorbel-test-" + std::to_string(random()) + "-" + std::to_string(counter.fetch_add(1)));
    // False means that the directory already exists, so another name is tried; other failures
    // throw.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Read-only directories left by a test must not keep their files.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Done before the iterator moves on, so a directory gets its permissions back before it is
    // entered.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Catches a failed open as well, since writing to an unopened stream leaves it in a failed
  // state.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream content;
  // An empty file sets the fail bit on content, which does no harm: str() still gives an empty
  // string.
  content << in.rdbuf();
  return content.str();
}

std::string Printable(std::string_view bytes) {
  std::string text;
  // Unsigned, so that 0xFF prints as \xFF and not as a sign-extended value. A backslash passes
  // unchanged, so the result cannot be turned back with certainty.
  for (unsigned char c : bytes) {
    if (c >= 32 && c < 127) {
      text += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      text += hex;
    }
  }
  return text;
}

// The standard fixes the output of mt19937, so a seed gives the same bytes on every platform; each
// byte is the low eight bits of one draw.
std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(random());
  return bytes;
}

}  // namespace quorbel::testing
