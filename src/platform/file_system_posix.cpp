#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "platform/case_variants_posix.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_posix.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/path_resolution_posix.h"
#include "platform/portable_file_calls.h"
#include "platform/stream_file.h"

namespace quorbel::platform {
namespace {

class StandardInputFile : public StreamFile {
 public:
  explicit StandardInputFile(StopSignal& stop) : stop_(stop) {}

 protected:
  std::int64_t ReadStream(void* buffer, std::size_t n, std::string* why) override {
    for (;;) {
      ssize_t got = read(STDIN_FILENO, buffer, n);
      if (got >= 0) return got;
      if (!RetryAfterSignal(stop_)) {
        SayWhy(why, errno);
        return -1;
      }
    }
  }

 private:
  StopSignal& stop_;
};

// Null, with *why set to the system's words for the errno value `error`.
std::unique_ptr<File> NoFile(std::string* why, int error) {
  SayWhy(why, error);
  return nullptr;
}

// kError, with *why set likewise.
PublishResult NotPublished(std::string* why, int error) {
  SayWhy(why, error);
  return PublishResult::kError;
}

std::atomic<unsigned> folder_counter{0};

// The first sleep of a wait for a directory lock that another holds.
constexpr std::int64_t kFirstLockPauseMicros = 1000;

#if QUORBEL_HAVE_NAMELESS_FILES
// Naming a nameless file through /proc/self/fd needs /proc, which a chroot
// or a container may lack; once that is seen, every file of the run gets a
// temporary name instead.
std::atomic<bool> proc_names_work{true};

// Gives the nameless file its name through /proc/self/fd. Nothing when
// there is no /proc: the file then has a temporary name, which the caller
// publishes as any other.
std::optional<PublishResult> LinkNameless(PosixFile& file, const std::string& target,
                                          std::string* why) {
  std::string proc = "/proc/self/fd/" + std::to_string(file.fd());
  if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    NoteEntryMade(target);
    return PublishResult::kDone;
  }
  int error = errno;
  if (error != ENOENT || Exists(proc)) {
    return error == EEXIST ? PublishResult::kTaken : NotPublished(why, error);
  }
  // No /proc here: this file and every later one get a temporary name.
  proc_names_work = false;
  std::string directory, last;
  SplitLast(target, &directory, &last);
  if (!file.MoveToTempName(directory, why)) return PublishResult::kError;
  return std::nullopt;
}

// Gives the nameless file a temporary name in `directory` through
// /proc/self/fd as well, so that a rename can replace what its final name
// holds. Nothing when that was done or when there is no /proc (the file is
// then left nameless); kError when it failed.
std::optional<PublishResult> LinkNamelessToTempName(PosixFile& file, const std::string& directory,
                                                    std::string* why) {
  std::string proc = "/proc/self/fd/" + std::to_string(file.fd());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = NextTempName(directory);
    if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      file.SetTempPath(std::move(temp));
      return std::nullopt;
    }
    int error = errno;
    if (error == EEXIST) continue;
    if (error != ENOENT || Exists(proc)) return NotPublished(why, error);
    proc_names_work = false;  // no /proc here
    return std::nullopt;
  }
  return NotPublished(why, EEXIST);
}
#endif

// Waits for an advisory lock. A stop signal interrupts the wait (the stop
// handlers do not restart calls), and then it fails.
int LockFd(int fd, StopSignal& stop) {
  for (;;) {
    if (flock(fd, LOCK_EX) == 0) return 0;
    if (!RetryAfterSignal(stop)) return -1;
  }
}

// The file from CreateUnnamed() that `file` is, with *target the host path
// it is to be given (resolved for a new name); null when it is not one (or
// is closed) or the host cannot take the path, with *why saying so.
PosixFile* ToPublish(File& file, std::string_view path, std::string* target, std::string* why) {
  auto* posix = dynamic_cast<PosixFile*>(&file);
  if (posix == nullptr || posix->fd() < 0) {
    SayWhy(why, EBADF);
    return nullptr;
  }
  if (!HostPathForCreate(path, target)) {
    SayWhy(why, errno);
    return nullptr;
  }
  return posix;
}

class PosixFileSystem : public FileSystem {
 public:
  explicit PosixFileSystem(StopSignal& stop) : stop_(stop) {}

  std::unique_ptr<File> OpenRead(std::string_view path, std::string* why = nullptr) override {
    int fd = OpenWithCase(ToHostPath(path), O_RDONLY, stop_);
    if (fd < 0) return NoFile(why, errno);
    return std::make_unique<PosixFile>(fd, stop_);
  }

