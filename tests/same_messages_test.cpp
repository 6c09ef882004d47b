// The request of tests/same_messages.h served by the POSIX build: its
// messages must be the bytes that the Windows build sends too.
#include "tests/same_messages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/robot.h"

namespace quorbel::testing {
namespace {

TEST(SameMessagesTest, BothKindsGiveTheExpectedBytes) {
  for (char kind : {'N', 'P'}) {
    SCOPED_TRACE(std::string("kind ") + kind);
    RobotTree robot;
    robot.WritePluginFile("files.lst", same_messages::kCatalogue);
    robot.WritePluginFile("quorbel.cfg", same_messages::kConfiguration);
    robot.WritePluginFile("header.tpl", same_messages::kTemplate);
    WriteFile(robot.archives_dir() / "faq.txt", same_messages::Source());
    RobotTree::Result result = robot.Run(same_messages::Arguments(std::string(1, kind)));
    EXPECT_EQ(result.exit_code, 254);
    EXPECT_EQ(result.console, "FAQ\nFAQ\n");
    std::vector<std::string> expected = same_messages::Expected(kind);
    ASSERT_EQ(result.queue_lines.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
      const std::string& line = result.queue_lines[k];
      std::string prefix = kind == 'N' ? "A#" : "A$";
      ASSERT_EQ(line.substr(0, 2), prefix) << line;
      std::string bytes = ReadFile(ParsedQueueLine(line).path);
      std::string masked = same_messages::MaskClock(kind, bytes);
      EXPECT_EQ(masked, expected[k]) << "message " << k + 1 << " of " << line << ":\n"
                                     << same_messages::Escaped(masked);
    }
  }
}

}  // namespace
}  // namespace quorbel::testing
