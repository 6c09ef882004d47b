/*
 * Starts real shell scripts through HostPrograms() and checks how they ended, what was kept of
 * their output and what became of the processes they started. Script() writes a program into a
 * TempDir, RunFor() turns arguments and times into a ProgramCall, and Ended() watches a process
 * that is not this one's child. Scripts report back through standard output, or through a file
 * when a process id is wanted.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/program.h"
#include "tests/support/fakes.h"

namespace quorbel::platform {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// A shell script in the temporary directory, made executable.
std::string Script(const TempDir& dir, const std::string& name, const std::string& body) {
  std::string path = dir.dir() + name;
  WriteFile(path, "#!/bin/sh\n" + body + "\n");
  // Run() starts the file itself, so it needs the execute bit; the #! line then brings in sh.
  chmod(path.c_str(), 0755);
  return path;
}

// Whether the process has ended: it is gone, or dead and only waiting to
// be reaped by whoever took it over. A process killed a moment ago may
// take that moment to end.
bool Ended(pid_t pid) {
  // A thousand looks 10 ms apart: about ten seconds before it gives up.
  for (int i = 0; i < 1000; ++i) {
    // Signal 0 sends nothing; the call only tells whether the process can still be signalled.
    if (kill(pid, 0) != 0) return true;
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The name in parentheses may itself hold blanks or parentheses, so the state letter is sought
    // after the last one: in "812 (sleep) Z 1" it stands two past it.
    std::size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') {
      return true;
    }
    usleep(10'000);
  }
  return false;
}

ProgramResult RunFor(std::vector<std::string> arguments, std::int64_t limit_micros = 0,
                     std::int64_t grace_micros = 5'000'000) {
  ProgramCall call;
  call.arguments = std::move(arguments);
  call.time_limit_micros = limit_micros;
  call.grace_micros = grace_micros;
  return HostPrograms().Run(call);
}

TEST(ProgramPosixTest, ExitStatusAndOutput) {
  TempDir dir;
  static const struct {
    const char* body;
    int exit_code;
    const char* output;
  } kCases[] = {
      {"echo faq; echo FAQ; exit 254", 254, "faq\nFAQ\n"},
      {"exit 255", 255, ""},
      {"echo 'Error! 1'; exit 0", 0, "Error! 1\n"},
      // Standard input is the null device: a program that reads it ends.
      {"cat; exit 3", 3, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.body);
    ProgramResult result = RunFor({Script(dir, "plugin", c.body)});
    EXPECT_EQ(result.end, ProgramEnd::kExited);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.output, c.output);
  }
}

TEST(ProgramPosixTest, EachArgumentArrivesWholeAndArgv0IsThePath) {
  TempDir dir;
  // printf repeats its format for each argument, so each one ends in '|' and an empty one shows as
  // a '|' with nothing before it.
  std::string program = Script(dir, "show", "printf '%s|' \"$0\" \"$@\"");
  const std::vector<std::string> arguments = {
      program,       "LIB", "faq#2-4,7", "400",  "Night Owl", "$(touch pwned)",
      "it's \"so\"", "*",   "",          "a\nb", "x;y&z|w"};
  ProgramResult result = RunFor(arguments);
  ASSERT_EQ(result.end, ProgramEnd::kExited);
  std::string expected;
  for (const std::string& argument : arguments) expected += argument + "|";
  EXPECT_EQ(result.output, expected);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "pwned"));
}

TEST(ProgramPosixTest, OutputIsKeptUpToItsBoundAndReadToTheEnd) {
  TempDir dir;
  // Far more than a pipe holds: a program whose output nobody read would
  // never end.
  ProgramResult result =
      RunFor({Script(dir, "talker",
                     "i=0; while [ $i -lt 2000 ]; do echo " + std::string(99, 'x') +
                         "; i=$((i+1)); done; exit 254")});
  EXPECT_EQ(result.end, ProgramEnd::kExited);
  // The script writes 2000 lines of 100 bytes, 200,000 in all. Reaching its own exit 254 shows
  // that it was read to the end, though only 4096 bytes are kept.
  EXPECT_EQ(result.exit_code, 254);
  EXPECT_EQ(result.output.size(), Programs::kMaxOutput);
}

TEST(ProgramPosixTest, ProgramsThatCannotBeStarted) {
  TempDir dir;
  // Written without Script(), so nothing makes it executable.
  WriteFile(dir.path() / "not-executable", "#!/bin/sh\nexit 254\n");
  static const struct {
    const char* what;
    std::vector<std::string> arguments;
  } kCases[] = {
      {"missing", {dir.dir() + "missing"}},
      {"not executable", {dir.dir() + "not-executable"}},
      {"a NUL in an argument", {"/bin/true", std::string("a\0b", 3)}},
      {"nothing", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ProgramResult result = RunFor(c.arguments);
    EXPECT_EQ(result.end, ProgramEnd::kNotStarted);
    // For the two files the reason is the error posix_spawn returns; for the NUL and the empty
    // call it comes from UnstartableCall before a pipe is even opened.
    EXPECT_FALSE(result.reason.empty());
  }
}

TEST(ProgramPosixTest, ProgramPastItsBoundIsStoppedWithWhatItStarted) {
  TempDir dir;
  std::string pid_file = dir.dir() + "sleeper";
  static const struct {
    const char* what;
    const char* body;
  } kCases[] = {
      {"ends on SIGTERM", "sleep 30 & echo $! > \"$1\"; wait"},
      // Ignores it, and so does what it starts: SIGKILL after the grace.
      {"ignores SIGTERM", "trap '' TERM; sleep 30 & echo $! > \"$1\"; wait; wait"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // A process id left by the case before must not be taken for this one's.
    std::filesystem::remove(pid_file);
    // Asked to stop at about 300 ms; the script that ignores SIGTERM is killed some 200 ms later.
    ProgramResult result = RunFor({Script(dir, "hang", c.body), pid_file}, 300'000, 200'000);
    EXPECT_EQ(result.end, ProgramEnd::kTimedOut);
    std::string pid = ReadFile(pid_file);
    // stoi throws on an empty text. The sleep lasts 30 seconds, longer than Ended() looks, so one
    // that merely ran out cannot pass for a killed one.
    ASSERT_FALSE(pid.empty());
    // Its group goes with it: the sleep it started ends too.
    EXPECT_TRUE(Ended(std::stoi(pid)));
  }
}

TEST(ProgramPosixTest, BrokenPipesKillTheChildAgainThoughThisProgramIgnoresThem) {
  if (!std::filesystem::exists("/proc/self/status")) GTEST_SKIP() << "no /proc here";
  TempDir dir;
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // An ignored signal stays ignored across exec unless it is reset. pipe_ignored_at_start was read
  // before main(), so Run() takes this setting for the program's own and gives the child the
  // default.
  sigaction(SIGPIPE, &ignore, &old);
  ProgramResult result = RunFor({Script(dir, "mask", "grep SigIgn /proc/$$/status")});
  // Restored before the first ASSERT, which would leave the test early.
  sigaction(SIGPIPE, &old, nullptr);
  ASSERT_EQ(result.end, ProgramEnd::kExited);
  ASSERT_EQ(result.output.rfind("SigIgn:", 0), 0u) << result.output;
  // After the seven characters of "SigIgn:" comes a hexadecimal mask, the blank before it skipped
  // by stoull. Signal n is bit n - 1: SIGPIPE, 13 on Linux, is 0x1000.
  unsigned long long ignored = std::stoull(result.output.substr(7), nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << result.output;
}

}  // namespace
}  // namespace quorbel::platform
