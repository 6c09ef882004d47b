// The request of tests/same_messages.h served by the POSIX build: its
// messages must be the bytes that the Windows build sends too.
#include "tests/same_messages.h"

#include <gtest/gtest.h>

#include <algorithm>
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
      const std::string differences = same_messages::Differences(kind, masked, expected[k]);
      EXPECT_TRUE(differences.empty()) << "message " << k + 1 << " of " << line << ":\n"
                                       << differences;
    }
  }
}

// A message that differs from the golden one is shown by the fields that
// differ, each by its name, and nothing else.
TEST(SameMessagesTest, ADifferenceNamesItsField) {
  static const struct {
    char kind;
    std::size_t at;  // the byte changed; npos: the last byte cut off
    const char* field;
  } kCases[] = {
      {'N', 72 + 5, "subject"},
      {'N', 166, "destination node"},
      {'N', 186, "attributes"},
      {'N', 190 + 1, "text line 1"},
      {'N', std::string::npos, "after the last line"},
      {'P', 26, "password"},
      {'P', 44, "capability word"},
      {'P', 58 + 10, "attributes"},
      {'P', 58 + 14 + 20 + 2, "to"},
      {'P', std::string::npos, "after the last line"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string("kind ") + c.kind + ", byte " + std::to_string(c.at));
    const std::string expected = same_messages::Expected(c.kind)[0];
    EXPECT_EQ(same_messages::Differences(c.kind, expected, expected), "");
    std::string changed = expected;
    if (c.at == std::string::npos) {
      changed.pop_back();
    } else {
      changed[c.at] = static_cast<char>(changed[c.at] ^ 0x40);
    }
    std::string shown = same_messages::Differences(c.kind, changed, expected);
    EXPECT_TRUE(shown.starts_with(std::string(c.field) + ": ")) << shown;
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 1) << shown;
  }
}

}  // namespace
}  // namespace quorbel::testing
