#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <filesystem>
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
  EXPECT_NE(fs.LockDirectory(dir.dir()), nullptr);
  EXPECT_EQ(fs.LockDirectory(dir.dir() + "missing/"), nullptr);
}

TEST(FileSystemTest, TryOpenLockedNeverWaits) {
  TempDir dir;
  auto& fs = HostFileSystem();
  const std::string path = dir.dir() + "quorbel.ser";
  bool busy = true;
  auto first = fs.TryOpenLocked(path, &busy);
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(busy);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "quorbel.ser"));
  ASSERT_TRUE(first->Write("abc", 3));
  // Another holder is told at once that the lock is taken.
  EXPECT_EQ(fs.TryOpenLocked(path, &busy), nullptr);
  EXPECT_TRUE(busy);
  first.reset();
  auto second = fs.TryOpenLocked(path, &busy);
  ASSERT_NE(second, nullptr);
  char bytes[4] = {};
  EXPECT_EQ(second->Read(bytes, sizeof bytes), 3);
  EXPECT_EQ(std::string(bytes, 3), "abc");
  EXPECT_TRUE(second->Close());
  EXPECT_NE(fs.TryOpenLocked(path, &busy), nullptr) << "a closed file leaves no lock behind";
  // Failures that no waiting mends.
  std::filesystem::create_directories(dir.path() / "dir.ser");
  EXPECT_EQ(fs.TryOpenLocked(dir.dir() + "dir.ser", &busy), nullptr);
  EXPECT_FALSE(busy);
  EXPECT_EQ(fs.TryOpenLocked(dir.dir() + "missing/quorbel.ser", &busy), nullptr);
  EXPECT_FALSE(busy);
}

}  // namespace
}  // namespace quorbel::platform
