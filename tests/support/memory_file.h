/*
 * Implements platform::File over one string and one position. Read and Write advance that
 * position, and ReadAt and WriteAt set it through Seek without putting it back, so a plain Read
 * afterwards continues behind them. After Close the operations that return a result report
 * failure, while content() still gives the bytes written.
 */
#ifndef QUORBEL_TESTS_SUPPORT_MEMORY_FILE_H_
#define QUORBEL_TESTS_SUPPORT_MEMORY_FILE_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/file_system.h"

namespace quorbel::testing {

// A file held in memory, for feeding readers and catching what writers write
// without a disk. Reads deliver at most `max_read` bytes each (0: what is
// asked), as a pipe may, and fail once `fail_after` bytes have been read
// (-1: never).
class MemoryFile : public platform::File {
 public:
  explicit MemoryFile(std::string content = "", std::size_t max_read = 0,
                      std::int64_t fail_after = -1)
      : content_(std::move(content)), max_read_(max_read), fail_after_(fail_after) {}

  std::int64_t Read(void* buffer, std::size_t n, std::string* why = nullptr) override {
    // The limit is held against the position at the start of a read, which is not cut short at it:
    // with a limit of 10, a read of 4 at position 8 may deliver all 4, and the next one fails.
    // Seeking back below the limit lets reads succeed again.
    if (closed_ || (fail_after_ >= 0 && static_cast<std::int64_t>(position_) >= fail_after_)) {
      if (why != nullptr) *why = "Input/output error";
      return -1;
    }
    if (max_read_ != 0) n = std::min(n, max_read_);
    // The inner min keeps the unsigned subtraction from wrapping after a Seek past the end: 5
    // bytes at position 8 leave 5 - 5 = 0, the end of the file.
    n = std::min(n, content_.size() - std::min(position_, content_.size()));
    if (n == 0) return 0;
    std::memcpy(buffer, content_.data() + position_, n);
    position_ += n;
    return static_cast<std::int64_t>(n);
  }
  bool Write(const void* data, std::size_t n, std::string* = nullptr) override {
    if (closed_) return false;
    // Grows the string only when needed and fills a gap with NULs: 2 bytes written at position 5
    // of a 3-byte file make it 7 long, with bytes 3 and 4 zero.
    if (content_.size() < position_ + n) content_.resize(position_ + n);
    std::memcpy(content_.data() + position_, data, n);
    position_ += n;
    return true;
  }
  bool Seek(std::uint64_t offset) override {
    position_ = static_cast<std::size_t>(offset);
    return !closed_;
  }
  std::int64_t ReadAt(std::uint64_t offset, void* buffer, std::size_t n,
                      std::string* why = nullptr) override {
    return Seek(offset) ? Read(buffer, n, why) : -1;
  }
  bool WriteAt(std::uint64_t offset, const void* data, std::size_t n,
               std::string* why = nullptr) override {
    return Seek(offset) && Write(data, n, why);
  }
  // Lengthens as well as cuts, adding NULs, and leaves the position where it was.
  bool Truncate(std::uint64_t length) override {
    content_.resize(static_cast<std::size_t>(length));
    return !closed_;
  }
  bool Size(std::uint64_t* size) override {
    *size = content_.size();
    return !closed_;
  }
  bool Sync(std::string* = nullptr) override { return !closed_; }
  void StartSync() override {}
  bool Close(std::string* = nullptr) override {
    bool was_open = !closed_;
    closed_ = true;
    return was_open;
  }

  const std::string& content() const { return content_; }

 private:
  std::string content_;
  std::size_t max_read_;
  std::int64_t fail_after_;
  std::size_t position_ = 0;
  bool closed_ = false;
};

}  // namespace quorbel::testing

#endif  // QUORBEL_TESTS_SUPPORT_MEMORY_FILE_H_
