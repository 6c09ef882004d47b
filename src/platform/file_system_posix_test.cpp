#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#if __has_include(<sys/sysmacros.h>)
#include <sys/sysmacros.h>  // makedev, on glibc
#endif
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/case_variants_posix.h"
#include "platform/file_posix.h"
#include "platform/file_system.h"
#include "platform/path.h"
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
  // Nothing is visible before the name is given; where the host makes no
  // nameless files, a temporary name that no robot or tosser takes for a
  // message.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  if (QUORBEL_HAVE_NAMELESS_FILES) {
    EXPECT_EQ(names, std::vector<std::string>{"2.msg"});
  } else {
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].rfind(".quorbel-", 0), 0u) << names[0];
    EXPECT_EQ(names[0].substr(names[0].size() - 4), ".tmp") << names[0];
    EXPECT_EQ(names[1], "2.msg");
  }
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

// The hold directory is tried as spelt before it is looked up: spelt
// otherwise, every operation of a message still lands in the one on disk,
// and where both spellings exist the exact one is taken.
TEST(FileSystemTest, HoldSpeltOtherwiseIsLookedUp) {
  TempDir dir;
  auto& fs = HostFileSystem();
  WriteFile(dir.path() / "Hold" / "2.msg", "other");
  WriteFile(dir.path() / "Hold" / "lastread", std::string("\x05\x00", 2));
  const std::string hold = dir.dir() + "HOLD/";
  EXPECT_EQ(fs.FindEntry(hold + "2.MSG"), EntryState::kTaken);
  EXPECT_EQ(fs.FindEntry(hold + "2.msg"), EntryState::kTaken);
  EXPECT_EQ(fs.FindEntry(hold + "3.msg"), EntryState::kFree);
  EntryKind kind = EntryKind::kMissing;
  auto lastread = fs.OpenRegular(hold, "LastRead", &kind);
  EXPECT_EQ(kind, EntryKind::kRegular);
  ASSERT_NE(lastread, nullptr);
  char bytes[2] = {};
  EXPECT_EQ(lastread->ReadAt(0, bytes, 2), 2);
  EXPECT_EQ(bytes[0], 5);
  EXPECT_EQ(fs.OpenRegular(hold, "missing", &kind), nullptr);
  EXPECT_EQ(kind, EntryKind::kMissing);
  EXPECT_EQ(fs.OpenRegular(dir.dir() + "NOHOLD/", "lastread", &kind), nullptr);
  EXPECT_EQ(kind, EntryKind::kMissing);

  auto file = fs.CreateUnnamed(hold);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->Write("hello", 5));
  EXPECT_EQ(fs.Publish(*file, hold + "2.msg"), PublishResult::kTaken);
  EXPECT_EQ(fs.Publish(*file, hold + "3.msg"), PublishResult::kDone);
  EXPECT_TRUE(file->Close());
  EXPECT_EQ(ReadFile(dir.path() / "Hold" / "3.msg"), "hello");
  EXPECT_EQ(ReadFile(dir.path() / "Hold" / "2.msg"), "other");
  EXPECT_EQ(fs.FindEntry(hold + "3.MSG"), EntryState::kTaken);

  std::filesystem::create_directory(dir.path() / "HOLD");
  auto exact = fs.CreateUnnamed(hold);
  ASSERT_NE(exact, nullptr);
  ASSERT_TRUE(exact->WriteAt(0, "xyz", 3));
  ASSERT_TRUE(exact->WriteAt(1, "Y", 1));
  EXPECT_EQ(fs.FindEntry(hold + "2.msg"), EntryState::kFree);
  EXPECT_EQ(fs.Publish(*exact, hold + "2.msg"), PublishResult::kDone);
  EXPECT_TRUE(exact->Close());
  EXPECT_EQ(ReadFile(dir.path() / "HOLD" / "2.msg"), "xYz");
  EXPECT_EQ(ReadFile(dir.path() / "Hold" / "2.msg"), "other");
}

