#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/case_variants_posix.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/path.h"

namespace quorbel::platform {
namespace {

// A call that a signal interrupted is made again, unless the signal asked
// the run to stop: then it fails, so that no wait outlasts a stop.
bool RetryAfterSignal() {
  return errno == EINTR && !HostConsole().StopRequested();
}

int OpenRetrying(const char* path, int flags, mode_t mode = 0666) {
  for (;;) {
    int fd = open(path, flags | O_CLOEXEC, mode);
    if (fd >= 0 || !RetryAfterSignal()) return fd;
  }
}

// A path that the kernel cannot take whole: longer than PATH_MAX allows, or
// holding a NUL, at which the kernel would read it as a shorter path that
// names some other file. It fails before any look-up, so that the search
// for a case variant never stands another name in its place.
bool Unusable(const std::string& host_path) {
  if (host_path.size() > MaxPathLength()) {
    errno = ENAMETOOLONG;
    return true;
  }
  if (host_path.find('\0') != std::string::npos) {
    errno = EINVAL;
    return true;
  }
  return false;
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Looks in `directory` (host form, "" for the current one) for an entry
// whose name equals `name` ignoring case by reading the directory: the
// exact spelling if present, else the first such name in byte order.
// Returns false when there is none or the directory cannot be read; *error
// tells the two apart. For the directories of a path, each looked at once.
bool ReadCaseVariant(const std::string& directory, std::string_view name, std::string* found,
                     bool* error) {
  *error = false;
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) {
    *error = errno != ENOENT && errno != ENOTDIR;
    return false;
  }
  bool have = false;
  while (dirent* entry = readdir(dir)) {
    std::string_view candidate = entry->d_name;
    if (candidate == "." || candidate == "..") continue;
    if (!SameIgnoringCase(candidate, name)) continue;
    if (candidate == name) {
      *found = std::string(candidate);
      have = true;
      break;
    }
    if (!have || candidate < *found) *found = std::string(candidate);
    have = true;
  }
  closedir(dir);
  return have;
}

// Splits a host path into its directory part (with its trailing '/', or
// empty) and its last part.
void SplitLast(const std::string& path, std::string* directory, std::string* last) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    directory->clear();
    *last = path;
  } else {
    *directory = path.substr(0, slash + 1);
    *last = path.substr(slash + 1);
  }
}

std::string ResolveHostPath(const std::string& path) {
  // Every part spelt exactly as it exists is the common case, and the
  // answer then is the path itself: one lookup instead of one per part.
  if (Unusable(path) || Exists(path)) return path;
  std::string resolved;
  std::size_t start = 0;
  if (!path.empty() && path[0] == '/') {
    resolved = "/";
    start = 1;
  }
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    bool last = end == std::string::npos;
    if (last) end = path.size();
    std::string part = path.substr(start, end - start);
    if (!part.empty() && part != "." && part != ".." && !Exists(resolved + part)) {
      std::string found;
      bool error = false;
      if (!ReadCaseVariant(resolved, part, &found, &error)) {
        resolved += path.substr(start);  // the rest stays as given
        return resolved;
      }
      part = found;
    }
    resolved += part;
    if (!last) resolved += '/';
    start = end + 1;
  }
  return resolved;
}

// The directory part resolved and the last part as spelt: the name under
// which a new file is made.
std::string ResolveForCreate(const std::string& path) {
  std::string directory, last;
  SplitLast(path, &directory, &last);
  if (directory.empty()) return last;
  return ResolveHostPath(directory) + last;
}

// Naming a nameless file through /proc/self/fd needs /proc, which a chroot
// or a container may lack; once that is seen, every file of the run gets a
// temporary name instead.
std::atomic<bool> proc_names_work{true};

std::atomic<unsigned> temp_counter{0};

