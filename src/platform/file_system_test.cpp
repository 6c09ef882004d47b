/*
 * Runs the host's file system against real folders on disk and checks what it reports with a
 * second view of them, taken through std::filesystem and the ReadFile and WriteFile helpers. New
 * content goes through CreateUnnamed, Write and a publish call, which gives the file its name
 * while it is still open. HostFileSystem() is one object shared by the tests, so they are kept
 * apart by fresh temporary folders. Concatenation relies on dir() ending in a separator, while
 * path() is the same folder for the std::filesystem side.
 */
#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/path.h"
#include "tests/support/fakes.h"
#include "tests/support/folders.h"

namespace quorbel::platform {
namespace {

using testing::DirectoryOfLength;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

TEST(FileSystemTest, FindEntry) {
  TempDir dir;
  // The helper makes the missing HOLD folder on the way.
  WriteFile(dir.path() / "HOLD" / "7.MSG", "");
  // A folder under a message's name takes that name just as a file does.
  std::filesystem::create_directories(dir.path() / "HOLD" / "5.msg");
  auto& fs = HostFileSystem();
  EXPECT_EQ(fs.FindEntry(dir.dir() + "HOLD/5.msg"), EntryState::kTaken);
  EXPECT_EQ(fs.FindEntry(dir.dir() + "HOLD/7.msg"), EntryState::kTaken);
  EXPECT_EQ(fs.FindEntry(dir.dir() + "hold/7.msg"), EntryState::kTaken);
  EXPECT_EQ(fs.FindEntry(dir.dir() + "HOLD/6.msg"), EntryState::kFree);
  // A missing parent folder counts as a free name, not as an error, so kFree alone does not
  // promise that a file can be created there.
  EXPECT_EQ(fs.FindEntry(dir.dir() + "NOHOLD/1.msg"), EntryState::kFree);
}

TEST(FileSystemTest, SyncOfAFileAndOfItsDirectory) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "HOLD");
  auto& fs = HostFileSystem();
  std::unique_ptr<File> file = fs.CreateUnnamed(dir.dir() + "HOLD/");
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->Write("message", 7));
  EXPECT_TRUE(file->Sync());
  // The name is given while the file is open, so Close comes afterwards. Until a publish succeeds,
  // the Windows file object still owns its temporary name and deletes it on destruction.
  EXPECT_EQ(fs.Publish(*file, dir.dir() + "HOLD/1.msg"), PublishResult::kDone);
  EXPECT_TRUE(fs.SyncDirectory(dir.dir() + "hold/"));  // spelt as the robot's folder is found
  EXPECT_TRUE(file->Close());
  // A closed file has no handle left to flush, so Sync must report failure instead of passing as
  // if there were nothing to do.
  EXPECT_FALSE(file->Sync());
  EXPECT_EQ(ReadFile(dir.path() / "HOLD" / "1.msg"), "message");
  std::unique_ptr<File> queue = fs.OpenLocked(dir.dir() + "queue.dat", true);
  ASSERT_NE(queue, nullptr);
  EXPECT_TRUE(queue->Sync());  // with nothing written
}

TEST(FileSystemTest, OpenLockedCreatesOnlyWhenAsked) {
  TempDir dir;
  auto& fs = HostFileSystem();
  EXPECT_EQ(fs.OpenLocked(dir.dir() + "queue.dat", false), nullptr);
  // The returned file is a temporary, destroyed at the end of this statement, so its lock is gone
  // while the created file stays.
  EXPECT_NE(fs.OpenLocked(dir.dir() + "quorbel.log", true), nullptr);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "quorbel.log"));
  std::unique_ptr<File> lock;
  testing::FixedClock clock;
  EXPECT_EQ(fs.LockDirectory(dir.dir(), 1, clock, &lock), LockResult::kLocked);
  EXPECT_NE(lock, nullptr);
  std::unique_ptr<File> none;
  // A folder that does not exist cannot be locked at all, which is told apart from a lock that is
  // held or timed out; the caller's pointer stays null.
  EXPECT_EQ(fs.LockDirectory(dir.dir() + "missing/", 1, clock, &none), LockResult::kUnlockable);
  EXPECT_EQ(none, nullptr);
}

