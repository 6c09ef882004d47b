#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/fakes.h"

namespace quorbel::platform {
namespace {

using testing::TempDir;
using testing::WriteFile;

TEST(FileSystemTest, FindEntry) {
  TempDir dir;
  WriteFile(dir.path() / "HOLD" / "7.MSG", "");
  std::filesystem::create_directories(dir.path() / "HOLD" / "5.msg");
  auto& fs = HostFileSystem();
  EXPECT_EQ(fs.FindEntry(dir.dir() + "HOLD/5.msg"), EntryState::kTaken);
  EXPECT_EQ(fs.FindEntry(dir.dir() + "HOLD/7.msg"), EntryState::kTaken);
  EXPECT_EQ(fs.FindEntry(dir.dir() + "hold/7.msg"), EntryState::kTaken);
  EXPECT_EQ(fs.FindEntry(dir.dir() + "HOLD/6.msg"), EntryState::kFree);
  EXPECT_EQ(fs.FindEntry(dir.dir() + "NOHOLD/1.msg"), EntryState::kFree);
}

TEST(FileSystemTest, OpenLockedCreatesOnlyWhenAsked) {
  TempDir dir;
  auto& fs = HostFileSystem();
  EXPECT_EQ(fs.OpenLocked(dir.dir() + "queue.dat", false), nullptr);
  EXPECT_NE(fs.OpenLocked(dir.dir() + "quorbel.log", true), nullptr);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "quorbel.log"));
  std::unique_ptr<File> lock;
  EXPECT_EQ(fs.LockDirectory(dir.dir(), 1, &lock), LockResult::kLocked);
  EXPECT_NE(lock, nullptr);
  std::unique_ptr<File> none;
  EXPECT_EQ(fs.LockDirectory(dir.dir() + "missing/", 1, &none), LockResult::kUnlockable);
  EXPECT_EQ(none, nullptr);
}

}  // namespace
}  // namespace quorbel::platform