  std::unique_ptr<File> OpenRegular(std::string_view base, std::string_view relative,
                                    EntryKind* kind, std::string* why = nullptr) override {
    std::string path;
    int error = 0;
    EntryKind found = FindBelow(base, relative, &path, &error);
    int fd = -1;
    if (found == EntryKind::kRegular) {
      fd = OpenRegularFile(path, stop_);
      error = fd < 0 ? errno : 0;
      if (fd < 0) found = EntryKind::kOther;
    }
    if (kind != nullptr) *kind = found;
    if (fd >= 0) return std::make_unique<PosixFile>(fd, stop_);
    if (error != 0) return NoFile(why, error);
    SayWhy(why, found == EntryKind::kLink ? "Is a symbolic link" : kNotRegular);
    return nullptr;
  }

  std::unique_ptr<File> Create(std::string_view path, std::string* why = nullptr) override {
    std::string host;
    if (!HostPathForCreate(path, &host)) return NoFile(why, errno);
    struct stat st;
    if (lstat(host.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || st.st_nlink > 1)) {
      // Not the program's own file: emptying it would empty what it leads
      // to, and opening a FIFO or a device would block or never end.
      if (unlink(host.c_str()) != 0) return NoFile(why, errno);
    }
    int fd = OpenRetrying(host.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK, stop_);
    if (fd < 0) return NoFile(why, errno);
    int error = 0;
    if (fstat(fd, &st) != 0 || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
      error = errno;
    } else if (!S_ISREG(st.st_mode) || st.st_nlink > 1) {
      // Something took its place after the removal: it is left alone.
      SayWhy(why, kNotRegular);
      close(fd);
      return nullptr;
    } else if (ftruncate(fd, 0) != 0) {
      error = errno;
    }
    if (error != 0) {
      close(fd);
      return NoFile(why, error);
    }
    NoteEntryMade(host);
    return std::make_unique<PosixFile>(fd, stop_);
  }

  std::unique_ptr<File> OpenLocked(std::string_view path, bool create,
                                   std::string* why = nullptr) override {
    std::string host = ToHostPath(path);
    int fd = OpenWithCase(host, O_RDWR, stop_);
    if (fd < 0 && create && errno == ENOENT) {
      std::string made = ResolveForCreate(host);
      fd = OpenRetrying(made.c_str(), O_RDWR | O_CREAT, stop_);
      if (fd >= 0) NoteEntryMade(made);
    }
    if (fd < 0) return NoFile(why, errno);
    if (LockFd(fd, stop_) != 0) {
      int error = errno;
      close(fd);
      return NoFile(why, error);
    }
    return std::make_unique<PosixFile>(fd, stop_);
  }

  std::unique_ptr<File> TryOpenLocked(std::string_view path, bool* busy,
                                      std::string* why = nullptr) override {
    *busy = false;
    // O_NONBLOCK: opening a FIFO or a device of that name must not wait
    // either; for a regular file it changes nothing.
    constexpr int kFlags = O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    std::string host = ToHostPath(path);
    if (Unusable(host)) return NoFile(why, errno);
    int fd = open(host.c_str(), kFlags, 0666);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
      fd = open(ResolveForCreate(host).c_str(), kFlags, 0666);
    }
    if (fd < 0) return NoFile(why, errno);
    struct stat st;
    if (fstat(fd, &st) != 0) {
      int error = errno;
      close(fd);
      return NoFile(why, error);
    }
    if (!S_ISREG(st.st_mode)) {
      close(fd);
      SayWhy(why, kNotRegular);
      return nullptr;
    }
    // A second name may be anyone's file, outside this folder.
    if (st.st_nlink != 1) {
      close(fd);
      SayWhy(why, "Has another hard link");
      return nullptr;
    }
    for (;;) {
      if (flock(fd, LOCK_EX | LOCK_NB) == 0) return std::make_unique<PosixFile>(fd, stop_);
      if (errno != EINTR) break;
    }
    int error = errno;
    *busy = error == EWOULDBLOCK;
    close(fd);
    return NoFile(why, error);
  }

  std::unique_ptr<File> CreateUnnamed(std::string_view directory,
                                      std::string* why = nullptr) override {
    std::string dir = ToHostPath(directory);
    if (Unusable(dir)) return NoFile(why, errno);
#if QUORBEL_HAVE_NAMELESS_FILES
    if (proc_names_work) {
      // The directory as spelt first (a hold directory nearly always is):
      // it is resolved only when it is not there so.
      int fd = OpenRetrying(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_RDWR, stop_);
      if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
        int error = errno;
        std::string resolved = ResolveHostPath(dir);
        if (resolved != dir) {
          dir = std::move(resolved);
          fd = OpenRetrying(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_RDWR, stop_);
        } else {
          errno = error;  // the look-up's own errors say nothing of the open
        }
      }
      if (fd >= 0) return std::make_unique<PosixFile>(fd, stop_);
      if (errno == ENOENT || errno == ENOTDIR || errno == EACCES || errno == EROFS ||
          errno == ENOSPC || errno == EDQUOT || errno == EINTR) {
        return NoFile(why, errno);
      }
    }
