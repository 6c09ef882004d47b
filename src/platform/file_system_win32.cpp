#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "platform/ascii.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/portable_file_calls.h"
#include "platform/stream_file.h"

namespace quorbel::platform {
namespace {

// Sets *why, when given, to the system's words for the error number (of
// GetLastError()), as one line without the closing period.
void SayWhy(std::string* why, DWORD error) {
  if (why == nullptr) return;
  char text[512];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           error, 0, text, sizeof text, nullptr);
  while (n > 0 &&
         (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ' || text[n - 1] == '.')) {
    --n;
  }
  // Some messages run over several lines: they are joined into one.
  for (DWORD i = 0; i < n; ++i) {
    if (text[i] == '\r' || text[i] == '\n') text[i] = ' ';
  }
  *why = n > 0 ? std::string(text, n) : "Error " + std::to_string(error);
}

// Sets *why, when given, to the words of a refusal of the host layer's own.
void SayWhy(std::string* why, const char* text) {
  if (why != nullptr) *why = text;
}

// The refusal of something that stands where a regular file was to be.
constexpr char kNotRegular[] = "Not a regular file";

// Null, with *why set to the system's words for the error number.
std::unique_ptr<File> NoFile(std::string* why, DWORD error) {
  SayWhy(why, error);
  return nullptr;
}

class StandardInputFile : public StreamFile {
 protected:
  std::int64_t ReadStream(void* buffer, std::size_t n, std::string* why) override {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (in == nullptr || in == INVALID_HANDLE_VALUE) {
      SayWhy(why, ERROR_INVALID_HANDLE);
      return -1;
    }
    DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
    DWORD got = 0;
    if (!ReadFile(in, buffer, want, &got, nullptr)) {
      // The writer of a pipe closed it: the end of the input.
      DWORD error = GetLastError();
      if (error == ERROR_BROKEN_PIPE) return 0;
      SayWhy(why, error);
      return -1;
    }
    return got;
  }
};

std::string WithoutTrailingSeparator(std::string path) {
  while (path.size() > 1 && IsPathSeparator(path.back()) && path[path.size() - 2] != ':') {
    path.pop_back();
  }
  return path;
}

// The first sleep of a wait for a directory lock that another holds.
constexpr std::int64_t kFirstLockPauseMicros = 1000;

// Every handle lets others read, write, rename and delete, as files behave
// on POSIX: the robot may read queue.dat while a run appends to it, and a
// published file is renamed while it is open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A path that the Windows calls used here cannot take whole: MAX_PATH
// counts its NUL, and at a NUL inside it the call would read a shorter path
// that names some other file. It fails before any look-up, as a file that
// cannot be opened fails.
bool Unusable(const std::string& host_path) {
  if (host_path.size() > MaxPathLength()) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return true;
  }
  if (host_path.find('\0') != std::string::npos) {
    SetLastError(ERROR_INVALID_NAME);
    return true;
  }
  return false;
}

bool HasWildcard(std::string_view text) {
  return text.find_first_of("*?") != text.npos;
}

// The length of the part of a host path that names its root ("C:\", "C:",
// "\", "\\server\share\"), which is kept as given.
std::size_t RootLength(const std::string& path) {
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
    std::size_t server_end = path.find('\\', 2);
    if (server_end == std::string::npos) return path.size();
    std::size_t share_end = path.find('\\', server_end + 1);
    return share_end == std::string::npos ? path.size() : share_end + 1;
  }
  std::size_t length = 0;
  if (path.size() >= 2 && path[1] == ':') length = 2;
  if (length < path.size() && path[length] == '\\') ++length;
  return length;
}

