#include "platform/file_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "platform/path_resolution_posix.h"

namespace quorbel::platform {
namespace {

std::atomic<unsigned> temp_counter{0};

// The text of strerror_r, which glibc gives as its result and POSIX puts
// into the buffer.
[[maybe_unused]] const char* ErrorText(const char* text, const char*) {
  return text;
}
[[maybe_unused]] const char* ErrorText(int failed, const char* buffer) {
  return failed == 0 ? buffer : "Unknown error";
}

}  // namespace

void SayWhy(std::string* why, int error) {
  if (why == nullptr) return;
  char buffer[256] = "";
  *why = ErrorText(strerror_r(error, buffer, sizeof buffer), buffer);
}

void SayWhy(std::string* why, const char* text) {
  if (why != nullptr) *why = text;
}

bool RetryAfterSignal(StopSignal& stop) {
  return errno == EINTR && !stop.StopRequested();
}

int OpenRetrying(const char* path, int flags, StopSignal& stop, mode_t mode) {
  for (;;) {
    int fd = open(path, flags | O_CLOEXEC, mode);
    if (fd >= 0 || !RetryAfterSignal(stop)) return fd;
  }
}

std::string NextTempName(const std::string& directory) {
  std::string dir = directory;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir + ".quorbel-" + std::to_string(getpid()) + "-" +
         std::to_string(temp_counter.fetch_add(1)) + ".tmp";
}

int CreateTempName(const std::string& directory, std::string* temp, StopSignal& stop) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    *temp = NextTempName(directory);
    if (Unusable(*temp)) return -1;
    int fd = OpenRetrying(temp->c_str(), O_RDWR | O_CREAT | O_EXCL, stop);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

int OpenRegularFile(const std::string& path, StopSignal& stop) {
  int fd = OpenRetrying(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK, stop);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int RenameWithoutReplacing(const std::string& from, const std::string& to, StopSignal& stop) {
#if QUORBEL_HAVE_RENAMEAT2
  (void)stop;  // one call, which nothing makes wait
  return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
#else
  // An exclusive create takes the name, failing when it is there, and the
  // complete file is then renamed over that empty file of this run: for a
  // moment the name holds nothing, never a part of the file.
  int taken = OpenRetrying(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, stop);
  if (taken < 0) return -1;
  close(taken);
  if (rename(from.c_str(), to.c_str()) == 0) return 0;
  int error = errno;
  unlink(to.c_str());
  errno = error;
  return -1;
#endif
}

PosixFile::~PosixFile() {
  if (fd_ >= 0) close(fd_);
  if (!temp_path_.empty()) unlink(temp_path_.c_str());
}

namespace {

// The count of one read (`get`: a read or pread), retried after a signal.
template <typename Get>
std::int64_t ReadOnce(StopSignal& stop, Get get) {
  for (;;) {
    ssize_t got = get();
    if (got >= 0) return got;
    if (!RetryAfterSignal(stop)) return -1;
  }
}

// Writes all `n` bytes through `put(bytes, count, done)` (a write or pwrite
// of what is left, `done` bytes in), retried after a signal; a write that
// takes nothing means a full disk.
template <typename Put>
bool WriteWhole(StopSignal& stop, const void* data, std::size_t n, Put put) {
  const char* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < n) {
    ssize_t taken = put(p + done, n - done, done);
    if (taken < 0) {
      if (RetryAfterSignal(stop)) continue;
      return false;
    }
    if (taken == 0) {
      errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(taken);
  }
  return true;
}

}  // namespace

std::int64_t PosixFile::Read(void* buffer, std::size_t n, std::string* why) {
  if (fd_ < 0) {
    SayWhy(why, EBADF);
    return -1;
  }
  std::int64_t got = ReadOnce(stop_, [&] { return read(fd_, buffer, n); });
  if (got < 0) SayWhy(why, errno);
  return got;
}

bool PosixFile::Write(const void* data, std::size_t n, std::string* why) {
  if (fd_ < 0) {
    SayWhy(why, EBADF);
    return false;
  }
  bool written = WriteWhole(stop_, data, n, [&](const char* p, std::size_t left, std::size_t) {
    return write(fd_, p, left);
  });
  if (!written) SayWhy(why, errno);
  return written;
}

std::int64_t PosixFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t n,
                               std::string* why) {
  if (fd_ < 0) {
    SayWhy(why, EBADF);
    return -1;
  }
  std::int64_t got =
      ReadOnce(stop_, [&] { return pread(fd_, buffer, n, static_cast<off_t>(offset)); });
  if (got < 0) SayWhy(why, errno);
  return got;
}

bool PosixFile::WriteAt(std::uint64_t offset, const void* data, std::size_t n, std::string* why) {
  if (fd_ < 0) {
    SayWhy(why, EBADF);
    return false;
  }
  bool written = WriteWhole(stop_, data, n, [&](const char* p, std::size_t left, std::size_t done) {
    return pwrite(fd_, p, left, static_cast<off_t>(offset + done));
  });
  if (!written) SayWhy(why, errno);
  return written;
}

bool PosixFile::Seek(std::uint64_t offset) {
  return fd_ >= 0 && lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

bool PosixFile::Truncate(std::uint64_t length) {
  if (fd_ < 0) return false;
  for (;;) {
    if (ftruncate(fd_, static_cast<off_t>(length)) == 0) return true;
    if (!RetryAfterSignal(stop_)) return false;
  }
}

bool PosixFile::Size(std::uint64_t* size) {
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0) return false;
  *size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool PosixFile::Sync(std::string* why) {
  if (fd_ < 0) {
    SayWhy(why, EBADF);
    return false;
  }
  for (;;) {
#if QUORBEL_HAVE_FDATASYNC
    if (fdatasync(fd_) == 0) return true;
#else
    if (fsync(fd_) == 0) return true;
#endif
    if (!RetryAfterSignal(stop_)) {
      SayWhy(why, errno);
      return false;
    }
  }
}

void PosixFile::StartSync() {
#if QUORBEL_HAVE_SYNC_FILE_RANGE
  // Only a start: an error here shows again at the Sync() that follows.
  if (fd_ >= 0) sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

bool PosixFile::Close(std::string* why) {
  if (fd_ < 0) {
    SayWhy(why, EBADF);
    return false;
  }
  int fd = fd_;
  fd_ = -1;
  if (close(fd) == 0 || errno == EINTR) return true;
  SayWhy(why, errno);
  return false;
}

bool PosixFile::MoveToTempName(const std::string& directory, std::string* why) {
  off_t position = lseek(fd_, 0, SEEK_CUR);
  if (position < 0) {
    SayWhy(why, errno);
    return false;
  }
  std::string temp;
  int named = CreateTempName(directory, &temp, stop_);
  if (named < 0) {
    SayWhy(why, errno);
    return false;
  }
  PosixFile copy(named, temp, stop_);
  char buffer[64 * 1024];
  for (off_t at = 0;;) {
    ssize_t got = pread(fd_, buffer, sizeof buffer, at);
    if (got < 0 && RetryAfterSignal(stop_)) continue;
    if (got < 0) {
      SayWhy(why, errno);
      return false;
    }
    if (got == 0) break;
    if (!copy.Write(buffer, static_cast<std::size_t>(got), why)) return false;
    at += got;
  }
  // The original may have been synced already, before it was to be named:
  // the copy that takes its place is made as durable.
  if (!copy.Sync(why)) return false;
  if (lseek(named, position, SEEK_SET) < 0) {
    SayWhy(why, errno);
    return false;
  }
  close(fd_);
  fd_ = copy.fd_;
  temp_path_ = copy.temp_path_;
  copy.fd_ = -1;
  copy.temp_path_.clear();
  return true;
}

}  // namespace quorbel::platform