TEST(FileSystemTest, PublishReplacingReplacesAFileNeverAFolder) {
  TempDir dir;
  auto& fs = HostFileSystem();
  WriteFile(dir.path() / "faq.txt", "old");
  std::filesystem::create_directories(dir.path() / "folder");
  auto file = fs.CreateUnnamed(dir.dir());
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->Write("new", 3));
  // A refused publish leaves the file unpublished and still usable, which is why the same object
  // can be published as faq.txt below.
  EXPECT_EQ(fs.PublishReplacing(*file, dir.dir() + "folder"), PublishResult::kTaken);
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "folder"));
  EXPECT_EQ(fs.PublishReplacing(*file, dir.dir() + "faq.txt"), PublishResult::kDone);
  EXPECT_TRUE(file->Close());
  EXPECT_EQ(ReadFile(dir.path() / "faq.txt"), "new");
  auto fresh = fs.CreateUnnamed(dir.dir());
  ASSERT_NE(fresh, nullptr);
  ASSERT_TRUE(fresh->Write("x", 1));
  // Replacing does not require an old file: a free name is simply taken.
  EXPECT_EQ(fs.PublishReplacing(*fresh, dir.dir() + "more.txt"), PublishResult::kDone);
  EXPECT_TRUE(fresh->Close());
  std::vector<std::string> names;
  ASSERT_TRUE(fs.ListDirectory(dir.dir(), &names));
  // The exact list also shows that no temporary name is left behind by either publish.
  EXPECT_EQ(names, (std::vector<std::string>{"faq.txt", "folder", "more.txt"}));
}

TEST(FileSystemTest, RenameMovesAFileNeverOverAnother) {
  TempDir dir;
  auto& fs = HostFileSystem();
  WriteFile(dir.path() / "HOLD" / "a.pkt", "packet");
  WriteFile(dir.path() / "ROUTED" / "taken.pkt", "older");
  std::filesystem::create_directories(dir.path() / "ROUTED" / "folder.pkt");
  const std::string from = dir.dir() + "HOLD/a.pkt";
  // A refused rename must leave both sides alone: the older packet keeps its content and the
  // source stays where it was, ready for the next attempts.
  EXPECT_EQ(fs.Rename(from, dir.dir() + "ROUTED/taken.pkt"), PublishResult::kTaken);
  EXPECT_EQ(fs.Rename(from, dir.dir() + "ROUTED/folder.pkt"), PublishResult::kTaken);
  EXPECT_EQ(ReadFile(dir.path() / "ROUTED" / "taken.pkt"), "older");
  EXPECT_TRUE(fs.IsFile(from));
  // The target name is free here, so the error can only come from the missing source. The next
  // case has a good source but no folder to move it into, and is an error too, not kTaken.
  EXPECT_EQ(fs.Rename(dir.dir() + "HOLD/missing.pkt", dir.dir() + "ROUTED/m.pkt"),
            PublishResult::kError);
  EXPECT_EQ(fs.Rename(from, dir.dir() + "NOFOLDER/a.pkt"), PublishResult::kError);
  // The folder as the robot spells it, found whatever its case on disk.
  EXPECT_EQ(fs.Rename(dir.dir() + "hold/a.pkt", dir.dir() + "routed/a.pkt"), PublishResult::kDone);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "HOLD" / "a.pkt"));
  EXPECT_EQ(ReadFile(dir.path() / "ROUTED" / "a.pkt"), "packet");
  EXPECT_TRUE(fs.SyncDirectory(dir.dir() + "ROUTED/"));
}

TEST(FileSystemTest, MakeDirectoryMakesOneLevelOrFindsIt) {
  TempDir dir;
  auto& fs = HostFileSystem();
  WriteFile(dir.path() / "file", "");
  EXPECT_TRUE(fs.MakeDirectory(dir.dir() + "outbound.001"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "outbound.001"));
  EXPECT_TRUE(fs.MakeDirectory(dir.dir() + "outbound.001/"));  // there already
  // The parent exists by now, so one more level can be made; a trailing separator makes no
  // difference.
  EXPECT_TRUE(fs.MakeDirectory(dir.dir() + "outbound.001/139c04d2.pnt/"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "outbound.001" / "139c04d2.pnt"));
  // What stands in the way is told.
  std::string why;
  // An existing entry counts as success only if it is a directory; a plain file of that name is a
  // failure.
  EXPECT_FALSE(fs.MakeDirectory(dir.dir() + "file", &why));
  EXPECT_FALSE(why.empty());
  // Emptied so that the next check cannot pass on the words left by the previous failure.
  why.clear();
  // Only the last part is ever made, so a missing parent is a failure and is not created along the
  // way.
  EXPECT_FALSE(fs.MakeDirectory(dir.dir() + "missing/below", &why));
  EXPECT_FALSE(why.empty());
}

