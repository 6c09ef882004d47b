#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/directory.h"
#include "platform/file_system.h"
#include "tests/support/fakes.h"

namespace quorbel::platform {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

TEST(FileSystemTest, CaseAdaptation) {
  TempDir dir;
  WriteFile(dir.path() / "PLUGINS" / "LIB" / "FILES.LST", "x");
  WriteFile(dir.path() / "PLUGINS" / "LIB" / "Archives" / "b.zip", "b");
  WriteFile(dir.path() / "PLUGINS" / "LIB" / "Archives" / "B.ZIP", "B");
  auto& fs = HostFileSystem();
  EXPECT_NE(fs.OpenRead(dir.dir() + "plugins/lib/files.lst"), nullptr);
  EXPECT_NE(fs.OpenRead(dir.dir() + "PLUGINS\\LIB\\Files.Lst"), nullptr);
  EXPECT_EQ(fs.OpenRead(dir.dir() + "plugins/lib/files.ls"), nullptr);
  // Several variants: the exact one, else the first in byte order.
  EXPECT_EQ(fs.Resolve(dir.dir() + "plugins/lib/archives/b.zip"),
            dir.dir() + "PLUGINS/LIB/Archives/b.zip");
  EXPECT_EQ(fs.Resolve(dir.dir() + "plugins/lib/archives/B.zip"),
            dir.dir() + "PLUGINS/LIB/Archives/B.ZIP");
  EXPECT_EQ(fs.Resolve(dir.dir() + "plugins/LIB/missing/x"), dir.dir() + "PLUGINS/LIB/missing/x");
  // A created file keeps its own spelling inside the directory found.
  auto file = fs.Create(dir.dir() + "plugins/lib/tempfile.$$$");
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "PLUGINS" / "LIB" / "tempfile.$$$"));
  EXPECT_TRUE(fs.Remove(dir.dir() + "plugins/lib/files.lst"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "PLUGINS" / "LIB" / "FILES.LST"));
}

TEST(FileSystemTest, UnnamedFileIsPublishedWithoutReplacing) {
  TempDir dir;
  auto& fs = HostFileSystem();
  WriteFile(dir.path() / "2.msg", "other");
  auto file = fs.CreateUnnamed(dir.dir());
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->Write("hello", 5));
  // Nothing is visible before the name is given.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
  EXPECT_EQ(fs.Publish(*file, dir.dir() + "2.msg"), PublishResult::kTaken);
  EXPECT_EQ(ReadFile(dir.path() / "2.msg"), "other");
  EXPECT_EQ(fs.Publish(*file, dir.dir() + "3.msg"), PublishResult::kDone);
  EXPECT_TRUE(file->Close());
  EXPECT_EQ(ReadFile(dir.path() / "3.msg"), "hello");
  // One that is dropped leaves nothing.
  auto dropped = fs.CreateUnnamed(dir.dir());
  ASSERT_NE(dropped, nullptr);
  dropped->Write("x", 1);
  dropped.reset();
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            2);
  EXPECT_EQ(fs.CreateUnnamed(dir.dir() + "missing/"), nullptr);
}

