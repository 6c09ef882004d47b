/*
 * Checks on a real POSIX file system that reading a folder of stored messages takes regular files
 * alone. One request is read, while a FIFO and a symbolic link with message names beside it are
 * reported as problems.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/file_system.h"
#include "robot/netmail_area.h"
#include "tests/support/fakes.h"
#include "tests/support/netmail.h"

namespace quorbel::robot {
namespace {

TEST(NetmailAreaPosixTest, FifosAndLinksInTheFolderAreNotRead) {
  testing::TempDir dir;
  testing::NetmailSpec request;
  testing::WriteFile(dir.path() / "2.msg", testing::StoredMessageBytes(request));
  // A FIFO would block the pass, a link lead out of the area.
  ASSERT_EQ(mkfifo((dir.dir() + "3.msg").c_str(), 0644), 0);
  // The link points to a request the robot accepts, so following it would show as a second message
  // in the result.
  std::filesystem::create_symlink(dir.path() / "2.msg", dir.path() / "4.msg");
  AreaRead area = ReadNetmailArea(platform::HostFileSystem(), NetmailFormat::kStoredMessages,
                                  dir.dir(), {{2, 100, 9, 0}, {"Night Owl"}});
  ASSERT_EQ(area.messages.size(), 1u);
  EXPECT_EQ(area.messages[0].label, "2.msg");
  EXPECT_EQ(area.problems, (std::vector<std::string>{"3.msg: is no regular file: not read",
                                                     "4.msg: is no regular file: not read"}));
}

}  // namespace
}  // namespace quorbel::robot