// The path with every part that exists spelt as the directory holds it; from
// the first part that is not found on, the rest stays as given.
std::string OnDiskSpelling(const std::string& path) {
  if (Unusable(path)) return path;
  std::size_t start = RootLength(path);
  std::string resolved = path.substr(0, start);
  while (start < path.size()) {
    std::size_t end = path.find('\\', start);
    bool last = end == std::string::npos;
    if (last) end = path.size();
    std::string part = path.substr(start, end - start);
    if (!part.empty() && part != "." && part != ".." && !HasWildcard(part)) {
      WIN32_FIND_DATAA found;
      HANDLE search = FindFirstFileA((resolved + part).c_str(), &found);
      if (search == INVALID_HANDLE_VALUE) return resolved + path.substr(start);
      FindClose(search);
      part = found.cFileName;
    }
    resolved += part;
    if (!last) resolved += '\\';
    start = end + 1;
  }
  return resolved;
}

std::atomic<unsigned> temp_counter{0};

// The lock that serialises appends: one byte far beyond any real data. A
// byte-range lock on Windows is mandatory for the range it covers, so locking
// the data itself would make a robot that reads queue.dat at that moment
// fail; this byte is only ever touched by another run's lock.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

// True when the file at `path` has a second name (a hard link) elsewhere.
bool HasOtherNames(const std::string& path) {
  HANDLE handle = CreateFileA(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION information{};
  bool others = GetFileInformationByHandle(handle, &information) && information.nNumberOfLinks > 1;
  CloseHandle(handle);
  return others;
}

class Win32File : public File {
 public:
  explicit Win32File(HANDLE handle) : handle_(handle) {}
  Win32File(HANDLE handle, std::string temp_path)
      : handle_(handle), temp_path_(std::move(temp_path)) {}
  ~Win32File() override {
    if (handle_ != INVALID_HANDLE_VALUE) {
      Unlock();
      CloseHandle(handle_);
    }
    if (!temp_path_.empty()) DeleteFileA(temp_path_.c_str());
  }

  std::int64_t Read(void* buffer, std::size_t n, std::string* why = nullptr) override {
    if (handle_ == INVALID_HANDLE_VALUE) {
      SayWhy(why, ERROR_INVALID_HANDLE);
      return -1;
    }
    DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
    DWORD got = 0;
    if (!ReadFile(handle_, buffer, want, &got, nullptr)) {
      SayWhy(why, GetLastError());
      return -1;
    }
    return got;
  }

  bool Write(const void* data, std::size_t n, std::string* why = nullptr) override {
    if (handle_ == INVALID_HANDLE_VALUE) {
      SayWhy(why, ERROR_INVALID_HANDLE);
      return false;
    }
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
      DWORD chunk = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
      DWORD put = 0;
      if (!WriteFile(handle_, p, chunk, &put, nullptr)) {
        SayWhy(why, GetLastError());
        return false;
      }
      if (put == 0) {  // nothing taken: the disk is full
        SayWhy(why, ERROR_DISK_FULL);
        return false;
      }
      p += put;
      n -= put;
    }
    return true;
  }

  bool Seek(std::uint64_t offset) override {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    return handle_ != INVALID_HANDLE_VALUE &&
           SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN) != 0;
  }

  std::int64_t ReadAt(std::uint64_t offset, void* buffer, std::size_t n,
                      std::string* why = nullptr) override {
    if (!Seek(offset)) {
      SayWhy(why, GetLastError());
      return -1;
    }
    return Read(buffer, n, why);
  }

  bool WriteAt(std::uint64_t offset, const void* data, std::size_t n,
               std::string* why = nullptr) override {
    if (!Seek(offset)) {
      SayWhy(why, GetLastError());
      return false;
    }
    return Write(data, n, why);
  }

  bool Truncate(std::uint64_t length) override {
    if (handle_ == INVALID_HANDLE_VALUE) return false;
    // SetEndOfFile cuts at the file pointer; the position is kept, as
    // ftruncate keeps it.
    LARGE_INTEGER zero{}, here{};
    if (!SetFilePointerEx(handle_, zero, &here, FILE_CURRENT)) return false;
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(length);
    bool done = SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN) && SetEndOfFile(handle_);
    SetFilePointerEx(handle_, here, nullptr, FILE_BEGIN);
    return done;
  }

  bool Size(std::uint64_t* size) override {
    LARGE_INTEGER bytes{};
    if (handle_ == INVALID_HANDLE_VALUE || !GetFileSizeEx(handle_, &bytes)) return false;
    *size = static_cast<std::uint64_t>(bytes.QuadPart);
    return true;
  }

  bool Sync(std::string* why = nullptr) override {
    if (handle_ != INVALID_HANDLE_VALUE && FlushFileBuffers(handle_) != 0) return true;
    SayWhy(why, handle_ == INVALID_HANDLE_VALUE ? ERROR_INVALID_HANDLE : GetLastError());
    return false;
  }
  // Windows has no call that starts a file's write-back without waiting
  // for it: FlushFileBuffers in Sync() does all of it.
  void StartSync() override {}

  bool Close(std::string* why = nullptr) override {
    if (handle_ == INVALID_HANDLE_VALUE) {
      SayWhy(why, ERROR_INVALID_HANDLE);
      return false;
    }
    Unlock();
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    if (CloseHandle(handle) != 0) return true;
    SayWhy(why, GetLastError());
    return false;
  }

  HANDLE handle() const { return handle_; }
  const std::string& temp_path() const { return temp_path_; }
  void ForgetTempPath() { temp_path_.clear(); }
  // The append lock is let go of explicitly before the handle is closed:
  // Windows frees the locks of a closed handle only some time later, and a
  // holder that only tries the lock must find it free at once.
  void UnlockOnClose() { unlock_on_close_ = true; }

 private:
  void Unlock() {
    if (!unlock_on_close_) return;
    unlock_on_close_ = false;
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    UnlockFileEx(handle_, 0, 1, 0, &at);
  }

  HANDLE handle_;
  std::string temp_path_;  // removed on destruction until published
  bool unlock_on_close_ = false;
};