TEST(FileSystemTest, FindEntrySeesCaseVariantsMadeBetweenSearches) {
  // The search is asked again and again for one directory while other
  // programs change it: every answer must be that of a fresh look.
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "HOLD");
  auto& fs = HostFileSystem();
  const std::string hold = dir.dir() + "HOLD/";
  EXPECT_EQ(fs.FindEntry(hold + "9.msg"), EntryState::kFree);
  WriteFile(dir.path() / "HOLD" / "9.MSG", "");
  EXPECT_EQ(fs.FindEntry(hold + "9.msg"), EntryState::kTaken);
  std::filesystem::rename(dir.path() / "HOLD" / "9.MSG", dir.path() / "HOLD" / "9.Msg");
  EXPECT_EQ(fs.FindEntry(hold + "9.msg"), EntryState::kTaken);
  std::filesystem::remove(dir.path() / "HOLD" / "9.Msg");
  EXPECT_EQ(fs.FindEntry(hold + "9.msg"), EntryState::kFree);
  // A name asked for with capitals is taken by its lower-case spelling too.
  WriteFile(dir.path() / "HOLD" / "0a93c41e.pkt", "");
  EXPECT_EQ(fs.FindEntry(hold + "0A93C41E.PKT"), EntryState::kTaken);
  EXPECT_EQ(fs.FindEntry(hold + "0a93c41f.pkt"), EntryState::kFree);
  // The directory replaced by another of the same name.
  std::filesystem::remove_all(dir.path() / "HOLD");
  EXPECT_EQ(fs.FindEntry(hold + "9.msg"), EntryState::kFree);
  std::filesystem::create_directories(dir.path() / "HOLD");
  WriteFile(dir.path() / "HOLD" / "9.MSG", "");
  EXPECT_EQ(fs.FindEntry(hold + "9.msg"), EntryState::kTaken);
  // Many entries of the run's own spelling change nothing.
  for (int n = 10; n < 200; ++n) WriteFile(dir.path() / "HOLD" / (std::to_string(n) + ".msg"), "");
  EXPECT_EQ(fs.FindEntry(hold + "9.msg"), EntryState::kTaken);
  EXPECT_EQ(fs.FindEntry(hold + "150.MSG"), EntryState::kTaken);
  EXPECT_EQ(fs.FindEntry(hold + "200.msg"), EntryState::kFree);
}

TEST(FileSystemTest, TryOpenLockedTakesOnlyARegularFile) {
  TempDir dir;
  auto& fs = HostFileSystem();
  bool busy = true;
  // A link is not followed: what it points to is never written over.
  WriteFile(dir.path() / "elsewhere", "keep");
  std::filesystem::create_symlink(dir.path() / "elsewhere", dir.path() / "link.ser");
  EXPECT_EQ(fs.TryOpenLocked(dir.dir() + "link.ser", &busy), nullptr);
  EXPECT_FALSE(busy);
  std::filesystem::create_symlink(dir.path() / "nothing", dir.path() / "dangling.ser");
  EXPECT_EQ(fs.TryOpenLocked(dir.dir() + "dangling.ser", &busy), nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "nothing"));
  EXPECT_EQ(ReadFile(dir.path() / "elsewhere"), "keep");
  // A FIFO is neither waited on nor taken.
  ASSERT_EQ(std::system(("mkfifo " + dir.dir() + "fifo.ser").c_str()), 0);
  EXPECT_EQ(fs.TryOpenLocked(dir.dir() + "fifo.ser", &busy), nullptr);
  EXPECT_FALSE(busy);
  // The directory is found ignoring case, the file gets its own spelling.
  std::filesystem::create_directories(dir.path() / "HOLD");
  EXPECT_NE(fs.TryOpenLocked(dir.dir() + "hold/quorbel.ser", &busy), nullptr);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "HOLD" / "quorbel.ser"));
}

TEST(FileSystemTest, PipesAreStreamsAndReplacedFilesGetOrdinaryModes) {
  TempDir dir;
  std::string fifo = dir.dir() + "pipe";
  ASSERT_EQ(std::system(("mkfifo " + fifo).c_str()), 0);
  EXPECT_EQ(KindOfPath(fifo), PathKind::kOther);
  WriteFile(dir.path() / "tool", "old");
  std::filesystem::permissions(dir.path() / "tool", std::filesystem::perms::owner_all);
  auto& fs = HostFileSystem();
  auto file = fs.CreateUnnamed(dir.dir());
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->Write("new", 3));
  EXPECT_EQ(fs.PublishReplacing(*file, dir.dir() + "tool"), PublishResult::kDone);
  EXPECT_TRUE(file->Close());
  auto perms = std::filesystem::status(dir.path() / "tool").permissions();
  EXPECT_EQ(perms & std::filesystem::perms::owner_exec, std::filesystem::perms::none);
  EXPECT_EQ(ReadFile(dir.path() / "tool"), "new");
  // No temporary name is left behind.
  std::vector<std::string> names;
  ASSERT_TRUE(ListDirectory(dir.dir(), &names));
  EXPECT_EQ(names, (std::vector<std::string>{"pipe", "tool"}));
}

}  // namespace
}  // namespace quorbel::platform
