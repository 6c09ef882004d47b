#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/directory.h"
#include "tests/support/fakes.h"

namespace quorbel::platform {
namespace {

using testing::ReadFile;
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

TEST(FileSystemTest, PublishReplacingReplacesAFileNeverAFolder) {
  TempDir dir;
  auto& fs = HostFileSystem();
  WriteFile(dir.path() / "faq.txt", "old");
  std::filesystem::create_directories(dir.path() / "folder");
  auto file = fs.CreateUnnamed(dir.dir());
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->Write("new", 3));
  EXPECT_EQ(fs.PublishReplacing(*file, dir.dir() + "folder"), PublishResult::kTaken);
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "folder"));
  EXPECT_EQ(fs.PublishReplacing(*file, dir.dir() + "faq.txt"), PublishResult::kDone);
  EXPECT_TRUE(file->Close());
  EXPECT_EQ(ReadFile(dir.path() / "faq.txt"), "new");
  auto fresh = fs.CreateUnnamed(dir.dir());
  ASSERT_NE(fresh, nullptr);
  ASSERT_TRUE(fresh->Write("x", 1));
  EXPECT_EQ(fs.PublishReplacing(*fresh, dir.dir() + "more.txt"), PublishResult::kDone);
  EXPECT_TRUE(fresh->Close());
  std::vector<std::string> names;
  ASSERT_TRUE(ListDirectory(dir.dir(), &names));
  EXPECT_EQ(names, (std::vector<std::string>{"faq.txt", "folder", "more.txt"}));
}

TEST(FileSystemTest, KindOfPathAndListDirectory) {
  TempDir dir;
  WriteFile(dir.path() / "b.msg", "");
  WriteFile(dir.path() / "A.PKT", "");
  std::filesystem::create_directories(dir.path() / "sub");
  WriteFile(dir.path() / "sub" / "deeper.msg", "");
  EXPECT_EQ(KindOfPath(dir.dir() + "b.msg"), PathKind::kFile);
  EXPECT_EQ(KindOfPath(dir.dir() + "sub"), PathKind::kDirectory);
  EXPECT_EQ(KindOfPath(dir.dir() + "sub/"), PathKind::kDirectory);
  EXPECT_EQ(KindOfPath(dir.dir() + "missing"), PathKind::kMissing);
  std::vector<std::string> names;
  ASSERT_TRUE(ListDirectory(dir.path().string(), &names));
  EXPECT_EQ(names, (std::vector<std::string>{"A.PKT", "b.msg", "sub"}));
  EXPECT_FALSE(ListDirectory(dir.dir() + "missing", &names));
  EXPECT_FALSE(TemporaryDirectory().empty());
}

}  // namespace
}  // namespace quorbel::platform
