// Whole runs with address texts that name no single node: each is refused
// before any file is made, of both kinds, and the run ends with 0; those
// that name one node, leading zeros and all, are served to that node.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/crashmail.h"
#include "tests/support/fakes.h"
#include "tests/support/hold.h"
#include "tests/support/robot.h"

namespace quorbel::testing {
namespace {

namespace fs = std::filesystem;

void Prepare(RobotTree& robot) {
  robot.WritePluginFile("files.lst", "faq faq.txt\r\n");
  WriteFile(robot.archives_dir() / "faq.txt", RandomBytes(5000, 7));
}

std::vector<std::string> Arguments(const std::string& own, const std::string& requester,
                                   const std::string& kind) {
  std::vector<std::string> arguments = TypicalArguments("faq", kind);
  arguments[4] = own;
  arguments[6] = requester;
  return arguments;
}

TEST(AddressesTest, TextThatNamesNoSingleNodeIsRefused) {
  static const struct {
    const char* own;
    const char* requester;
  } kCases[] = {
      {"2:100/9", "2:100//1"},       // would go to the net's host, 2:100/0
      {"2:100/9", "2:100/1:3/4"},    // likewise
      {"2:100/9", "2:100/1/5"},      // likewise
      {"2:100/9", "2::100/1"},       // to 2:0/1
      {"2:100/9", "2:100/1.65536"},  // to the boss node
      {"2:100/9", "2:100/1.4294967296"},
      {"2:100/9", "2:100/1."},    // a point without its digits
      {"2:100/9", "2:100"},       // no node
      {"2:100100/9", "2:100/1"},  // the own address: net taken modulo 65536
      {"2:100/9.5.7", "2:100/1"},
  };
  for (const auto& c : kCases) {
    for (const std::string kind : {"N", "P"}) {
      SCOPED_TRACE(std::string(c.own) + " to " + c.requester + ", kind " + kind);
      RobotTree robot;
      Prepare(robot);
      RobotTree::Result result = robot.Run(Arguments(c.own, c.requester, kind));
      EXPECT_EQ(result.exit_code, 0) << result.errors;
      EXPECT_TRUE(result.queue_lines.empty());
      // Nothing made in HOLD: no message, no record of serials.
      EXPECT_TRUE(fs::is_empty(robot.hold_dir()));
    }
  }
}

TEST(AddressesTest, TextThatNamesOneNodeIsServed) {
  static const struct {
    const char* requester;
    std::uint16_t net, node, point;
  } kCases[] = {
      {"2:100/007", 100, 7, 0},
      {"2:100/1.5", 100, 1, 5},
      {"2:100/1.0", 100, 1, 0},
      {"00002:65535/65535.65535", 65535, 65535, 65535},
  };
  for (const auto& c : kCases) {
    for (const std::string kind : {"N", "P"}) {
      SCOPED_TRACE(std::string(c.requester) + ", kind " + kind);
      RobotTree robot;
      Prepare(robot);
      RobotTree::Result result = robot.Run(Arguments("2:100/9", c.requester, kind));
      ASSERT_EQ(result.exit_code, 254) << result.errors;
      std::vector<StoredMessage> messages = QueuedMessages(result);
      ASSERT_EQ(messages.size(), 1u);
      const StoredMessage& message = messages[0];
      EXPECT_EQ(message.dest_net, c.net);
      EXPECT_EQ(message.dest_node, c.node);
      EXPECT_EQ(message.Kludge("INTL"),
                "2:" + std::to_string(c.net) + "/" + std::to_string(c.node) + " 2:100/9");
      EXPECT_EQ(message.Kludge("TOPT"), c.point == 0 ? "" : std::to_string(c.point));
    }
  }
}

}  // namespace
}  // namespace quorbel::testing