// A new file under a name that no robot or tosser takes for a message.
int CreateTempName(const std::string& directory, std::string* temp) {
  std::string dir = directory;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  for (int attempt = 0; attempt < 100; ++attempt) {
    *temp = dir + ".quorbel-" + std::to_string(getpid()) + "-" +
            std::to_string(temp_counter.fetch_add(1)) + ".tmp";
    if (Unusable(*temp)) return -1;
    int fd = OpenRetrying(temp->c_str(), O_RDWR | O_CREAT | O_EXCL);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

class PosixFile : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  PosixFile(int fd, std::string temp_path) : fd_(fd), temp_path_(std::move(temp_path)) {}
  ~PosixFile() override {
    if (fd_ >= 0) close(fd_);
    if (!temp_path_.empty()) unlink(temp_path_.c_str());
  }

  std::int64_t Read(void* buffer, std::size_t n) override {
    if (fd_ < 0) return -1;
    for (;;) {
      ssize_t got = read(fd_, buffer, n);
      if (got >= 0) return got;
      if (!RetryAfterSignal()) return -1;
    }
  }

  bool Write(const void* data, std::size_t n) override {
    if (fd_ < 0) return false;
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
      ssize_t put = write(fd_, p, n);
      if (put < 0) {
        if (RetryAfterSignal()) continue;
        return false;
      }
      if (put == 0) {
        errno = ENOSPC;
        return false;
      }
      p += put;
      n -= static_cast<std::size_t>(put);
    }
    return true;
  }

  bool Seek(std::uint64_t offset) override {
    return fd_ >= 0 && lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0;
  }

  bool Truncate(std::uint64_t length) override {
    if (fd_ < 0) return false;
    for (;;) {
      if (ftruncate(fd_, static_cast<off_t>(length)) == 0) return true;
      if (!RetryAfterSignal()) return false;
    }
  }

  bool Size(std::uint64_t* size) override {
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) != 0) return false;
    *size = static_cast<std::uint64_t>(st.st_size);
    return true;
  }

  bool Close() override {
    if (fd_ < 0) return false;
    int fd = fd_;
    fd_ = -1;
    return close(fd) == 0 || errno == EINTR;
  }

  int fd() const { return fd_; }
  const std::string& temp_path() const { return temp_path_; }
  void ForgetTempPath() { temp_path_.clear(); }

  // Gives the nameless file a temporary name after all: its bytes are
  // copied into a new file in `directory`, which takes its place. The
  // position is kept.
  bool MoveToTempName(const std::string& directory) {
    off_t position = lseek(fd_, 0, SEEK_CUR);
    std::string temp;
    int named = CreateTempName(directory, &temp);
    if (named < 0 || position < 0) {
      if (named >= 0) {
        close(named);
        unlink(temp.c_str());
      }
      return false;
    }
    PosixFile copy(named, temp);
    char buffer[64 * 1024];
    for (off_t at = 0;;) {
      ssize_t got = pread(fd_, buffer, sizeof buffer, at);
      if (got < 0 && RetryAfterSignal()) continue;
      if (got < 0) return false;
      if (got == 0) break;
      if (!copy.Write(buffer, static_cast<std::size_t>(got))) return false;
      at += got;
    }
    if (lseek(named, position, SEEK_SET) < 0) return false;
    close(fd_);
    fd_ = copy.fd_;
    temp_path_ = copy.temp_path_;
    copy.fd_ = -1;
    copy.temp_path_.clear();
    return true;
  }

 private:
  int fd_;
  std::string temp_path_;  // removed on destruction until published
};

int OpenWithCase(const std::string& path, int flags) {
  if (Unusable(path)) return -1;
  int fd = OpenRetrying(path.c_str(), flags);
  if (fd >= 0 || (errno != ENOENT && errno != ENOTDIR)) return fd;
  // A missing file in a directory spelt right (`lastread` in the hold
  // directory, for each message): one read of that directory per run.
  std::string directory, last;
  SplitLast(path, &directory, &last);
  if (!directory.empty() && Exists(directory)) {
    std::string found;
    switch (FindCaseVariant(directory, last, &found)) {
      case VariantAnswer::kNone:
        errno = ENOENT;
        return -1;
      case VariantAnswer::kFound:
        return OpenRetrying((directory + found).c_str(), flags);
      case VariantAnswer::kError:
        break;
    }
  }
  std::string resolved = ResolveHostPath(path);
  if (resolved == path) {
    errno = ENOENT;
    return -1;
  }
  return OpenRetrying(resolved.c_str(), flags);
}

// Waits for an advisory lock. A stop signal interrupts the wait (the stop
// handlers do not restart calls), and then it fails.
int LockFd(int fd) {
  for (;;) {
    if (flock(fd, LOCK_EX) == 0) return 0;
    if (!RetryAfterSignal()) return -1;
  }
}

