/*
 * Checks byte for byte the line AppendRunLog adds to quorbel.log. LogRun sets up a complete run
 * with logging on, in a temporary directory and at a fixed time; a test changes the members it is
 * about, calls AppendRunLog and looks at the log. The cases cover earlier log contents, the shape
 * of the requester's name, the cut at 255 and runs that write nothing.
 */
#include "run/run_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fido/robot_tree.h"
#include "platform/file_system.h"
#include "tests/support/fakes.h"

namespace quorbel::run {
namespace {

using testing::FixedClock;
using testing::ReadFile;
using testing::RecordingConsole;
using testing::RecordingProcesses;
using testing::TempDir;
using testing::WriteFile;

// Day, month, hour, minute and second are all below 10, so the expected lines show their leading
// zeros.
constexpr platform::ClockStamp kFifthOfMarch = {1999, 3, 5, 7, 4, 9, 42};

struct LogRun {
  TempDir dir;
  FixedClock clock{kFifthOfMarch};
  RecordingConsole console;
  RecordingProcesses processes;
  platform::Host host{platform::HostFileSystem(), clock, console, processes};
  RunArguments args;
  RunState state;

  LogRun() {
    args.requester_name = "Test User";
    args.requester_address = "2:450/12";
    args.robot_name = "Night Owl";
    state.plugin_dir = dir.dir();
    // A full path, of which the log line shows the file name part alone.
    state.source_path = fido::TreeFolder(dir.dir(), fido::kArchivesFolder) + "readme.txt";
    state.catalogue_entry.key = "README";
    state.log_enabled = true;
  }
  std::filesystem::path log() const { return dir.path() / "quorbel.log"; }
};

// An existing log is cut at its first Ctrl-Z: "old\x1arest\x1a" keeps "old", and the new line
// follows with no line end put between. A one-word name leaves two blanks before the address, as
// the last name is empty but the blank after it stays.
TEST(RunLogTest, Lines) {
  static const struct {
    const char* name;
    const char* requester;
    std::string existing;  // "<none>": no log yet
    std::string expected;
  } kCases[] = {
      {"new log", "Test User", "<none>",
       "\xB3"
       "05/03/1999\xB3"
       "07:04:09\xB3 Test User 2:450/12 readme.txt\r\n"},
      {"appended", "Test User", "old\r\n",
       "old\r\n\xB3"
       "05/03/1999\xB3"
       "07:04:09\xB3 Test User 2:450/12 readme.txt\r\n"},
      {"ctrl-z cut", "Test User", "old\r\n\x1a",
       "old\r\n\xB3"
       "05/03/1999\xB3"
       "07:04:09\xB3 Test User 2:450/12 readme.txt\r\n"},
      {"cut at the first ctrl-z", "Test User",
       "old\x1a"
       "rest\x1a",
       "old\xB3"
       "05/03/1999\xB3"
       "07:04:09\xB3 Test User 2:450/12 readme.txt\r\n"},
      {"one-word name", "Sysop", "<none>",
       "\xB3"
       "05/03/1999\xB3"
       "07:04:09\xB3 Sysop  2:450/12 readme.txt\r\n"},
      {"third word dropped", "Test User Jr", "<none>",
       "\xB3"
       "05/03/1999\xB3"
       "07:04:09\xB3 Test User 2:450/12 readme.txt\r\n"},
      {"look-alikes of the name stay",
       "\x8D"
       "ans \xE0",
       "<none>",
       "\xB3"
       "05/03/1999\xB3"
       "07:04:09\xB3 \x8D"
       "ans \xE0 2:450/12 readme.txt\r\n"},
  };
  for (const auto& c : kCases) {
    LogRun run;
    if (c.existing != "<none>") WriteFile(run.log(), c.existing);
    run.args.requester_name = c.requester;
    AppendRunLog(run.args, run.state, run.host);
    EXPECT_EQ(ReadFile(run.log()), c.expected) << c.name;
  }
}

TEST(RunLogTest, LineCutAt255) {
  LogRun run;
  run.args.requester_name = std::string(120, 'a') + " " + std::string(120, 'b');
  AppendRunLog(run.args, run.state, run.host);
  // The head takes 22 characters and the name 241, 263 in all, so the cut falls inside the second
  // word, after 112 of its 120 letters. Address and file name are lost, while CR LF comes on top
  // of the 255.
  std::string head =
      "\xB3"
      "05/03/1999\xB3"
      "07:04:09\xB3 ";
  std::string line = head + std::string(120, 'a') + " " + std::string(120, 'b') + " 2:450/12";
  EXPECT_EQ(ReadFile(run.log()), line.substr(0, 255) + "\r\n");
}

TEST(RunLogTest, RequestForSomeSectionsAsItCame) {
  LogRun run;
  run.state.section_request = "Readme#2-4,7";
  AppendRunLog(run.args, run.state, run.host);
  EXPECT_EQ(ReadFile(run.log()),
            "\xB3"
            "05/03/1999\xB3"
            "07:04:09\xB3 Test User 2:450/12 readme.txt Readme#2-4,7\r\n");
}

TEST(RunLogTest, OffTouchesNothing) {
  LogRun run;
  run.state.log_enabled = false;
  AppendRunLog(run.args, run.state, run.host);
  EXPECT_FALSE(std::filesystem::exists(run.log()));
  WriteFile(run.log(), "old\x1a");
  AppendRunLog(run.args, run.state, run.host);
  EXPECT_EQ(ReadFile(run.log()), "old\x1a");
  // The switch is tested before any macro is expanded, so the clock is not read.
  EXPECT_EQ(run.clock.readings(), 0);
}

TEST(RunLogTest, LogThatCannotBeCreatedIsNoFailure) {
  LogRun run;
  // The log cannot be created because its folder does not exist. AppendRunLog returns nothing, so
  // the test checks that it comes back without having made the folder.
  run.state.plugin_dir = run.dir.dir() + "missing/";
  AppendRunLog(run.args, run.state, run.host);
  EXPECT_FALSE(std::filesystem::exists(run.dir.path() / "missing"));
}

}  // namespace
}  // namespace quorbel::run