// The naming of a file system without hard links, whichever of its ways
// this build takes: a name that is there is never replaced.
// A directory that cannot be synced is no error where the file system says
// so (procfs answers EINVAL); one that cannot be opened is.
TEST(FileSystemTest, SyncDirectoryWhereItCannotBeDone) {
  TempDir dir;
  WriteFile(dir.path() / "queue.dat", "");
  auto& fs = HostFileSystem();
  EXPECT_FALSE(fs.SyncDirectory(dir.dir() + "HOLD/"));
  EXPECT_FALSE(fs.SyncDirectory(dir.dir() + "queue.dat"));
  EXPECT_TRUE(fs.SyncDirectory(dir.dir()));
  if (std::filesystem::exists("/proc/self")) {
    EXPECT_TRUE(fs.SyncDirectory("/proc/"));
  }
}

TEST(FileSystemTest, RenameWithoutReplacing) {
  TempDir dir;
  WriteFile(dir.path() / "new.tmp", "complete");
  WriteFile(dir.path() / "2.msg", "theirs");
  testing::StopFlag stop;
  errno = 0;
  EXPECT_EQ(RenameWithoutReplacing(dir.dir() + "new.tmp", dir.dir() + "2.msg", stop), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(ReadFile(dir.path() / "2.msg"), "theirs");
  EXPECT_EQ(ReadFile(dir.path() / "new.tmp"), "complete");
  EXPECT_EQ(RenameWithoutReplacing(dir.dir() + "new.tmp", dir.dir() + "3.msg", stop), 0);
  EXPECT_EQ(ReadFile(dir.path() / "3.msg"), "complete");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "new.tmp"));
  // A file that cannot be renamed leaves no name taken behind.
  EXPECT_EQ(RenameWithoutReplacing(dir.dir() + "gone.tmp", dir.dir() + "4.msg", stop), -1);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "4.msg"));
}

TEST(FileSystemTest, CaseVariantsOfADirectoryReadOncePerRun) {
  // A hold directory is asked about again and again (each message): its
  // names with capitals come from one read, the run's own lower-case
  // spelling is looked at each time, and what is gone is seen as gone.
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "HOLD");
  WriteFile(dir.path() / "HOLD" / "9.MSG", "");
  WriteFile(dir.path() / "HOLD" / "10.Msg", "");
  auto& fs = HostFileSystem();
  const std::string hold = dir.dir() + "HOLD/";
  EXPECT_EQ(fs.FindEntry(hold + "9.msg"), EntryState::kTaken);
  EXPECT_EQ(fs.FindEntry(hold + "10.msg"), EntryState::kTaken);
  EXPECT_EQ(fs.FindEntry(hold + "11.msg"), EntryState::kFree);
  std::filesystem::remove(dir.path() / "HOLD" / "9.MSG");
  EXPECT_EQ(fs.FindEntry(hold + "9.msg"), EntryState::kFree);
  // A name asked for with capitals is taken by its lower-case spelling,
  // made at any time.
  WriteFile(dir.path() / "HOLD" / "0a93c41e.pkt", "");
  EXPECT_EQ(fs.FindEntry(hold + "0A93C41E.PKT"), EntryState::kTaken);
  EXPECT_EQ(fs.FindEntry(hold + "0a93c41f.pkt"), EntryState::kFree);
  // An entry the program names itself is known at once.
  auto file = fs.CreateUnnamed(hold);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(fs.Publish(*file, hold + "12.MSG"), PublishResult::kDone);
  EXPECT_EQ(fs.FindEntry(hold + "12.msg"), EntryState::kTaken);
  // After another program has run, the directory is read again.
  WriteFile(dir.path() / "HOLD" / "13.MSG", "");
  ForgetDirectoryListings();
  EXPECT_EQ(fs.FindEntry(hold + "13.msg"), EntryState::kTaken);
  // Several variants: the first in byte order that is still there.
  WriteFile(dir.path() / "HOLD" / "Faq.txt", "F");
  WriteFile(dir.path() / "HOLD" / "FAQ.TXT", "FAQ");
  WriteFile(dir.path() / "HOLD" / "faq.txt.gz", "");
  ForgetDirectoryListings();
  auto read = fs.OpenRead(hold + "faQ.txt");
  ASSERT_NE(read, nullptr);
  char byte = 0;
  EXPECT_EQ(read->Read(&byte, 1), 1);
  EXPECT_EQ(byte, 'F');
  std::filesystem::remove(dir.path() / "HOLD" / "FAQ.TXT");
  read = fs.OpenRead(hold + "faQ.txt");
  ASSERT_NE(read, nullptr);
  char two[2] = {};
  EXPECT_EQ(read->Read(two, 2), 1);
  // The directory replaced by another of the same name.
  std::filesystem::remove_all(dir.path() / "HOLD");
  EXPECT_EQ(fs.FindEntry(hold + "9.msg"), EntryState::kFree);
  std::filesystem::create_directories(dir.path() / "HOLD");
  WriteFile(dir.path() / "HOLD" / "9.MSG", "");
  EXPECT_EQ(fs.FindEntry(hold + "9.msg"), EntryState::kTaken);
}