// An existing entry of `directory` spelt `name` or, when there is none of
// that spelling, one that matches it ignoring case. Fills *st with what it
// is (not followed when a link). False when there is none (errno ENOENT)
// or the search fails.
bool FindPart(const std::string& directory, const std::string& name, std::string* path,
              struct stat* st) {
  *path = directory + name;
  if (lstat(path->c_str(), st) == 0) return true;
  if (errno != ENOENT || name == "." || name == "..") return false;
  std::string found;
  if (FindCaseVariant(directory, name, &found) != VariantAnswer::kFound) {
    errno = ENOENT;
    return false;
  }
  *path = directory + found;
  return lstat(path->c_str(), st) == 0;
}

void OnLockTick(int) {}

class PosixFileSystem : public FileSystem {
 public:
  std::unique_ptr<File> OpenRead(std::string_view path) override {
    int fd = OpenWithCase(ToHostPath(path), O_RDONLY);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixFile>(fd);
  }

  std::unique_ptr<File> OpenRegular(std::string_view base, std::string_view relative,
                                    EntryKind* kind) override {
    EntryKind ignored;
    if (kind == nullptr) kind = &ignored;
    *kind = EntryKind::kMissing;
    std::string at = ToHostPath(base);
    std::string rest = ToHostPath(relative);
    std::string whole = at.empty() || at.back() == '/' ? at : at + "/";
    if (Unusable(whole + rest)) return nullptr;
    at = ResolveHostPath(at);
    if (!at.empty() && at.back() != '/') at += '/';
    std::string path;
    struct stat st {};
    bool have = false;
    for (std::size_t start = 0; start <= rest.size();) {
      std::size_t end = rest.find('/', start);
      if (end == std::string::npos) end = rest.size();
      std::string part = rest.substr(start, end - start);
      bool last = end == rest.size();
      start = end + 1;
      if (part.empty() || part == ".") {
        if (last && have) break;
        continue;
      }
      if (have) {
        // The part before is a directory on the way: a real one only.
        if (Unusable(path + "/" + part)) return nullptr;
        if (S_ISLNK(st.st_mode)) {
          *kind = EntryKind::kOther;
          return nullptr;
        }
        if (!S_ISDIR(st.st_mode)) return nullptr;  // missing below a file
        at = path + "/";
      }
      if (!FindPart(at, part, &path, &st)) {
        if (errno != ENOENT && errno != ENOTDIR) *kind = EntryKind::kOther;
        return nullptr;
      }
      have = true;
    }
    if (!have) return nullptr;
    if (S_ISLNK(st.st_mode)) {
      *kind = EntryKind::kLink;
      return nullptr;
    }
    *kind = EntryKind::kOther;
    if (!S_ISREG(st.st_mode)) return nullptr;
    // Opened without waiting, in case a FIFO took the file's place since.
    int fd = OpenRetrying(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return nullptr;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
      close(fd);
      return nullptr;
    }
    *kind = EntryKind::kRegular;
    return std::make_unique<PosixFile>(fd);
  }

  std::unique_ptr<File> Create(std::string_view path) override {
    std::string host = ToHostPath(path);
    if (Unusable(host)) return nullptr;
    host = ResolveForCreate(host);
    struct stat st;
    if (lstat(host.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || st.st_nlink > 1)) {
      // Not the program's own file: emptying it would empty what it leads
      // to, and opening a FIFO or a device would block or never end.
      if (unlink(host.c_str()) != 0) return nullptr;
    }
    int fd = OpenRetrying(host.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return nullptr;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1 ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 || ftruncate(fd, 0) != 0) {
      close(fd);
      return nullptr;
    }
    NoteEntryMade(host);
    return std::make_unique<PosixFile>(fd);
  }

  std::unique_ptr<File> OpenLocked(std::string_view path, bool create) override {
    std::string host = ToHostPath(path);
    int fd = OpenWithCase(host, O_RDWR);
    if (fd < 0 && create && errno == ENOENT) {
      std::string made = ResolveForCreate(host);
      fd = OpenRetrying(made.c_str(), O_RDWR | O_CREAT);
      if (fd >= 0) NoteEntryMade(made);
    }
    if (fd < 0) return nullptr;
    if (LockFd(fd) != 0) {
      close(fd);
      return nullptr;
    }
    return std::make_unique<PosixFile>(fd);
  }

