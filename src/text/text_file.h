#ifndef QUORBEL_TEXT_TEXT_FILE_H_
#define QUORBEL_TEXT_TEXT_FILE_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "text/short_text.h"

namespace quorbel::text {

// Reads a text file line by line, for every text file of the program: a line
// ends at CR, CR LF or a lone LF; a Ctrl-Z (0x1A) ends the file; a line
// longer than 255 characters keeps its first 255 and the rest of it is
// skipped. The file is read through one fixed buffer.
class LineReader {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  explicit LineReader(platform::File* file);
  // Reads the lines of bytes held in memory, which must outlive the reader,
  // by the same rules and without a copy.
  explicit LineReader(std::string_view bytes);

  // The next line, without its line end, valid until the next call; false at
  // the end of the text or on a read error (then failed() is true).
  bool ReadLine(std::string_view* line);

  bool failed() const { return failed_; }
  // Why the read failed, in the system's words.
  const std::string& why() const { return why_; }

  // True when the last line read ended with a LF alone (not CR LF or CR).
  bool last_end_was_lone_lf() const { return lone_lf_; }
  // True when the last line read was longer than 255 characters.
  bool last_line_was_cut() const { return cut_; }

 private:
  // Makes at least `want` bytes available unless the file ends first.
  void Fill(std::size_t want);
  void SkipLineEnd();

  platform::File* file_;
  std::unique_ptr<char[]> buffer_;  // null for bytes in memory
  const char* data_;                // what is read: the buffer or those bytes
  std::size_t begin_ = 0, end_ = 0;
  bool eof_ = false, done_ = false, failed_ = false;
  bool lone_lf_ = false, cut_ = false;
  std::string why_;
  char long_line_[ShortText::kMaxLength];
};

// Collects bytes in a fixed buffer and writes it in one call when it fills
// and on Flush(). The first failed write is remembered: ok() stays false and
// nothing more is written.
class BufferedWriter {
 public:
  explicit BufferedWriter(platform::File* file, std::size_t capacity = 64 * 1024);

  void Append(const void* data, std::size_t n);
  void Append(std::string_view text) { Append(text.data(), text.size()); }
  void Append(char c) {
    if (used_ == capacity_) Drain();
    buffer_[used_++] = c;
  }
  // Appends the text and CR LF: a line of the program's own text files.
  void AppendLine(std::string_view text) {
    Append(text);
    Append("\r\n", 2);
  }

  // Writes what is buffered; false once any write has failed.
  bool Flush();
  bool ok() const { return ok_; }
  // Why the failed write failed, in the system's words.
  const std::string& why() const { return why_; }
  // Bytes handed to Append() so far, written or buffered.
  std::uint64_t position() const { return written_ + used_; }
  // Forgets buffered bytes and counts from 0 again (the file is rewritten).
  void Restart() {
    used_ = 0;
    written_ = 0;
    drained_ = 0;
    ok_ = true;
  }
  // Every byte appended since the start or the last Restart(), when the
  // buffer still holds them all: none was pushed out by a later one, and a
  // Flush() keeps them there until the next Append(). Null otherwise, and
  // after a failed write.
  std::optional<std::string_view> Whole() const {
    if (!ok_) return std::nullopt;
    if (written_ == 0) return std::string_view(buffer_.get(), used_);
    if (used_ == 0 && written_ == drained_) return std::string_view(buffer_.get(), drained_);
    return std::nullopt;
  }

 private:
  void Drain();

  platform::File* file_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;
  std::size_t used_ = 0;
  std::uint64_t written_ = 0;
  std::size_t drained_ = 0;  // bytes of the last Drain() that wrote any
  bool ok_ = true;
  std::string why_;
};

enum class AppendResult {
  kAppended,
  kCannotOpen,  // missing (and not to be created) or not openable
  kWriteFailed,
};

// Appends `line` and CR LF to the text file at `path` with a single write,
// under an exclusive advisory lock, so that concurrent runs never interleave.
// When the last 128 bytes of the file hold a Ctrl-Z, the file is first cut at
// the first such byte. With `create` a missing file is created; otherwise a
// missing file is left missing. A write that fails is cut off again, so that
// the file never ends in part of a line. The file is appended to as it is
// found, through a link and with other names: the files appended to
// (queue.dat, the run log) are the robot's and the operator's own, in
// folders that only they write, where a link is theirs to make. *why, when
// given, says why it failed, where the system says.
AppendResult AppendTextLine(platform::FileSystem& fs, std::string_view path, std::string_view line,
                            bool create, std::string* why = nullptr);

// Makes the bytes of the text file at `path` durable, under the same lock
// as AppendTextLine(): the lines appended by a run are synced once, before
// the run reports them. False when the file cannot be opened or the sync
// fails, with *why, when given, set to the system's reason.
bool SyncTextFile(platform::FileSystem& fs, std::string_view path, std::string* why = nullptr);

}  // namespace quorbel::text

#endif  // QUORBEL_TEXT_TEXT_FILE_H_