TEST(FileSystemTest, OpenRegularOpensNothingElse) {
  TempDir dir;
  auto& fs = HostFileSystem();
  const std::filesystem::path archives = dir.path() / "ARCHIVES";
  WriteFile(archives / "faq.txt", "faq");
  WriteFile(archives / "GUIDE" / "PART1.TXT", "part");
  WriteFile(dir.path() / "secret", "secret");
  std::filesystem::create_directories(archives / "dir");
  std::filesystem::create_symlink(dir.path() / "secret", archives / "link.txt");
  std::filesystem::create_directory_symlink(dir.path(), archives / "up");
  ASSERT_EQ(mkfifo((archives / "fifo").c_str(), 0644), 0);
  bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(mknod((archives / "zero").c_str(), S_IFCHR | 0644, makedev(1, 5)), 0);
  }
  const std::string base = dir.dir() + "ARCHIVES/";
  static const struct {
    const char* relative;
    EntryKind kind;
  } kCases[] = {
      {"faq.txt", EntryKind::kRegular},
      {"guide\\part1.txt", EntryKind::kRegular},  // case and both separators
      {"./GUIDE//PART1.TXT", EntryKind::kRegular},
      {"dir/../faq.txt", EntryKind::kRegular},
      {"../secret", EntryKind::kRegular},
      {"missing.txt", EntryKind::kMissing},
      {"faq.txt/x", EntryKind::kMissing},
      {"", EntryKind::kMissing},
      {"link.txt", EntryKind::kLink},
      {"up/secret", EntryKind::kOther},  // a link on the way
      {"fifo", EntryKind::kOther},
      {"dir", EntryKind::kOther},
      {"zero", root ? EntryKind::kOther : EntryKind::kMissing},
  };
  for (const auto& c : kCases) {
    EntryKind kind = EntryKind::kRegular;
    auto file = fs.OpenRegular(base, c.relative, &kind);
    EXPECT_EQ(kind, c.kind) << c.relative;
    EXPECT_EQ(file != nullptr, c.kind == EntryKind::kRegular) << c.relative;
  }
  // The base itself may be reached through a link, as an operator sets up.
  EntryKind kind = EntryKind::kOther;
  EXPECT_NE(fs.OpenRegular(dir.dir() + "ARCHIVES/up/ARCHIVES", "faq.txt", &kind), nullptr);
  EXPECT_EQ(kind, EntryKind::kRegular);
  EXPECT_EQ(ReadFile(dir.path() / "secret"), "secret");
}

