#ifndef QUORBEL_PLATFORM_FILE_POSIX_H_
#define QUORBEL_PLATFORM_FILE_POSIX_H_

// The POSIX file: a descriptor, and for a file made under a temporary name
// that name, removed with the file until it is published. Inside the
// platform layer only.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_system.h"
#include "platform/stop_signal.h"

namespace quorbel::platform {

// Sets *why, when given, to the system's words for the errno value
// `error`.
void SayWhy(std::string* why, int error);

// Sets *why, when given, to the words of a refusal of the host layer's own.
void SayWhy(std::string* why, const char* text);

// The refusal of something that stands where a regular file was to be.
inline constexpr char kNotRegular[] = "Not a regular file";

// After a call failed: true when a signal interrupted it and it is to be
// made again, unless `stop` tells that the signal asked the run to stop.
// Then it fails, so that no wait outlasts a stop.
bool RetryAfterSignal(StopSignal& stop);

// open(2) with O_CLOEXEC, made again after an interrupting signal.
int OpenRetrying(const char* path, int flags, StopSignal& stop, mode_t mode = 0666);

// A new temporary name in `directory`, one that no robot or tosser takes
// for a message (".quorbel-PID-N.tmp"); another at every call.
std::string NextTempName(const std::string& directory);

// Creates a new file in `directory` under a temporary name; *temp is its
// path. -1 on failure.
int CreateTempName(const std::string& directory, std::string* temp, StopSignal& stop);

// Opens the regular file at `path` for reading without waiting (a FIFO may
// have taken its place since it was looked at) and makes sure that it is
// one; -1 otherwise.
int OpenRegularFile(const std::string& path, StopSignal& stop);

// Gives the file `from` the name `to` unless an entry of that name exists
// (then errno is EEXIST): for a file system without hard links.
int RenameWithoutReplacing(const std::string& from, const std::string& to, StopSignal& stop);

// The calls that a signal interrupts are made again unless `stop` tells of
// a stop.
class PosixFile : public File {
 public:
  PosixFile(int fd, StopSignal& stop) : fd_(fd), stop_(stop) {}
  PosixFile(int fd, std::string temp_path, StopSignal& stop)
      : fd_(fd), temp_path_(std::move(temp_path)), stop_(stop) {}
  ~PosixFile() override;

  std::int64_t Read(void* buffer, std::size_t n, std::string* why = nullptr) override;
  bool Write(const void* data, std::size_t n, std::string* why = nullptr) override;
  bool Seek(std::uint64_t offset) override;
  std::int64_t ReadAt(std::uint64_t offset, void* buffer, std::size_t n,
                      std::string* why = nullptr) override;
  bool WriteAt(std::uint64_t offset, const void* data, std::size_t n,
               std::string* why = nullptr) override;
  bool Truncate(std::uint64_t length) override;
  bool Size(std::uint64_t* size) override;
  bool Sync(std::string* why = nullptr) override;
  void StartSync() override;
  bool Close(std::string* why = nullptr) override;

  int fd() const { return fd_; }
  const std::string& temp_path() const { return temp_path_; }
  void ForgetTempPath() { temp_path_.clear(); }
  // The file has a temporary name after all, removed with it until it is
  // published.
  void SetTempPath(std::string temp_path) { temp_path_ = std::move(temp_path); }

  // Gives the nameless file a temporary name after all: its bytes are
  // copied into a new file in `directory`, synced there, and that file
  // takes its place. The position is kept. On failure *why, when given,
  // tells why.
  bool MoveToTempName(const std::string& directory, std::string* why = nullptr);

 private:
  int fd_;
  std::string temp_path_;  // removed on destruction until published
  StopSignal& stop_;
};

}  // namespace quorbel::platform

#endif  // QUORBEL_PLATFORM_FILE_POSIX_H_