TEST(FileSystemTest, KindOfPathAndListDirectory) {
  TempDir dir;
  WriteFile(dir.path() / "b.msg", "");
  WriteFile(dir.path() / "A.PKT", "");
  std::filesystem::create_directories(dir.path() / "sub");
  WriteFile(dir.path() / "sub" / "deeper.msg", "");
  auto& fs = HostFileSystem();
  EXPECT_EQ(fs.KindOfPath(dir.dir() + "b.msg"), PathKind::kFile);
  EXPECT_EQ(fs.KindOfPath(dir.dir() + "sub"), PathKind::kDirectory);
  EXPECT_EQ(fs.KindOfPath(dir.dir() + "sub/"), PathKind::kDirectory);
  EXPECT_EQ(fs.KindOfPath(dir.dir() + "missing"), PathKind::kMissing);
  std::vector<std::string> names;
  ASSERT_TRUE(fs.ListDirectory(dir.path().string(), &names));
  // Names come sorted by byte value, so the capital A (65) precedes b (98), and the list does not
  // descend into sub: deeper.msg is absent.
  EXPECT_EQ(names, (std::vector<std::string>{"A.PKT", "b.msg", "sub"}));
  EXPECT_FALSE(fs.ListDirectory(dir.dir() + "missing", &names));
  EXPECT_FALSE(fs.TemporaryDirectory().empty());
}

// A file system made with a stop of its own ends a wait for a lock that
// another holder keeps (here another thread's, which conflicts as another
// process's would) once that stop is asked for, and only then.
TEST(FileSystemTest, LockWaitEndsOnTheStopItIsGiven) {
  TempDir dir;
  testing::StopFlag stop;
  std::unique_ptr<FileSystem> fs = NewHostFileSystem(stop);
  testing::FixedClock clock;
  std::unique_ptr<File> held;
  ASSERT_EQ(fs->LockDirectory(dir.dir(), 1, clock, &held), LockResult::kLocked);
  // Set before the second attempt starts, so the result does not depend on timing: the lock is
  // found held, then the stop is seen.
  stop.stopped = true;
  // Starts at a value the test does not expect, so the check below proves that the thread stored
  // its own result.
  LockResult waited = LockResult::kLocked;
  std::unique_ptr<File> second;
  // It has to be another thread: a Windows mutex is owned by a thread, and its owner would acquire
  // it again at once instead of waiting. The stop is looked at before the 60-second bound, so the
  // answer is kStopped and not kTimedOut.
  std::thread other([&] { waited = fs->LockDirectory(dir.dir(), 60, clock, &second); });
  other.join();
  EXPECT_EQ(waited, LockResult::kStopped);
  EXPECT_EQ(second, nullptr);
  // The host's own file system is not stopped by it.
  held.reset();
  // The stop flag is still set here, but this object listens to the console's stop signal instead.
  EXPECT_EQ(HostFileSystem().LockDirectory(dir.dir(), 1, clock, &held), LockResult::kLocked);
}

