#ifndef QUORBEL_PLATFORM_STREAM_FILE_H_
#define QUORBEL_PLATFORM_STREAM_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_system.h"

namespace quorbel::platform {

// A file that can only be read from its start to its end, as a pipe or a
// terminal: a host's stream derives from it and reads the stream in
// ReadStream(). Everything else fails; Close() only marks the file closed,
// since the stream it reads may outlive it (standard input does).
class StreamFile : public File {
 public:
  std::int64_t Read(void* buffer, std::size_t n, std::string* why = nullptr) final {
    return closed_ ? Refused(why, -1) : ReadStream(buffer, n, why);
  }
  bool Write(const void*, std::size_t, std::string* why = nullptr) override {
    return Refused(why, false);
  }
  bool Seek(std::uint64_t) override { return false; }
  std::int64_t ReadAt(std::uint64_t, void*, std::size_t, std::string* why = nullptr) override {
    return Refused(why, -1);
  }
  bool WriteAt(std::uint64_t, const void*, std::size_t, std::string* why = nullptr) override {
    return Refused(why, false);
  }
  bool Truncate(std::uint64_t) override { return false; }
  bool Size(std::uint64_t*) override { return false; }
  bool Sync(std::string* why = nullptr) override { return Refused(why, false); }
  void StartSync() override {}
  bool Close(std::string* why = nullptr) override {
    if (closed_) return Refused(why, false);
    closed_ = true;
    return true;
  }

 protected:
  // Reads up to n bytes of the stream, as Read() does while it is open.
  virtual std::int64_t ReadStream(void* buffer, std::size_t n, std::string* why) = 0;

 private:
  // `failed`, with *why saying that a stream cannot do that (or is closed).
  template <typename Result>
  static Result Refused(std::string* why, Result failed) {
    if (why != nullptr) *why = "Not possible on a stream";
    return failed;
  }

  bool closed_ = false;
};

}  // namespace quorbel::platform

#endif  // QUORBEL_PLATFORM_STREAM_FILE_H_