HANDLE OpenHandle(const std::string& path, DWORD access, DWORD disposition) {
  if (Unusable(path)) return INVALID_HANDLE_VALUE;
  return CreateFileA(path.c_str(), access, kShareAll, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

bool LockAppendByte(HANDLE handle, DWORD flags) {
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  return LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | flags, 0, 1, 0, &at) != 0;
}

// A directory cannot carry a byte-range lock, and a lock file would be left
// in the operator's folder: runs that share a directory meet at a named mutex
// instead. A run that dies lets go of it with its process.
class DirectoryLock : public File {
 public:
  explicit DirectoryLock(HANDLE mutex) : mutex_(mutex) {}
  ~DirectoryLock() override {
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }
  std::int64_t Read(void*, std::size_t, std::string* why = nullptr) override {
    SayWhy(why, ERROR_INVALID_FUNCTION);
    return -1;
  }
  bool Write(const void*, std::size_t, std::string* why = nullptr) override {
    SayWhy(why, ERROR_INVALID_FUNCTION);
    return false;
  }
  bool Seek(std::uint64_t) override { return false; }
  std::int64_t ReadAt(std::uint64_t, void*, std::size_t, std::string* why = nullptr) override {
    SayWhy(why, ERROR_INVALID_FUNCTION);
    return -1;
  }
  bool WriteAt(std::uint64_t, const void*, std::size_t, std::string* why = nullptr) override {
    SayWhy(why, ERROR_INVALID_FUNCTION);
    return false;
  }
  bool Truncate(std::uint64_t) override { return false; }
  bool Size(std::uint64_t*) override { return false; }
  bool Sync(std::string* why = nullptr) override {
    SayWhy(why, ERROR_INVALID_FUNCTION);
    return false;
  }
  void StartSync() override {}
  bool Close(std::string* why = nullptr) override {
    SayWhy(why, ERROR_INVALID_FUNCTION);
    return false;
  }

 private:
  HANDLE mutex_;
};

// One name per directory however the path is spelt: full, on-disk spelling,
// letters folded to upper case, hashed to keep within the length of an
// object name.
std::string MutexName(const std::string& directory) {
  char full[MAX_PATH * 4];
  DWORD n = GetFullPathNameA(directory.c_str(), sizeof full, full, nullptr);
  std::string canonical =
      n > 0 && n < sizeof full ? OnDiskSpelling(std::string(full, n)) : directory;
  while (canonical.size() > RootLength(canonical) && canonical.back() == '\\') {
    canonical.pop_back();
  }
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (char c : canonical) {
    hash = (hash ^ static_cast<unsigned char>(AsciiUpper(c))) * 1099511628211ull;
  }
  char name[64];
  wsprintfA(name, "Global\\quorbel-dir-%08lx%08lx", static_cast<unsigned long>(hash >> 32),
            static_cast<unsigned long>(hash & 0xFFFFFFFF));
  return name;
}

// The file from CreateUnnamed() that `file` is, with *target the host path
// it is to be given; null when it is not one (or is closed) or the host
// cannot take the path, with *why saying so.
Win32File* ToPublish(File& file, std::string_view path, std::string* target, std::string* why) {
  auto* win = dynamic_cast<Win32File*>(&file);
  if (win == nullptr || win->handle() == INVALID_HANDLE_VALUE || win->temp_path().empty()) {
    SayWhy(why, ERROR_INVALID_HANDLE);
    return nullptr;
  }
  *target = ToHostPath(path);
  if (Unusable(*target)) {
    SayWhy(why, GetLastError());
    return nullptr;
  }
  return win;
}

class Win32FileSystem : public FileSystem {
 public:
  explicit Win32FileSystem(StopSignal& stop) : stop_(stop) {}

  std::unique_ptr<File> OpenRead(std::string_view path, std::string* why = nullptr) override {
    HANDLE handle = OpenHandle(ToHostPath(path), GENERIC_READ, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE) return NoFile(why, GetLastError());
    return std::make_unique<Win32File>(handle);
  }

  std::unique_ptr<File> OpenRegular(std::string_view base, std::string_view relative,
                                    EntryKind* kind, std::string* why = nullptr) override {
    EntryKind ignored;
    if (kind == nullptr) kind = &ignored;
    *kind = EntryKind::kMissing;
    std::string at = ToHostPath(base);
    if (!at.empty() && !IsPathSeparator(at.back()) && at.back() != ':') at += '\\';
    std::string rest = ToHostPath(relative);
    if (Unusable(at + rest)) return NoFile(why, GetLastError());
    // Every part below the base: a real directory on the way, a file at
    // the end; a link or junction (a reparse point) anywhere is refused.
    std::size_t start = 0;
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    while (start <= rest.size()) {
      std::size_t end = rest.find('\\', start);
      if (end == std::string::npos) end = rest.size();
      std::string part = rest.substr(start, end - start);
      start = end + 1;
      if (part.empty() || part == ".") continue;
      if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
          *kind = EntryKind::kOther;
          SayWhy(why, kNotRegular);
          return nullptr;
        }
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return NoFile(why, ERROR_PATH_NOT_FOUND);
        at += '\\';
      }
      at += part;
      attributes = GetFileAttributesA(at.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
          *kind = EntryKind::kOther;
        }
        return NoFile(why, error);
      }
    }
    if (attributes == INVALID_FILE_ATTRIBUTES) return NoFile(why, ERROR_FILE_NOT_FOUND);
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      *kind = EntryKind::kLink;
      SayWhy(why, "Is a symbolic link");
      return nullptr;
    }
    *kind = EntryKind::kOther;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      SayWhy(why, kNotRegular);
      return nullptr;
    }
    HANDLE handle = CreateFileA(at.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return NoFile(why, GetLastError());
    if (GetFileType(handle) != FILE_TYPE_DISK) {  // a device name such as CON or NUL
      CloseHandle(handle);
      SayWhy(why, kNotRegular);
      return nullptr;
    }
    *kind = EntryKind::kRegular;
    return std::make_unique<Win32File>(handle);
  }

  std::unique_ptr<File> Create(std::string_view path, std::string* why = nullptr) override {
    std::string host = ToHostPath(path);
    if (Unusable(host)) return NoFile(why, GetLastError());
    // A link in its place is removed, not written through, and so is a
    // second name of another file.
    DWORD attributes = GetFileAttributesA(host.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || HasOtherNames(host))) {
      if (!DeleteFileA(host.c_str())) return NoFile(why, GetLastError());
    }
    HANDLE handle =
        CreateFileA(host.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return NoFile(why, GetLastError());
    if (GetFileType(handle) != FILE_TYPE_DISK) {
      CloseHandle(handle);
      SayWhy(why, kNotRegular);
      return nullptr;
    }
    return std::make_unique<Win32File>(handle);
  }

  std::unique_ptr<File> OpenLocked(std::string_view path, bool create,
                                   std::string* why = nullptr) override {
    HANDLE handle = OpenHandle(ToHostPath(path), GENERIC_READ | GENERIC_WRITE,
                               create ? OPEN_ALWAYS : OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE) return NoFile(why, GetLastError());
    if (!LockAppendByte(handle, 0)) {
      DWORD error = GetLastError();
      CloseHandle(handle);
      return NoFile(why, error);
    }
    // The lock goes with the handle when it is closed.
    return std::make_unique<Win32File>(handle);
  }

  std::unique_ptr<File> TryOpenLocked(std::string_view path, bool* busy,
                                      std::string* why = nullptr) override {
    *busy = false;
    std::string host = ToHostPath(path);
    if (Unusable(host)) return NoFile(why, GetLastError());
    // A link or junction of that name is opened itself, not followed, and
    // then refused with everything else that is not a plain file.
    HANDLE handle =
        CreateFileA(host.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return NoFile(why, GetLastError());
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
        info.nNumberOfLinks != 1) {
      CloseHandle(handle);
      SayWhy(why, kNotRegular);
      return nullptr;
    }
    if (!LockAppendByte(handle, LOCKFILE_FAIL_IMMEDIATELY)) {
      DWORD error = GetLastError();
      *busy = error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING;
      CloseHandle(handle);
      return NoFile(why, error);
    }
    auto file = std::make_unique<Win32File>(handle);
    file->UnlockOnClose();
    return file;
  }

  std::unique_ptr<File> CreateUnnamed(std::string_view directory,
                                      std::string* why = nullptr) override {
    std::string dir = ToHostPath(directory);
    if (!dir.empty() && !IsPathSeparator(dir.back()) && dir.back() != ':') dir += '\\';
    // Windows has no nameless files: use a name that no robot or tosser
    // takes for a message.
    DWORD error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string temp = dir + ".quorbel-" + std::to_string(GetCurrentProcessId()) + "-" +
                         std::to_string(temp_counter.fetch_add(1)) + ".tmp";
      HANDLE handle = OpenHandle(temp, GENERIC_READ | GENERIC_WRITE | DELETE, CREATE_NEW);
      if (handle != INVALID_HANDLE_VALUE) return std::make_unique<Win32File>(handle, temp);
      error = GetLastError();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
    return NoFile(why, error);
  }

  PublishResult Publish(File& file, std::string_view path, std::string* why = nullptr) override {
    std::string target;
    Win32File* win = ToPublish(file, path, &target, why);
    if (win == nullptr) return PublishResult::kError;
    // Without MOVEFILE_REPLACE_EXISTING the rename refuses an existing name
    // in the same step that gives the new one.
    // MOVEFILE_WRITE_THROUGH: the new name is on the disk when the call
    // returns, as a sync of the directory makes it elsewhere.
    if (MoveFileExA(win->temp_path().c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
      win->ForgetTempPath();
      return PublishResult::kDone;
    }
    DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return PublishResult::kTaken;
    // A directory of that name also takes the name, as the DOS search says.
    if (error == ERROR_ACCESS_DENIED && FindEntry(path) == EntryState::kTaken) {
      return PublishResult::kTaken;
    }
    SayWhy(why, error);
    return PublishResult::kError;
  }

  PublishResult PublishReplacing(File& file, std::string_view path,
                                 std::string* why = nullptr) override {
    std::string target;
    Win32File* win = ToPublish(file, path, &target, why);
    if (win == nullptr) return PublishResult::kError;
    DWORD attributes = GetFileAttributesA(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return PublishResult::kTaken;
    }
    if (MoveFileExA(win->temp_path().c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      win->ForgetTempPath();
      return PublishResult::kDone;
    }
    DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED && FindEntry(path) == EntryState::kTaken) {
      return PublishResult::kTaken;
    }
    SayWhy(why, error);
    return PublishResult::kError;
  }

  // Windows cannot flush a directory; every name it is given here is
  // written through (MOVEFILE_WRITE_THROUGH) instead.
  bool SyncDirectory(std::string_view) override { return true; }

  bool Remove(std::string_view path) override {
    std::string host = ToHostPath(path);
    return !Unusable(host) && DeleteFileA(host.c_str()) != 0;
  }

  PublishResult Rename(std::string_view from, std::string_view to) override {
    std::string source = ToHostPath(from), target = ToHostPath(to);
    if (Unusable(source) || Unusable(target)) return PublishResult::kError;
    // Without MOVEFILE_REPLACE_EXISTING an existing name is refused, and
    // without MOVEFILE_COPY_ALLOWED a move to another volume fails instead
    // of copying; MOVEFILE_WRITE_THROUGH puts the new name on the disk.
    if (MoveFileExA(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
      return PublishResult::kDone;
    }
    DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return PublishResult::kTaken;
    if (error == ERROR_ACCESS_DENIED && IsFile(from) && FindEntry(to) == EntryState::kTaken) {
      return PublishResult::kTaken;
    }
    return PublishResult::kError;
  }

  bool MakeDirectory(std::string_view path, std::string* why = nullptr) override {
    std::string host = ToHostPath(path);
    while (host.size() > 1 && IsPathSeparator(host.back()) && host[host.size() - 2] != ':') {
      host.pop_back();
    }
    if (Unusable(host)) {
      SayWhy(why, GetLastError());
      return false;
    }
    if (CreateDirectoryA(host.c_str(), nullptr)) return true;
    DWORD error = GetLastError();
    DWORD attributes = GetFileAttributesA(host.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return true;
    }
    SayWhy(why, error);
    return false;
  }

  EntryState FindEntry(std::string_view path) override {
    std::string host = ToHostPath(path);
    if (Unusable(host) || HasWildcard(host)) return EntryState::kError;  // not one name
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(host.c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      FindClose(search);
      return EntryState::kTaken;
    }
    switch (GetLastError()) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
      case ERROR_NO_MORE_FILES:
        return EntryState::kFree;
      default:
        return EntryState::kError;
    }
  }

  bool IsFile(std::string_view path) override {
    std::string host = ToHostPath(path);
    if (Unusable(host)) return false;
    DWORD attributes = GetFileAttributesA(host.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }

  // Names here ignore case anyway.
  bool IsFileAsSpelt(std::string_view path) override { return IsFile(path); }

  std::string Resolve(std::string_view path) override { return OnDiskSpelling(ToHostPath(path)); }

  LockResult LockDirectory(std::string_view path, int wait_seconds, Clock& clock,
                           std::unique_ptr<File>* lock) override {
    std::string host = ToHostPath(path);
    if (Unusable(host)) return LockResult::kUnlockable;
    DWORD attributes = GetFileAttributesA(host.empty() ? "." : host.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return LockResult::kUnlockable;
    }
    HANDLE mutex = CreateMutexA(nullptr, FALSE, MutexName(host.empty() ? "." : host).c_str());
    if (mutex == nullptr) return LockResult::kUnlockable;
    // Tried without waiting, with the clock's sleep between tries (a
    // millisecond first, then up to a hundredth), so that a Ctrl-C and the
    // bound are both seen.
    const std::int64_t deadline = clock.MonotonicMicros() + std::int64_t{wait_seconds} * 1'000'000;
    std::int64_t pause = kFirstLockPauseMicros;
    for (;;) {
      DWORD waited = WaitForSingleObject(mutex, 0);
      if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) break;
      const std::int64_t now = clock.MonotonicMicros();
      LockResult failed = waited != WAIT_TIMEOUT  ? LockResult::kUnlockable
                          : stop_.StopRequested() ? LockResult::kStopped
                          : now >= deadline       ? LockResult::kTimedOut
                                                  : LockResult::kLocked;
      if (failed != LockResult::kLocked) {
        CloseHandle(mutex);
        return failed;
      }
      clock.SleepMicros(std::min(pause, deadline - now));
      pause = std::min(2 * pause, kMicrosPerHundredth);
    }
    *lock = std::make_unique<DirectoryLock>(mutex);
    return LockResult::kLocked;
  }

  PathKind KindOfPath(std::string_view path, std::string* why = nullptr) override {
    std::string host = WithoutTrailingSeparator(ToHostPath(path));
    DWORD attributes = GetFileAttributesA(host.empty() ? "." : host.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      // Devices such as CON or a named pipe have no attributes to read.
      if (host.rfind("\\\\.\\", 0) == 0) return PathKind::kOther;
      DWORD error = GetLastError();
      SayWhy(why, error);
      return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                     error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH
                 ? PathKind::kMissing
                 : PathKind::kUnknown;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return PathKind::kDirectory;
    return (attributes & FILE_ATTRIBUTE_DEVICE) != 0 ? PathKind::kOther : PathKind::kFile;
  }

  bool ListDirectory(std::string_view path, std::vector<std::string>* names,
                     std::string* why = nullptr) override {
    std::string pattern = ToHostPath(path);
    if (pattern.empty()) pattern.push_back('.');
    if (!IsPathSeparator(pattern.back()) && pattern.back() != ':') pattern.push_back('\\');
    pattern.push_back('*');
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
      SayWhy(why, GetLastError());
      return false;
    }
    names->clear();
    do {
      std::string_view name = found.cFileName;
      if (name != "." && name != "..") names->emplace_back(name);
    } while (FindNextFileA(search, &found));
    DWORD error = GetLastError();
    bool complete = error == ERROR_NO_MORE_FILES;
    if (!complete) SayWhy(why, error);
    FindClose(search);
    std::sort(names->begin(), names->end());
    return complete;
  }

  std::string TemporaryDirectory() override {
    char path[MAX_PATH + 1];
    DWORD n = GetTempPathA(sizeof path, path);
    if (n == 0 || n > MAX_PATH) return ".";
    return std::string(path, n);
  }

  std::unique_ptr<File> StandardInput() override { return std::make_unique<StandardInputFile>(); }

  bool MakeTemporaryDirectory(std::string* path, std::string* why = nullptr) override {
    std::string base = TemporaryDirectory();
    if (!base.empty() && !IsPathSeparator(base.back())) base += '\\';
    DWORD error = ERROR_ALREADY_EXISTS;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string candidate = base + "quorbel-" + std::to_string(GetCurrentProcessId()) + "-" +
                              std::to_string(temp_counter.fetch_add(1));
      if (Unusable(candidate)) {
        error = GetLastError();
        break;
      }
      if (CreateDirectoryA(candidate.c_str(), nullptr)) {
        *path = candidate;
        return true;
      }
      error = GetLastError();
      if (error != ERROR_ALREADY_EXISTS) break;
    }
    SayWhy(why, error);
    return false;
  }

  bool RemoveTree(std::string_view path) override { return RemoveTreeAt(ToHostPath(path)); }

  std::string AbsolutePath(std::string_view path) override { return platform::AbsolutePath(path); }

 private:
  StopSignal& stop_;
};

}  // namespace

FileSystem& HostFileSystem() {
  static Win32FileSystem file_system(HostConsole());
  return file_system;
}

std::unique_ptr<FileSystem> NewHostFileSystem(StopSignal& stop) {
  return std::make_unique<Win32FileSystem>(stop);
}

}  // namespace quorbel::platform
