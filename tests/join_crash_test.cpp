// quorbel-join cut by a power failure after each of its file operations:
// under its name the output file is whole or not there, and once the
// report says "written" the disk keeps it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "join/join.h"
#include "platform/file_system.h"
#include "tests/support/crash_file_system.h"
#include "tests/support/fakes.h"
#include "tests/support/robot.h"

namespace quorbel::testing {
namespace {

namespace fs = std::filesystem;

TEST(JoinCrashTest, APowerCutLeavesTheFileWholeOrAbsentAndKeepsAFileReportedWritten) {
  RobotTree robot;
  robot.WritePluginFile("files.lst", "faq faq.txt\r\n");
  const std::string original = RandomBytes(1200, 21);
  WriteFile(robot.archives_dir() / "faq.txt", original);
  ASSERT_EQ(robot.Run(TypicalArguments("faq", "N", "10")).exit_code, 254);
  TempDir out;

  join::JoinOptions options;
  options.inputs = {robot.hold_dir().string()};
  options.output_dir = out.path().string();
  const std::string file = options.output_dir + "/faq.txt";
  CrashFileSystem crash(platform::HostFileSystem());
  FixedClock clock;
  RecordingConsole console;
  ASSERT_EQ(join::JoinFiles(options, crash, clock, console), join::kJoinDone);
  ASSERT_EQ(console.lines, std::vector<std::string>{"faq.txt: 3 of 3 sections, 1,200 bytes, "
                                                    "written to " +
                                                    file});

  using Keep = CrashFileSystem::Keep;
  std::uint64_t whole = 0;
  for (std::uint64_t i = 0; i <= crash.operations(); ++i) {
    for (unsigned keep : {unsigned{Keep::kSyncedOnly}, unsigned{Keep::kUnsyncedNames}}) {
      CrashFileSystem::Files files = crash.CutAfter(i, keep);
      auto found = files.find(file);
      if (found == files.end()) continue;
      EXPECT_EQ(found->second.size(), original.size())
          << "cut after " << i << " of " << crash.operations() << ", keep " << keep;
      EXPECT_TRUE(found->second == original) << "cut after " << i << ", keep " << keep;
      ++whole;
    }
  }
  EXPECT_GT(whole, 0u);
  // The report came last: by then the bytes and the name were synced.
  CrashFileSystem::Files after = crash.CutAfter(crash.operations(), Keep::kSyncedOnly);
  ASSERT_TRUE(after.contains(file));
  EXPECT_TRUE(after[file] == original);
}

}  // namespace
}  // namespace quorbel::testing