// A fresh folder of the program's own for each call, gone again with all
// it holds; a path made absolute as the current directory gives it.
TEST(FileSystemTest, TemporaryDirectoriesAndAbsolutePaths) {
  auto& fs = HostFileSystem();
  std::string first, second;
  ASSERT_TRUE(fs.MakeTemporaryDirectory(&first));
  ASSERT_TRUE(fs.MakeTemporaryDirectory(&second));
  EXPECT_NE(first, second);
  EXPECT_EQ(fs.KindOfPath(first), PathKind::kDirectory);
  std::vector<std::string> names;
  ASSERT_TRUE(fs.ListDirectory(first, &names));
  EXPECT_TRUE(names.empty());
  WriteFile(std::filesystem::path(first) / "sub" / "deeper.txt", "x");
  // The tree is removed with its contents, although the folder is not empty, and the second folder
  // beside it must survive.
  EXPECT_TRUE(fs.RemoveTree(first));
  EXPECT_EQ(fs.KindOfPath(first), PathKind::kMissing);
  EXPECT_EQ(fs.KindOfPath(second), PathKind::kDirectory);
  EXPECT_TRUE(fs.RemoveTree(second));

  std::filesystem::path here = std::filesystem::current_path();
  // The parts are folded without needing "a" to exist: "a/../b" becomes "b" below the current
  // directory.
  EXPECT_EQ(fs.AbsolutePath("a" + std::string(1, PathSeparator()) + ".." +
                            std::string(1, PathSeparator()) + "b"),
            (here / "b").string());
  EXPECT_EQ(fs.AbsolutePath(here.string()), here.string());
}

TEST(FileSystemTest, TryOpenLockedNeverWaits) {
  TempDir dir;
  auto& fs = HostFileSystem();
  const std::string path = dir.dir() + "quorbel.ser";
  // Starts true so that the check below proves a successful call clears it.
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
  // Room for four bytes but only three arrive, so the file holds exactly "abc": reopening neither
  // truncated it nor added to it, and reading starts at the beginning.
  EXPECT_EQ(second->Read(bytes, sizeof bytes), 3);
  EXPECT_EQ(std::string(bytes, 3), "abc");
  // Close alone must release the lock, since the object itself is still alive when the file is
  // opened again.
  EXPECT_TRUE(second->Close());
  EXPECT_NE(fs.TryOpenLocked(path, &busy), nullptr) << "a closed file leaves no lock behind";
  // Failures that no waiting mends.
  std::filesystem::create_directories(dir.path() / "dir.ser");
  // Null with busy false tells the caller that trying again later is pointless; only a held lock
  // sets busy.
  EXPECT_EQ(fs.TryOpenLocked(dir.dir() + "dir.ser", &busy), nullptr);
  EXPECT_FALSE(busy);
  EXPECT_EQ(fs.TryOpenLocked(dir.dir() + "missing/quorbel.ser", &busy), nullptr);
  EXPECT_FALSE(busy);
}

TEST(FileSystemTest, TryOpenLockedRefusesAFileWithASecondName) {
  // A hard link to a file elsewhere, as anyone who can write the directory
  // can make one: the file it shares is neither opened nor changed, and
  // once it has one name again it is the directory's own.
  TempDir dir;
  auto& fs = HostFileSystem();
  WriteFile(dir.path() / "notes.txt", "theirs");
  std::filesystem::create_hard_link(dir.path() / "notes.txt", dir.path() / "quorbel.ser");
  bool busy = true;
  EXPECT_EQ(fs.TryOpenLocked(dir.dir() + "quorbel.ser", &busy), nullptr);
  EXPECT_FALSE(busy);
  EXPECT_EQ(ReadFile(dir.path() / "notes.txt"), "theirs");
  EXPECT_EQ(ReadFile(dir.path() / "quorbel.ser"), "theirs");
  std::filesystem::remove(dir.path() / "notes.txt");
  EXPECT_NE(fs.TryOpenLocked(dir.dir() + "quorbel.ser", &busy), nullptr);
}