#endif
    // The file system cannot make a nameless file, or it could not be named.
    dir = ResolveHostPath(dir);
    std::string temp;
    int fd = CreateTempName(dir, &temp, stop_);
    if (fd < 0) return NoFile(why, errno);
    return std::make_unique<PosixFile>(fd, temp, stop_);
  }

  PublishResult Publish(File& file, std::string_view path, std::string* why = nullptr) override {
#if QUORBEL_HAVE_NAMELESS_FILES
    // The name in its directory as spelt first (a hold directory nearly
    // always is): where that directory exists, it is the name a look-up
    // would give. Any failure but a taken name goes the long way below.
    if (auto* nameless = dynamic_cast<PosixFile*>(&file);
        nameless != nullptr && nameless->fd() >= 0 && nameless->temp_path().empty() &&
        proc_names_work) {
      std::string exact = ToHostPath(path);
      if (!Unusable(exact)) {
        std::string proc = "/proc/self/fd/" + std::to_string(nameless->fd());
        if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, exact.c_str(), AT_SYMLINK_FOLLOW) == 0) {
          NoteEntryMade(exact);
          return PublishResult::kDone;
        }
        if (errno == EEXIST) return PublishResult::kTaken;
      }
    }
#endif
    std::string target;
    PosixFile* posix = ToPublish(file, path, &target, why);
    if (posix == nullptr) return PublishResult::kError;
#if QUORBEL_HAVE_NAMELESS_FILES
    if (posix->temp_path().empty()) {
      std::optional<PublishResult> named = LinkNameless(*posix, target, why);
      if (named) return *named;
    }
