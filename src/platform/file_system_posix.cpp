#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/inotify.h>
#endif

#include <atomic>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/path.h"

namespace quorbel::platform {
namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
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

// Looks in `directory` (host form, "" for the current one) for an entry whose
// name equals `name` ignoring case: the exact spelling if present, else the
// first such name in byte order. Returns false when there is none or the
// directory cannot be read; *error tells the two apart.
bool FindCaseVariant(const std::string& directory, std::string_view name, std::string* found,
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
      if (!FindCaseVariant(resolved, part, &found, &error)) {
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

bool HasUpperCase(std::string_view name) {
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') return true;
  }
  return false;
}

std::string LowerCase(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return lower;
}

// Answers "does an entry spelt otherwise than `name` match it ignoring
// case?" for one directory without reading the whole directory each time:
// a writer asks this once per message, and a hold directory of thousands of
// messages would make a run quadratic. The only spelling of a name without
// an upper-case letter is its lower-case form, which one lookup checks; the
// entries with an upper-case letter are read once and then kept current by
// the kernel's notices of every entry made or removed (inotify), so only
// they are held, never the run's own lower-case names.
class CaseVariantIndex {
 public:
  enum class Answer { kFree, kTaken, kUnknown };

  CaseVariantIndex() = default;
  CaseVariantIndex(const CaseVariantIndex&) = delete;
  CaseVariantIndex& operator=(const CaseVariantIndex&) = delete;
  ~CaseVariantIndex() { Reset(); }

  // `directory` in host form with its trailing '/' (or empty: the current
  // one); `name` does not exist with its exact spelling. kUnknown when the
  // index cannot be kept: the caller reads the directory itself.
  // On kTaken, *found (when given) is the variant to use: the first in
  // byte order.
  Answer Lookup(const std::string& directory, std::string_view name, std::string* found = nullptr) {
#ifdef __linux__
    std::string open_dir = directory.empty() ? "." : directory;
    struct stat st;
    if (stat(open_dir.c_str(), &st) != 0) {
      Reset();
      return Answer::kUnknown;
    }
    if (fd_ < 0 || directory != directory_ || st.st_dev != dev_ || st.st_ino != ino_) {
      if (!Build(directory, open_dir, st)) return Answer::kUnknown;
    } else if (!Drain()) {
      return Answer::kUnknown;
    }
    const std::string* first = nullptr;
    for (const std::string& entry : upper_names_) {
      if (SameIgnoringCase(entry, name) && entry != name && (first == nullptr || entry < *first)) {
        first = &entry;
      }
    }
    std::string lower;
    if (HasUpperCase(name)) {
      lower = LowerCase(name);
      if (Exists(directory + lower) && (first == nullptr || lower < *first)) first = &lower;
    }
    if (first == nullptr) return Answer::kFree;
    if (found != nullptr) *found = *first;
    return Answer::kTaken;
#else
    (void)directory;
    (void)name;
    (void)found;
    return Answer::kUnknown;
#endif
  }

 private:
#ifdef __linux__
  void Reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    directory_.clear();
    upper_names_.clear();
  }

  // The watch comes first, so that an entry made while the directory is
  // read is either seen by the reading or noticed afterwards.
  bool Build(const std::string& directory, const std::string& open_dir, const struct stat& st) {
    Reset();
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return false;
    if (inotify_add_watch(fd_, open_dir.c_str(),
                          IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                              IN_MOVE_SELF | IN_ONLYDIR) < 0) {
      Reset();
      return false;
    }
    DIR* dir = opendir(open_dir.c_str());
    if (dir == nullptr) {
      Reset();
      return false;
    }
    while (dirent* entry = readdir(dir)) {
      if (HasUpperCase(entry->d_name)) Add(entry->d_name);
    }
    closedir(dir);
    directory_ = directory;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    return Drain();
  }

  void Add(std::string_view name) {
    for (const std::string& entry : upper_names_) {
      if (entry == name) return;
    }
    upper_names_.emplace_back(name);
  }

  void Erase(std::string_view name) {
    for (std::size_t i = 0; i < upper_names_.size(); ++i) {
      if (upper_names_[i] == name) {
        upper_names_[i] = std::move(upper_names_.back());
        upper_names_.pop_back();
        return;
      }
    }
  }

  // Takes in the notices so far; false (and the index dropped) when the
  // kernel lost some or the directory itself went away.
  bool Drain() {
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
      ssize_t got = read(fd_, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && errno == EAGAIN) return true;
      if (got <= 0) {
        Reset();
        return false;
      }
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if ((event->mask &
             (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) != 0) {
          Reset();
          return false;
        }
        if (event->len == 0) continue;
        std::string_view name(event->name);
        if (!HasUpperCase(name)) continue;
        if ((event->mask & (IN_CREATE | IN_MOVED_TO)) != 0) Add(name);
        if ((event->mask & (IN_DELETE | IN_MOVED_FROM)) != 0) Erase(name);
      }
    }
  }

  int fd_ = -1;
  std::string directory_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  std::vector<std::string> upper_names_;
#else
  void Reset() {}
#endif
};

// The program has one thread, and its files are all in a few directories;
// the one searched last is indexed.
CaseVariantIndex& CaseVariants() {
  static CaseVariantIndex index;
  return index;
}