// One character beyond the host's limit, every operation fails as on a file
// that cannot be opened, and none of them takes the file whose name is one
// character shorter (at the limit, and usable) in its place, nor a spelling
// found ignoring case.
TEST(FileSystemTest, PathBeyondTheHostLimitFailsAndTouchesNothing) {
  TempDir dir;
  auto& fs = HostFileSystem();
  const std::size_t limit = MaxPathLength();
  // The length asked for includes the separator added here. With a limit of 259, deep has 248
  // characters, and the 11 of "tempfile.$$" bring the path to exactly 259.
  const std::string deep = DirectoryOfLength(dir.path(), limit - 11).string() + PathSeparator();
  const std::string at_limit = deep + "tempfile.$$";
  ASSERT_EQ(at_limit.size(), limit);
  WriteFile(at_limit, "keep");
  EXPECT_NE(fs.OpenRead(at_limit), nullptr) << "a path at the limit is usable";

  std::string upper = deep;
  // Starting after the temporary folder's own path changes the case only of the parts below it.
  for (std::size_t i = dir.path().string().size(); i < upper.size(); ++i) {
    if (upper[i] == 'd') upper[i] = 'D';
  }
  // Both are one character over, such as 248 + 12 = 260 against 259. Cutting off the last one
  // would give the existing file, in its own spelling or in another case.
  for (const std::string& too_long : {deep + "tempfile.$$$", upper + "TEMPFILE.$$$"}) {
    SCOPED_TRACE(too_long.substr(0, 40));
    ASSERT_EQ(too_long.size(), limit + 1);
    // On a shortened path this call would empty the existing file, and Remove below would delete
    // it; the final checks would show either.
    EXPECT_EQ(fs.Create(too_long), nullptr);
    EXPECT_EQ(fs.OpenRead(too_long), nullptr);
    EXPECT_EQ(fs.OpenLocked(too_long, true), nullptr);
    bool busy = true;
    EXPECT_EQ(fs.TryOpenLocked(too_long, &busy), nullptr);
    EXPECT_FALSE(busy);
    EXPECT_FALSE(fs.Remove(too_long));
    // An error and not kFree, or a caller would choose a name that can never be created.
    EXPECT_EQ(fs.FindEntry(too_long), EntryState::kError);
    EXPECT_FALSE(fs.IsFile(too_long));
    EXPECT_EQ(fs.Resolve(too_long), too_long);
    // Made in the short folder so that only the target can be the reason for the refusal.
    auto file = fs.CreateUnnamed(dir.dir());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(fs.Publish(*file, too_long), PublishResult::kError);
  }
  EXPECT_EQ(fs.CreateUnnamed(deep + std::string(20, 'x') + PathSeparator()), nullptr);
  std::unique_ptr<File> lock;
  testing::FixedClock clock;
  EXPECT_EQ(fs.LockDirectory(deep + std::string(20, 'x'), 1, clock, &lock),
            LockResult::kUnlockable);
  // Base and relative name each fit by themselves; it is their joined length that must be checked.
  // The next line joins to exactly the limit and opens.
  EXPECT_EQ(fs.OpenRegular(deep, "tempfile.$$$", nullptr), nullptr);
  EXPECT_NE(fs.OpenRegular(deep, "tempfile.$$", nullptr), nullptr);
  EXPECT_EQ(ReadFile(at_limit), "keep");
  std::size_t entries = 0;
  // Looks at the folder itself, since a file created under a shortened or altered name would show
  // up here as a second entry.
  for (const auto& entry : std::filesystem::directory_iterator(deep)) {
    EXPECT_EQ(entry.path().string(), at_limit);
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

// At a NUL the host would read the path as a shorter one.
TEST(FileSystemTest, PathHoldingANulFailsAndTouchesNothing) {
  TempDir dir;
  auto& fs = HostFileSystem();
  WriteFile(dir.path() / "fa", "keep");
  // The explicit length of 8 keeps the NUL and what follows it; built from the literal alone, the
  // string would end at "fa", the very file that must stay untouched.
  const std::string with_nul = dir.dir() + std::string("fa\0q.txt", 8);
  EXPECT_EQ(fs.OpenRead(with_nul), nullptr);
  EXPECT_EQ(fs.Create(with_nul), nullptr);
  EXPECT_EQ(fs.OpenLocked(with_nul, true), nullptr);
  bool busy = true;
  EXPECT_EQ(fs.TryOpenLocked(with_nul, &busy), nullptr);
  EXPECT_FALSE(busy);
  EXPECT_FALSE(fs.Remove(with_nul));
  EXPECT_EQ(fs.FindEntry(with_nul), EntryState::kError);
  EXPECT_FALSE(fs.IsFile(with_nul));
  // The NUL sits in the relative part here, so checking the base alone would not catch it.
  EXPECT_EQ(fs.OpenRegular(dir.dir(), std::string("fa\0q.txt", 8), nullptr), nullptr);
  EXPECT_EQ(ReadFile(dir.path() / "fa"), "keep");
}

}  // namespace
}  // namespace quorbel::platform