TEST(FileSystemTest, CreateNeverWritesThroughWhatStandsThere) {
  TempDir dir;
  auto& fs = HostFileSystem();
  WriteFile(dir.path() / "victim", "victim");
  const std::string temp = dir.dir() + "tempfile.$$$";
  auto make_link = [&] {
    std::filesystem::create_symlink(dir.path() / "victim", dir.path() / "tempfile.$$$");
  };
  auto make_fifo = [&] { ASSERT_EQ(mkfifo(temp.c_str(), 0644), 0); };
  auto make_hard_link = [&] {
    std::filesystem::create_hard_link(dir.path() / "victim", dir.path() / "tempfile.$$$");
  };
  for (const auto& make : {std::function<void()>(make_link), std::function<void()>(make_fifo),
                           std::function<void()>(make_hard_link)}) {
    make();
    auto file = fs.Create(temp);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->Write("section", 7));
    EXPECT_TRUE(file->Close());
    EXPECT_EQ(ReadFile(dir.path() / "victim"), "victim");
    EXPECT_EQ(ReadFile(dir.path() / "tempfile.$$$"), "section");
    EXPECT_TRUE(std::filesystem::is_regular_file(
        std::filesystem::symlink_status(dir.path() / "tempfile.$$$")));
    std::filesystem::remove(dir.path() / "tempfile.$$$");
  }
  // Its own file is emptied; a directory in its place cannot be replaced.
  WriteFile(dir.path() / "tempfile.$$$", "old section");
  auto file = fs.Create(temp);
  ASSERT_NE(file, nullptr);
  std::uint64_t size = 1;
  EXPECT_TRUE(file->Size(&size));
  EXPECT_EQ(size, 0u);
  file.reset();
  std::filesystem::remove(dir.path() / "tempfile.$$$");
  std::filesystem::create_directories(dir.path() / "tempfile.$$$");
  EXPECT_EQ(fs.Create(temp), nullptr);
}

TEST(FileSystemTest, LockWaitHasABound) {
  // Another holder of the lock (here a second lock of this process, which
  // conflicts as another process's would) never lets go: the wait ends
  // once the clock's second has passed, slept in steps that grow to a
  // hundredth (the test's clock sleeps without waiting).
  TempDir dir;
  auto& fs = HostFileSystem();
  testing::FixedClock clock;
  std::unique_ptr<File> held;
  ASSERT_EQ(fs.LockDirectory(dir.dir(), 1, clock, &held), LockResult::kLocked);
  std::unique_ptr<File> second;
  EXPECT_EQ(fs.LockDirectory(dir.dir(), 1, clock, &second), LockResult::kTimedOut);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(clock.MonotonicMicros(), 1'000'000);
  EXPECT_LE(clock.sleeps(), 110);
  // Let go of during a wait: the next try takes it.
  clock.set_on_sleep([&] { held.reset(); });
  EXPECT_EQ(fs.LockDirectory(dir.dir(), 60, clock, &second), LockResult::kLocked);
  EXPECT_NE(second, nullptr);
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
  auto& fs = HostFileSystem();
  EXPECT_EQ(fs.KindOfPath(fifo), PathKind::kOther);
  WriteFile(dir.path() / "tool", "old");
  std::filesystem::permissions(dir.path() / "tool", std::filesystem::perms::owner_all);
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
  ASSERT_TRUE(fs.ListDirectory(dir.dir(), &names));
  EXPECT_EQ(names, (std::vector<std::string>{"pipe", "tool"}));
}