std::atomic<unsigned> temp_counter{0};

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
      if (errno != EINTR) return -1;
    }
  }

  bool Write(const void* data, std::size_t n) override {
    if (fd_ < 0) return false;
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
      ssize_t put = write(fd_, p, n);
      if (put < 0) {
        if (errno == EINTR) continue;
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
      if (errno != EINTR) return false;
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

 private:
  int fd_;
  std::string temp_path_;  // removed on destruction until published
};

int OpenWithCase(const std::string& path, int flags) {
  if (Unusable(path)) return -1;
  int fd = open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd >= 0 || (errno != ENOENT && errno != ENOTDIR)) return fd;
  // A missing file in a directory spelt right (`lastread` in the hold
  // directory, for each message): the index answers without a directory
  // read.
  std::string directory, last;
  SplitLast(path, &directory, &last);
  if (!directory.empty() && Exists(directory)) {
    std::string found;
    switch (CaseVariants().Lookup(directory, last, &found)) {
      case CaseVariantIndex::Answer::kFree:
        errno = ENOENT;
        return -1;
      case CaseVariantIndex::Answer::kTaken:
        return open((directory + found).c_str(), flags | O_CLOEXEC, 0666);
      case CaseVariantIndex::Answer::kUnknown:
        break;
    }
  }
  std::string resolved = ResolveHostPath(path);
  if (resolved == path) {
    errno = ENOENT;
    return -1;
  }
  return open(resolved.c_str(), flags | O_CLOEXEC, 0666);
}

int LockFd(int fd) {
  for (;;) {
    if (flock(fd, LOCK_EX) == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

class PosixFileSystem : public FileSystem {
 public:
  std::unique_ptr<File> OpenRead(std::string_view path) override {
    int fd = OpenWithCase(ToHostPath(path), O_RDONLY);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixFile>(fd);
  }

  std::unique_ptr<File> Create(std::string_view path) override {
    std::string host = ToHostPath(path);
    if (Unusable(host)) return nullptr;
    host = ResolveForCreate(host);
    int fd = open(host.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixFile>(fd);
  }

  std::unique_ptr<File> OpenLocked(std::string_view path, bool create) override {
    std::string host = ToHostPath(path);
    int fd = OpenWithCase(host, O_RDWR);
    if (fd < 0 && create && errno == ENOENT) {
      fd = open(ResolveForCreate(host).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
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
    std::string open_dir = dir.empty() ? "." : dir;
#ifdef O_TMPFILE
    int fd = open(open_dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0) return std::make_unique<PosixFile>(fd);
    if (errno == ENOENT || errno == ENOTDIR || errno == EACCES || errno == EROFS ||
        errno == ENOSPC || errno == EDQUOT) {
      return nullptr;
    }
#endif
    // The file system cannot make a nameless file: use a name that no robot
    // or tosser takes for a message.
    if (!dir.empty() && dir.back() != '/') dir += '/';
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string temp = dir + ".quorbel-" + std::to_string(getpid()) + "-" +
                         std::to_string(temp_counter.fetch_add(1)) + ".tmp";
      if (Unusable(temp)) return nullptr;
      int temp_fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (temp_fd >= 0) return std::make_unique<PosixFile>(temp_fd, temp);
      if (errno != EEXIST) return nullptr;
    }
    return nullptr;
  }

  PublishResult Publish(File& file, std::string_view path) override {
    auto* posix = dynamic_cast<PosixFile*>(&file);
    if (posix == nullptr || posix->fd() < 0) return PublishResult::kError;
    std::string target = ToHostPath(path);
    if (Unusable(target)) return PublishResult::kError;
    target = ResolveForCreate(target);
    int result;
    if (posix->temp_path().empty()) {
      std::string proc = "/proc/self/fd/" + std::to_string(posix->fd());
      result = linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW);
    } else {
      result = link(posix->temp_path().c_str(), target.c_str());
      if (result != 0 && errno != EEXIST) {
        // No hard links here: a rename that refuses to replace does as well.
        result = renameat2(AT_FDCWD, posix->temp_path().c_str(), AT_FDCWD, target.c_str(),
                           RENAME_NOREPLACE);
        if (result == 0) posix->ForgetTempPath();
      } else if (result == 0) {
        unlink(posix->temp_path().c_str());
        posix->ForgetTempPath();
      }
    }
    if (result == 0) return PublishResult::kDone;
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
    std::string from = posix->temp_path();
    bool named_here = false;
    if (from.empty()) {
      // A link never replaces, a rename does: a nameless file first gets a
      // temporary name beside the target.
      std::string directory, last;
      SplitLast(target, &directory, &last);
      std::string proc = "/proc/self/fd/" + std::to_string(posix->fd());
      for (int attempt = 0; from.empty(); ++attempt) {
        if (attempt == 100) return PublishResult::kError;
        std::string temp = directory + ".quorbel-" + std::to_string(getpid()) + "-" +
                           std::to_string(temp_counter.fetch_add(1)) + ".tmp";
        if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
          from = temp;
        } else if (errno != EEXIST) {
          return PublishResult::kError;
        }
      }
      named_here = true;
    }
    if (rename(from.c_str(), target.c_str()) == 0) {
      posix->ForgetTempPath();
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
    switch (CaseVariants().Lookup(resolved_dir, last)) {
      case CaseVariantIndex::Answer::kTaken:
        return EntryState::kTaken;
      case CaseVariantIndex::Answer::kFree:
        return EntryState::kFree;
      case CaseVariantIndex::Answer::kUnknown:
        break;
    }
    std::string found;
    bool error = false;
    if (FindCaseVariant(resolved_dir, last, &found, &error)) return EntryState::kTaken;
    return error ? EntryState::kError : EntryState::kFree;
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

  std::unique_ptr<File> LockDirectory(std::string_view path) override {
    std::string host = ToHostPath(path);
    if (Unusable(host)) return nullptr;
    host = ResolveHostPath(host);
    int fd = open(host.empty() ? "." : host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    if (LockFd(fd) != 0) {
      close(fd);
      return nullptr;
    }
    return std::make_unique<PosixFile>(fd);
  }
};

}  // namespace

FileSystem& HostFileSystem() {
  static PosixFileSystem file_system;
  return file_system;
}

}  // namespace quorbel::platform