  std::unique_ptr<File> TryOpenLocked(std::string_view path, bool* busy) override {
    *busy = false;
    // O_NONBLOCK: opening a FIFO or a device of that name must not wait
    // either; for a regular file it changes nothing.
    constexpr int kFlags = O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    std::string host = ToHostPath(path);
    if (Unusable(host)) return nullptr;
    int fd = open(host.c_str(), kFlags, 0666);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
      fd = open(ResolveForCreate(host).c_str(), kFlags, 0666);
    }
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      return nullptr;
    }
    for (;;) {
      if (flock(fd, LOCK_EX | LOCK_NB) == 0) return std::make_unique<PosixFile>(fd);
      if (errno != EINTR) break;
    }
    *busy = errno == EWOULDBLOCK;
    close(fd);
    return nullptr;
  }

  std::unique_ptr<File> CreateUnnamed(std::string_view directory) override {
    std::string dir = ToHostPath(directory);
    if (Unusable(dir)) return nullptr;
    dir = ResolveHostPath(dir);
#ifdef O_TMPFILE
    if (proc_names_work) {
      int fd = OpenRetrying(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_RDWR);
      if (fd >= 0) return std::make_unique<PosixFile>(fd);
      if (errno == ENOENT || errno == ENOTDIR || errno == EACCES || errno == EROFS ||
          errno == ENOSPC || errno == EDQUOT || errno == EINTR) {
        return nullptr;
      }
    }
#endif
    // The file system cannot make a nameless file, or it could not be named.
    std::string temp;
    int fd = CreateTempName(dir, &temp);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixFile>(fd, temp);
  }

  PublishResult Publish(File& file, std::string_view path) override {
    auto* posix = dynamic_cast<PosixFile*>(&file);
    if (posix == nullptr || posix->fd() < 0) return PublishResult::kError;
    std::string target = ToHostPath(path);
    if (Unusable(target)) return PublishResult::kError;
    target = ResolveForCreate(target);
    int error = 0;
    if (posix->temp_path().empty()) {
      std::string proc = "/proc/self/fd/" + std::to_string(posix->fd());
      if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        NoteEntryMade(target);
        return PublishResult::kDone;
      }
      error = errno;
      if (error != ENOENT || Exists(proc)) {
        return error == EEXIST ? PublishResult::kTaken : PublishResult::kError;
      }
      // No /proc here: this file and every later one get a temporary name.
      proc_names_work = false;
      std::string directory, last;
      SplitLast(target, &directory, &last);
      if (!posix->MoveToTempName(directory)) return PublishResult::kError;
    }
    int result = link(posix->temp_path().c_str(), target.c_str());
    if (result == 0) {
      unlink(posix->temp_path().c_str());
      posix->ForgetTempPath();
    } else if (errno != EEXIST) {
      // No hard links here: a rename that refuses to replace does as well.
      result = renameat2(AT_FDCWD, posix->temp_path().c_str(), AT_FDCWD, target.c_str(),
                         RENAME_NOREPLACE);
      if (result == 0) posix->ForgetTempPath();
    }
    if (result == 0) {
      NoteEntryMade(target);
      return PublishResult::kDone;
    }
    return errno == EEXIST ? PublishResult::kTaken : PublishResult::kError;
  }

  PublishResult PublishReplacing(File& file, std::string_view path) override {
    auto* posix = dynamic_cast<PosixFile*>(&file);
    if (posix == nullptr || posix->fd() < 0) return PublishResult::kError;
    std::string target = ToHostPath(path);
    if (Unusable(target)) return PublishResult::kError;
    target = ResolveForCreate(target);
    struct stat st;
    if (lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return PublishResult::kTaken;
    std::string directory, last;
    SplitLast(target, &directory, &last);
    std::string from = posix->temp_path();
    bool named_here = false;
    if (from.empty() && proc_names_work) {
      // A link never replaces, a rename does: a nameless file first gets a
      // temporary name beside the target.
      std::string proc = "/proc/self/fd/" + std::to_string(posix->fd());
      for (int attempt = 0; from.empty() && attempt < 100; ++attempt) {
        std::string temp = directory + ".quorbel-" + std::to_string(getpid()) + "-" +
                           std::to_string(temp_counter.fetch_add(1)) + ".tmp";
        if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
          from = temp;
          named_here = true;
        } else if (errno != EEXIST) {
          if (errno != ENOENT || Exists(proc)) return PublishResult::kError;
          proc_names_work = false;  // no /proc here
          break;
        }
      }
      if (from.empty() && proc_names_work) return PublishResult::kError;
    }
    if (from.empty()) {
      if (!posix->MoveToTempName(directory)) return PublishResult::kError;
      from = posix->temp_path();
    }
    if (rename(from.c_str(), target.c_str()) == 0) {
      posix->ForgetTempPath();
      NoteEntryMade(target);
      return PublishResult::kDone;
    }
    int error = errno;
    if (named_here) unlink(from.c_str());
    return error == EISDIR || error == ENOTEMPTY || error == EEXIST ? PublishResult::kTaken
                                                                    : PublishResult::kError;
  }

  bool Remove(std::string_view path) override {
    std::string host = ToHostPath(path);
    if (Unusable(host)) return false;
    if (unlink(host.c_str()) == 0) return true;
    if (errno != ENOENT && errno != ENOTDIR) return false;
    std::string resolved = ResolveHostPath(host);
    return resolved != host && unlink(resolved.c_str()) == 0;
  }

  EntryState FindEntry(std::string_view path) override {
    std::string host = ToHostPath(path);
    if (Unusable(host)) return EntryState::kError;
    if (Exists(host)) return EntryState::kTaken;
    if (errno != ENOENT && errno != ENOTDIR) return EntryState::kError;
    std::string directory, last;
    SplitLast(host, &directory, &last);
    std::string resolved_dir = directory.empty() ? directory : ResolveHostPath(directory);
    std::string found;
    switch (FindCaseVariant(resolved_dir, last, &found)) {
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
    std::string host = ToHostPath(path);
    if (Unusable(host)) return false;
    host = ResolveHostPath(host);
    struct stat st;
    return stat(host.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  }

  std::string Resolve(std::string_view path) override {
    std::string host = ToHostPath(path);
    if (Unusable(host) || Exists(host)) return host;
    return ResolveHostPath(host);
  }

  LockResult LockDirectory(std::string_view path, int wait_seconds,
                           std::unique_ptr<File>* lock) override {
    std::string host = ToHostPath(path);
    if (Unusable(host)) return LockResult::kUnlockable;
    host = ResolveHostPath(host);
    int fd = OpenRetrying(host.empty() ? "." : host.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
      return errno == EINTR ? LockResult::kStopped : LockResult::kUnlockable;
    }
    LockResult result = WaitForLock(fd, wait_seconds);
    if (result != LockResult::kLocked) {
      close(fd);
      return result;
    }
    *lock = std::make_unique<PosixFile>(fd);
    return result;
  }

 private:
  static LockResult WaitForLock(int fd, int wait_seconds) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return LockResult::kLocked;
    if (errno != EWOULDBLOCK && errno != EINTR) return LockResult::kUnlockable;
    // The wait is the kernel's; a tick each second interrupts it, so that
    // the bound is kept and a stop that came just before the call is seen.
    struct sigaction tick {
    }, old_action{};
    tick.sa_handler = OnLockTick;
    sigemptyset(&tick.sa_mask);
    tick.sa_flags = 0;
    sigaction(SIGALRM, &tick, &old_action);
    itimerval every_second{{1, 0}, {1, 0}}, old_timer{};
    setitimer(ITIMER_REAL, &every_second, &old_timer);
    const std::int64_t deadline = MonotonicMicros() + std::int64_t{wait_seconds} * 1'000'000;
    LockResult result;
    for (;;) {
      if (HostConsole().StopRequested()) {
        result = LockResult::kStopped;
        break;
      }
      if (MonotonicMicros() >= deadline) {
        result = LockResult::kTimedOut;
        break;
      }
      if (flock(fd, LOCK_EX) == 0) {
        result = LockResult::kLocked;
        break;
      }
      if (errno != EINTR) {
        result = LockResult::kUnlockable;
        break;
      }
    }
    setitimer(ITIMER_REAL, &old_timer, nullptr);
    sigaction(SIGALRM, &old_action, nullptr);
    return result;
  }
};

}  // namespace

FileSystem& HostFileSystem() {
  static PosixFileSystem file_system;
  return file_system;
}

}  // namespace quorbel::platform