// Each failure that a tool reports carries the system's words for it, or
// the host layer's own where the refusal is its own.
TEST(FileSystemTest, FailuresSayWhy) {
  TempDir dir;
  auto& fs = HostFileSystem();
  WriteFile(dir.path() / "file", "x");
  std::filesystem::create_directories(dir.path() / "folder");
  ASSERT_EQ(std::system(("mkfifo " + dir.dir() + "fifo").c_str()), 0);
  std::filesystem::create_symlink(dir.path() / "file", dir.path() / "link");
  const std::string too_long = dir.dir() + std::string(MaxPathLength(), 'x');
  const struct {
    const char* what;
    std::function<bool(FileSystem&, const std::string&, std::string*)> fails;
    const char* why;
  } kCases[] = {
      {"open a missing file",
       [](FileSystem& fs, const std::string& d, std::string* why) {
         return fs.OpenRead(d + "missing", why) == nullptr;
       },
       "No such file or directory"},
      {"read a folder",
       [](FileSystem& fs, const std::string& d, std::string* why) {
         auto folder = fs.OpenRead(d + "folder");
         char byte;
         return folder != nullptr && folder->Read(&byte, 1, why) < 0;
       },
       "Is a directory"},
      {"create below a file",
       [](FileSystem& fs, const std::string& d, std::string* why) {
         return fs.Create(d + "file/new", why) == nullptr;
       },
       "Not a directory"},
      {"create where a folder stands",
       [](FileSystem& fs, const std::string& d, std::string* why) {
         return fs.Create(d + "folder", why) == nullptr;
       },
       "Is a directory"},
      {"make a nameless file in a missing folder",
       [](FileSystem& fs, const std::string& d, std::string* why) {
         return fs.CreateUnnamed(d + "missing/", why) == nullptr;
       },
       "No such file or directory"},
      {"open a FIFO as a regular file",
       [](FileSystem& fs, const std::string& d, std::string* why) {
         EntryKind kind;
         return fs.OpenRegular(d, "fifo", &kind, why) == nullptr && kind == EntryKind::kOther;
       },
       "Not a regular file"},
      {"open a link as a regular file",
       [](FileSystem& fs, const std::string& d, std::string* why) {
         EntryKind kind;
         return fs.OpenRegular(d, "link", &kind, why) == nullptr && kind == EntryKind::kLink;
       },
       "Is a symbolic link"},
      {"list a missing folder",
       [](FileSystem& fs, const std::string& d, std::string* why) {
         std::vector<std::string> names;
         return !fs.ListDirectory(d + "missing", &names, why);
       },
       "No such file or directory"},
      {"list a file",
       [](FileSystem& fs, const std::string& d, std::string* why) {
         std::vector<std::string> names;
         return !fs.ListDirectory(d + "file", &names, why);
       },
       "Not a directory"},
      {"look at what is missing",
       [](FileSystem& fs, const std::string& d, std::string* why) {
         return fs.KindOfPath(d + "missing", why) == PathKind::kMissing;
       },
       "No such file or directory"},
      {"look at a path too long for the host",
       [&too_long](FileSystem& fs, const std::string&, std::string* why) {
         return fs.KindOfPath(too_long, why) == PathKind::kUnknown;
       },
       "File name too long"},
      {"publish a closed file",
       [](FileSystem& fs, const std::string& d, std::string* why) {
         auto file = fs.CreateUnnamed(d);
         return file != nullptr && file->Close() &&
                fs.Publish(*file, d + "new", why) == PublishResult::kError;
       },
       "Bad file descriptor"},
      {"write a closed file",
       [](FileSystem& fs, const std::string& d, std::string* why) {
         auto file = fs.CreateUnnamed(d);
         return file != nullptr && file->Close() && !file->Write("x", 1, why);
       },
       "Bad file descriptor"},
      {"close a file twice",
       [](FileSystem& fs, const std::string& d, std::string* why) {
         auto file = fs.OpenRead(d + "file");
         return file != nullptr && file->Close() && !file->Close(why);
       },
       "Bad file descriptor"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string why;
    EXPECT_TRUE(c.fails(fs, dir.dir(), &why));
    EXPECT_EQ(why, c.why);
  }
}

}  // namespace
}  // namespace quorbel::platform
