#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_system.h"
#include "platform/path.h"
#include "tests/support/fakes.h"

namespace quorbel::platform {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

std::string Base(const TempDir& dir) {
  return ToHostPath(dir.dir());
}

std::vector<std::string> Names(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

TEST(FileSystemWin32Test, NamesIgnoreCaseAndResolveToTheDiskSpelling) {
  TempDir dir;
  WriteFile(dir.path() / "PLUGINS" / "LIB" / "FILES.LST", "x");
  WriteFile(dir.path() / "PLUGINS" / "LIB" / "Archives" / "Docs.Zip", "z");
  auto& fs = HostFileSystem();
  std::string base = Base(dir);
  EXPECT_NE(fs.OpenRead(base + "plugins\\lib\\files.lst"), nullptr);
  EXPECT_NE(fs.OpenRead(base + "PLUGINS/LIB/Files.Lst"), nullptr);
  EXPECT_EQ(fs.OpenRead(base + "plugins\\lib\\files.ls"), nullptr);
  static const struct {
    const char* given;
    const char* resolved;
  } kCases[] = {
      {"plugins\\lib\\archives\\DOCS.ZIP", "PLUGINS\\LIB\\Archives\\Docs.Zip"},
      {"plugins/lib/archives/docs.zip", "PLUGINS\\LIB\\Archives\\Docs.Zip"},
      {"plugins\\LIB\\missing\\x", "PLUGINS\\LIB\\missing\\x"},
      {"plugins\\lib\\", "PLUGINS\\LIB\\"},
  };
  for (const auto& c : kCases) EXPECT_EQ(fs.Resolve(base + c.given), base + c.resolved) << c.given;
  EXPECT_TRUE(fs.IsFile(base + "plugins\\lib\\files.lst"));
  EXPECT_FALSE(fs.IsFile(base + "plugins\\lib\\archives"));
  EXPECT_FALSE(fs.IsFile(base + "plugins\\lib\\nothing"));
  // A created file keeps its own spelling inside the directory found.
  auto file = fs.Create(base + "plugins\\lib\\tempfile.$$$");
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->Write("abc", 3));
  EXPECT_TRUE(file->Close());
  EXPECT_EQ(ReadFile(dir.path() / "PLUGINS" / "LIB" / "tempfile.$$$"), "abc");
  EXPECT_TRUE(fs.Remove(base + "plugins\\lib\\files.lst"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "PLUGINS" / "LIB" / "FILES.LST"));
  EXPECT_FALSE(fs.Remove(base + "plugins\\lib\\files.lst"));
}

TEST(FileSystemWin32Test, FindEntrySeesEveryKind) {
  TempDir dir;
  WriteFile(dir.path() / "HOLD" / "1.msg", "");
  WriteFile(dir.path() / "HOLD" / "2.msg", "");
  WriteFile(dir.path() / "HOLD" / "3.msg", "");
  std::string base = Base(dir);
  SetFileAttributesA((base + "HOLD\\1.msg").c_str(), FILE_ATTRIBUTE_HIDDEN);
  SetFileAttributesA((base + "HOLD\\2.msg").c_str(), FILE_ATTRIBUTE_SYSTEM);
  SetFileAttributesA((base + "HOLD\\3.msg").c_str(), FILE_ATTRIBUTE_READONLY);
  std::filesystem::create_directories(dir.path() / "HOLD" / "4.msg");
  auto& fs = HostFileSystem();
  static const struct {
    const char* name;
    EntryState state;
  } kCases[] = {
      {"HOLD\\1.msg", EntryState::kTaken}, {"HOLD\\2.MSG", EntryState::kTaken},
      {"hold\\3.msg", EntryState::kTaken}, {"HOLD\\4.msg", EntryState::kTaken},
      {"HOLD\\5.msg", EntryState::kFree},  {"NOHOLD\\1.msg", EntryState::kFree},
      {"HOLD\\*.msg", EntryState::kError},
  };
  for (const auto& c : kCases) EXPECT_EQ(fs.FindEntry(base + c.name), c.state) << c.name;
  SetFileAttributesA((base + "HOLD\\3.msg").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(FileSystemWin32Test, UnnamedFileIsPublishedWithoutReplacing) {
  TempDir dir;
  auto& fs = HostFileSystem();
  std::string base = Base(dir);
  WriteFile(dir.path() / "2.msg", "other");
  std::filesystem::create_directories(dir.path() / "4.pkt");
  auto file = fs.CreateUnnamed(base);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->Write("hello", 5));
  // While it is written, no name of it looks like a message or packet.
  for (const std::string& name : Names(dir.path())) {
    if (name == "2.msg" || name == "4.pkt") continue;
    EXPECT_NE(name.substr(name.size() - 4), ".msg") << name;
    EXPECT_NE(name.substr(name.size() - 4), ".pkt") << name;
  }
  EXPECT_EQ(fs.Publish(*file, base + "2.msg"), PublishResult::kTaken);
  EXPECT_EQ(fs.Publish(*file, base + "2.MSG"), PublishResult::kTaken);
  EXPECT_EQ(fs.Publish(*file, base + "4.pkt"), PublishResult::kTaken);
  EXPECT_EQ(ReadFile(dir.path() / "2.msg"), "other");
  EXPECT_EQ(fs.Publish(*file, base + "3.msg"), PublishResult::kDone);
  // The file stays open under its new name and can still be written.
  ASSERT_TRUE(file->Write(" world", 6));
  EXPECT_TRUE(file->Close());
  EXPECT_EQ(ReadFile(dir.path() / "3.msg"), "hello world");
  EXPECT_EQ(Names(dir.path()).size(), 3u);
  // One that is dropped leaves nothing.
  auto dropped = fs.CreateUnnamed(base);
  ASSERT_NE(dropped, nullptr);
  dropped->Write("x", 1);
  dropped.reset();
  EXPECT_EQ(Names(dir.path()).size(), 3u);
  EXPECT_EQ(fs.CreateUnnamed(base + "missing\\"), nullptr);
}

TEST(FileSystemWin32Test, FileOperations) {
  TempDir dir;
  auto& fs = HostFileSystem();
  std::string path = Base(dir) + "queue.dat";
  WriteFile(dir.path() / "queue.dat", "0123456789");
  auto file = fs.OpenLocked(path, false);
  ASSERT_NE(file, nullptr);
  std::uint64_t size = 0;
  ASSERT_TRUE(file->Size(&size));
  EXPECT_EQ(size, 10u);
  ASSERT_TRUE(file->Seek(4));
  // Cutting keeps the position, as ftruncate does.
  ASSERT_TRUE(file->Truncate(6));
  char buffer[8] = {};
  EXPECT_EQ(file->Read(buffer, sizeof buffer), 2);
  EXPECT_EQ(std::string(buffer, 2), "45");
  EXPECT_EQ(file->Read(buffer, sizeof buffer), 0);
  ASSERT_TRUE(file->Write("AB", 2));
  EXPECT_TRUE(file->Close());
  EXPECT_FALSE(file->Write("x", 1));
  EXPECT_EQ(file->Read(buffer, 1), -1);
  EXPECT_EQ(ReadFile(dir.path() / "queue.dat"), "012345AB");
}

// A failure a tool reports carries the system's words for it, as one line
// without the closing period that the system's messages end with.
TEST(FileSystemWin32Test, FailuresSayWhy) {
  TempDir dir;
  auto& fs = HostFileSystem();
  std::string base = Base(dir);
  WriteFile(dir.path() / "file", "x");
  std::vector<std::string> names;
  std::string missing, not_a_folder, listed, looked_at, closed;
  EXPECT_EQ(fs.OpenRead(base + "missing", &missing), nullptr);
  EXPECT_EQ(fs.Create(base + "file\\new", &not_a_folder), nullptr);
  EXPECT_FALSE(fs.ListDirectory(base + "missing", &names, &listed));
  EXPECT_EQ(fs.KindOfPath(base + "missing", &looked_at), PathKind::kMissing);
  auto file = fs.OpenRead(base + "file");
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->Close());
  EXPECT_FALSE(file->Close(&closed));
  for (const std::string& why : {missing, not_a_folder, listed, looked_at, closed}) {
    SCOPED_TRACE(why);
    ASSERT_FALSE(why.empty());
    EXPECT_EQ(why.find_first_of("\r\n"), std::string::npos);
    EXPECT_NE(why.back(), '.');
  }
  EXPECT_EQ(missing, looked_at);
}

TEST(FileSystemWin32Test, AppendLockKeepsReadersOutOfNothing) {
  TempDir dir;
  auto& fs = HostFileSystem();
  std::string path = Base(dir) + "queue.dat";
  WriteFile(dir.path() / "queue.dat", "line\r\n");
  auto locked = fs.OpenLocked(path, false);
  ASSERT_NE(locked, nullptr);
  // The robot may read the queue while a run appends to it.
  auto reader = fs.OpenRead(path);
  ASSERT_NE(reader, nullptr);
  char buffer[16] = {};
  EXPECT_EQ(reader->Read(buffer, sizeof buffer), 6);
}

// A second holder gets the lock only after the first has let go: the second
// one's entry in the order can come only after the release.
template <typename Take>
std::vector<std::string> LockOrder(Take take) {
  std::mutex guard;
  std::vector<std::string> order;
  auto first = take();
  EXPECT_NE(first, nullptr);
  std::thread second([&] {
    auto held = take();
    EXPECT_NE(held, nullptr);
    std::lock_guard<std::mutex> lock(guard);
    order.push_back("second holds");
  });
  Sleep(100);  // gives a lock that does not exclude the chance to show it
  {
    std::lock_guard<std::mutex> lock(guard);
    order.push_back("first lets go");
  }
  first.reset();
  second.join();
  return order;
}

TEST(FileSystemWin32Test, LocksExclude) {
  TempDir dir;
  auto& fs = HostFileSystem();
  std::string base = Base(dir);
  std::vector<std::string> expected = {"first lets go", "second holds"};
  EXPECT_EQ(LockOrder([&] { return fs.OpenLocked(base + "quorbel.log", true); }), expected);
  int spelling = 0;
  EXPECT_EQ(LockOrder([&] {
              // One directory however it is spelt.
              std::unique_ptr<File> lock;
              fs.LockDirectory(spelling++ == 0 ? base : ToHostPath(dir.dir()) + "." + "\\", 60,
                               SystemClock(), &lock);
              return lock;
            }),
            expected);
  std::unique_ptr<File> none;
  EXPECT_EQ(fs.LockDirectory(base + "missing\\", 1, SystemClock(), &none), LockResult::kUnlockable);
  EXPECT_EQ(fs.LockDirectory(base + "quorbel.log", 1, SystemClock(), &none),
            LockResult::kUnlockable);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(fs.OpenLocked(base + "queue.dat", false), nullptr);
  // Nothing is left in the directory for the lock of the directory.
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"quorbel.log"});
}

TEST(FileSystemWin32Test, LockWaitHasABound) {
  // Another holder (another thread: a mutex is its owner's) that never lets
  // go within the wait: the wait ends once the clock's second has passed,
  // slept in steps that grow to a hundredth (the test's clock sleeps
  // without waiting).
  TempDir dir;
  auto& fs = HostFileSystem();
  std::string base = Base(dir);
  std::unique_ptr<File> held;
  testing::FixedClock clock;
  ASSERT_EQ(fs.LockDirectory(base, 1, clock, &held), LockResult::kLocked);
  LockResult second_result = LockResult::kLocked;
  std::thread second([&] {
    std::unique_ptr<File> second_lock;
    second_result = fs.LockDirectory(base, 1, clock, &second_lock);
  });
  second.join();
  EXPECT_EQ(second_result, LockResult::kTimedOut);
  EXPECT_EQ(clock.MonotonicMicros(), 1'000'000);
  EXPECT_LE(clock.sleeps(), 110);
}

}  // namespace
}  // namespace quorbel::platform
