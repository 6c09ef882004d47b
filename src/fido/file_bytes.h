#ifndef QUORBEL_FIDO_FILE_BYTES_H_
#define QUORBEL_FIDO_FILE_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fido/message_lines.h"
#include "fido/message_reader.h"
#include "platform/file_system.h"

namespace quorbel::fido {

// "message N", as a reader's problem texts name the Nth message of a file.
inline std::string MessageWords(std::uint64_t number) {
  return "message " + std::to_string(number);
}

// Reads a file front to back through one buffer and keeps count of where
// it is; the readers of every message format take their bytes from it.
class FileBytes {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  explicit FileBytes(platform::File& file);

  // The bytes from the current offset on that are in the buffer: at least
  // `want` of them (want <= kBufferSize) unless the file ends first.
  std::string_view Peek(std::size_t want);
  // Moves past n of the bytes Peek() showed.
  void Skip(std::size_t n) { begin_ += n; }
  // Moves to `offset` of the file; false when the file cannot seek.
  bool SeekTo(std::uint64_t offset);

  std::uint64_t offset() const { return base_ + begin_; }
  // True once a read failed (not merely ended).
  bool failed() const { return failed_; }
  // Why it failed, in the system's words.
  const std::string& why() const { return why_; }

 private:
  platform::File& file_;
  std::unique_ptr<char[]> buffer_;
  std::uint64_t base_ = 0;  // the file offset of buffer_[0]
  std::size_t begin_ = 0, end_ = 0;
  bool eof_ = false, failed_ = false;
  std::string why_;
};

// Hands the text from the current offset up to the first NUL (which is
// skipped) or, at most, `limit` bytes further, or the end of the file, line
// by line to the sink. True when a NUL ended it.
bool SendTextToNul(FileBytes& bytes, std::uint64_t limit, MessageSink& sink);

// Moves past the text from the current offset up to the first NUL (which
// is skipped) or the end of the file. True when a NUL ended it.
bool SkipTextToNul(FileBytes& bytes);

}  // namespace quorbel::fido

#endif  // QUORBEL_FIDO_FILE_BYTES_H_