#endif
    int result = link(posix->temp_path().c_str(), target.c_str());
    if (result == 0) {
      unlink(posix->temp_path().c_str());
      posix->ForgetTempPath();
    } else if (errno != EEXIST) {
      // No hard links here: a rename that refuses to replace does as well.
      result = RenameWithoutReplacing(posix->temp_path(), target, stop_);
      if (result == 0) posix->ForgetTempPath();
    }
    if (result == 0) {
      NoteEntryMade(target);
      return PublishResult::kDone;
    }
    return errno == EEXIST ? PublishResult::kTaken : NotPublished(why, errno);
  }

  PublishResult PublishReplacing(File& file, std::string_view path,
                                 std::string* why = nullptr) override {
    std::string target;
    PosixFile* posix = ToPublish(file, path, &target, why);
    if (posix == nullptr) return PublishResult::kError;
    struct stat st;
    if (lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return PublishResult::kTaken;
    std::string directory, last;
    SplitLast(target, &directory, &last);
    // A link never replaces, a rename does: a nameless file first gets a
    // temporary name beside the target.
    bool named_here = false;
#if QUORBEL_HAVE_NAMELESS_FILES
    if (posix->temp_path().empty() && proc_names_work) {
      std::optional<PublishResult> failed = LinkNamelessToTempName(*posix, directory, why);
      if (failed) return *failed;
      named_here = !posix->temp_path().empty();
    }
#endif
    if (posix->temp_path().empty() && !posix->MoveToTempName(directory, why)) {
      return PublishResult::kError;
    }
    std::string from = posix->temp_path();
    if (rename(from.c_str(), target.c_str()) == 0) {
      posix->ForgetTempPath();
      NoteEntryMade(target);
      return PublishResult::kDone;
    }
    int error = errno;
    if (named_here) {
      unlink(from.c_str());
      posix->ForgetTempPath();
    }
    return error == EISDIR || error == ENOTEMPTY || error == EEXIST ? PublishResult::kTaken
                                                                    : NotPublished(why, error);
  }

  bool SyncDirectory(std::string_view path) override {
    std::string host;
    if (!ResolvedHostPath(path, &host)) return false;
    int fd = OpenRetrying(host.empty() ? "." : host.c_str(), O_RDONLY | O_DIRECTORY, stop_);
    if (fd < 0) return false;
    bool synced;
    for (;;) {
      if (fsync(fd) == 0) {
        synced = true;
        break;
      }
      // Some file systems cannot sync a directory, and say so: they have
      // nothing to make durable that way.
      if (errno == EINVAL || errno == ENOTSUP || errno == EROFS) {
        synced = true;
        break;
      }
      if (!RetryAfterSignal(stop_)) {
        synced = false;
        break;
      }
    }
    close(fd);
    return synced;
  }

  bool Remove(std::string_view path) override {
    std::string host = ToHostPath(path);
    if (Unusable(host)) return false;
    if (unlink(host.c_str()) == 0) return true;
    if (errno != ENOENT && errno != ENOTDIR) return false;
    std::string resolved = ResolveHostPath(host);
    return resolved != host && unlink(resolved.c_str()) == 0;
  }

  PublishResult Rename(std::string_view from, std::string_view to) override {
    std::string source, target;
    if (!ResolvedHostPath(from, &source) || !HostPathForCreate(to, &target)) {
      return PublishResult::kError;
    }
#if QUORBEL_HAVE_RENAMEAT2
    if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      NoteEntryMade(target);
      return PublishResult::kDone;
    }
    if (errno == EEXIST) return PublishResult::kTaken;
    // Not every file system takes the flag; the others go the long way.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return PublishResult::kError;
#endif
    // A second name, then the first one removed: a crash between leaves
    // the file under both names, never under neither.
    if (link(source.c_str(), target.c_str()) == 0) {
      if (unlink(source.c_str()) != 0) {
        unlink(target.c_str());
        return PublishResult::kError;
      }
      NoteEntryMade(target);
      return PublishResult::kDone;
    }
    if (errno == EEXIST) return PublishResult::kTaken;
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EMLINK) {
      return PublishResult::kError;
    }
    // No hard links here: a rename, after a look that the name is free.
    if (Exists(target)) return PublishResult::kTaken;
    if (rename(source.c_str(), target.c_str()) != 0) return PublishResult::kError;
    NoteEntryMade(target);
    return PublishResult::kDone;
  }

  bool MakeDirectory(std::string_view path, std::string* why = nullptr) override {
    std::string host = ToHostPath(path);
    while (host.size() > 1 && host.back() == '/') host.pop_back();
    std::string made;
    if (!HostPathForCreate(host, &made)) {
      SayWhy(why, errno);
      return false;
    }
    for (;;) {
      if (mkdir(made.c_str(), 0777) == 0) {
        NoteEntryMade(made);
        return true;
      }
      if (!RetryAfterSignal(stop_)) break;
    }
    if (errno != EEXIST) {
      SayWhy(why, errno);
      return false;
    }
    struct stat st;
    if (stat(made.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    SayWhy(why, EEXIST);
    return false;
  }

  EntryState FindEntry(std::string_view path) override {
    std::string host = ToHostPath(path);
    if (Unusable(host)) return EntryState::kError;
    if (Exists(host)) return EntryState::kTaken;
    if (errno != ENOENT && errno != ENOTDIR) return EntryState::kError;
    std::string directory, last;
    SplitLast(host, &directory, &last);
    // The directory as spelt first: it nearly always is, and the look-up
    // stats it anyway; it is resolved only when it is not there so.
    std::string found;
    bool directory_missing = false;
    VariantAnswer answer = FindCaseVariant(directory, last, &found, &directory_missing);
    if (directory_missing && !directory.empty()) {
      // In the directory found the name may stand as spelt, which the
      // look-up of variants does not ask.
      std::string resolved_dir = ResolveHostPath(directory);
      if (resolved_dir != directory) {
        if (Exists(resolved_dir + last)) return EntryState::kTaken;
        answer = FindCaseVariant(resolved_dir, last, &found);
      }
    }
    switch (answer) {
      case VariantAnswer::kFound:
        return EntryState::kTaken;
      case VariantAnswer::kNone:
        return EntryState::kFree;
      case VariantAnswer::kError:
        break;
    }
    return EntryState::kError;
  }

  bool IsFile(std::string_view path) override {
    std::string host;
    if (!ResolvedHostPath(path, &host)) return false;
    struct stat st;
    return stat(host.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  }

  bool IsFileAsSpelt(std::string_view path) override {
    std::string host = ToHostPath(path);
    if (Unusable(host)) return false;
    struct stat st;
    return stat(host.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  }

  std::string Resolve(std::string_view path) override {
    return ResolveHostPath(ToHostPath(path));
  }

  LockResult LockDirectory(std::string_view path, int wait_seconds, Clock& clock,
                           std::unique_ptr<File>* lock) override {
    std::string host;
    if (!ResolvedHostPath(path, &host)) return LockResult::kUnlockable;
    int fd = OpenRetrying(host.empty() ? "." : host.c_str(), O_RDONLY | O_DIRECTORY, stop_);
    if (fd < 0) {
      return errno == EINTR ? LockResult::kStopped : LockResult::kUnlockable;
    }
    LockResult result = WaitForLock(fd, wait_seconds, clock);
    if (result != LockResult::kLocked) {
      close(fd);
      return result;
    }
    *lock = std::make_unique<PosixFile>(fd, stop_);
    return result;
  }

  PathKind KindOfPath(std::string_view path, std::string* why = nullptr) override {
    std::string host = ToHostPath(path);
    struct stat st;
    if (stat(host.empty() ? "." : host.c_str(), &st) != 0) {
      int error = errno;
      SayWhy(why, error);
      return error == ENOENT || error == ENOTDIR ? PathKind::kMissing : PathKind::kUnknown;
    }
    if (S_ISREG(st.st_mode)) return PathKind::kFile;
    if (S_ISDIR(st.st_mode)) return PathKind::kDirectory;
    return PathKind::kOther;
  }

  bool ListDirectory(std::string_view path, std::vector<std::string>* names,
                     std::string* why = nullptr) override {
    std::string host = ToHostPath(path);
    DIR* dir = opendir(host.empty() ? "." : host.c_str());
    if (dir == nullptr) {
      SayWhy(why, errno);
      return false;
    }
    names->clear();
    errno = 0;
    while (dirent* entry = readdir(dir)) {
      std::string_view name = entry->d_name;
      if (name != "." && name != "..") names->emplace_back(name);
      errno = 0;
    }
    bool complete = errno == 0;
    if (!complete) SayWhy(why, errno);
    closedir(dir);
    std::sort(names->begin(), names->end());
    return complete;
  }

  std::string TemporaryDirectory() override {
    const char* tmpdir = getenv("TMPDIR");
    if (tmpdir != nullptr && *tmpdir != '\0') return tmpdir;
    return "/tmp";
  }

  std::unique_ptr<File> StandardInput() override {
    return std::make_unique<StandardInputFile>(stop_);
  }

  bool MakeTemporaryDirectory(std::string* path, std::string* why = nullptr) override {
    std::string base = TemporaryDirectory();
    if (!base.empty() && base.back() != '/') base += '/';
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string candidate = base + "quorbel-" + std::to_string(getpid()) + "-" +
                              std::to_string(folder_counter.fetch_add(1));
      if (Unusable(candidate)) break;
      if (mkdir(candidate.c_str(), 0700) == 0) {
        *path = candidate;
        return true;
      }
      if (errno != EEXIST) break;
    }
    SayWhy(why, errno);
    return false;
  }

  bool RemoveTree(std::string_view path) override {
    return RemoveTreeAt(ToHostPath(path));
  }

  std::string AbsolutePath(std::string_view path) override {
    return platform::AbsolutePath(path);
  }

 private:
  // Tries the lock without waiting in the kernel, sleeping the clock's
  // sleep between tries: a millisecond first, so that a lock let go of
  // soon is had soon, then up to a hundredth. A stop signal ends a sleep
  // early and is seen before the next try.
  LockResult WaitForLock(int fd, int wait_seconds, Clock& clock) {
    const std::int64_t deadline = clock.MonotonicMicros() + std::int64_t{wait_seconds} * 1'000'000;
    std::int64_t pause = kFirstLockPauseMicros;
    for (;;) {
      if (flock(fd, LOCK_EX | LOCK_NB) == 0) return LockResult::kLocked;
      if (errno != EWOULDBLOCK && errno != EINTR) return LockResult::kUnlockable;
      if (stop_.StopRequested()) return LockResult::kStopped;
      const std::int64_t now = clock.MonotonicMicros();
      if (now >= deadline) return LockResult::kTimedOut;
      clock.SleepMicros(std::min(pause, deadline - now));
      pause = std::min(2 * pause, kMicrosPerHundredth);
    }
  }

  StopSignal& stop_;
};

}  // namespace

FileSystem& HostFileSystem() {
  static PosixFileSystem file_system(HostConsole());
  return file_system;
}

std::unique_ptr<FileSystem> NewHostFileSystem(StopSignal& stop) {
  return std::make_unique<PosixFileSystem>(stop);
}

}  // namespace quorbel::platform
