#include "text/text_file.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "text/byte_search.h"

namespace quorbel::text {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kCtrlZ = '\x1a';

// How many of the `limit` bytes at `p` come before the first line end.
std::size_t LineLength(const char* p, std::size_t limit) {
  return LengthBefore<kCr, kLf, kCtrlZ>(p, limit);
}

}  // namespace

LineReader::LineReader(platform::File* file)
    : file_(file), buffer_(new char[kBufferSize]), data_(buffer_.get()) {}

LineReader::LineReader(std::string_view bytes)
    : file_(nullptr), data_(bytes.data()), end_(bytes.size()), eof_(true) {}

void LineReader::Fill(std::size_t want) {
  if (end_ - begin_ >= want || eof_) return;
  if (begin_ != 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  while (end_ < want && !eof_) {
    std::int64_t got =
        file_ == nullptr ? -1 : file_->Read(buffer_.get() + end_, kBufferSize - end_, &why_);
    if (got < 0) failed_ = true;
    if (got <= 0) {
      eof_ = true;
      break;
    }
    end_ += static_cast<std::size_t>(got);
  }
}

void LineReader::SkipLineEnd() {
  // Called with the line end at begin_ and at least one more byte available
  // when the file has one.
  char c = data_[begin_];
  if (c == kCtrlZ) {
    done_ = true;
    return;
  }
  ++begin_;
  lone_lf_ = c == kLf;
  if (c == kCr) {
    Fill(1);
    if (begin_ < end_ && data_[begin_] == kLf) ++begin_;
  }
}

bool LineReader::ReadLine(std::string_view* line) {
  if (done_) return false;
  // A line end within the first 256 bytes, and the LF after a CR, must be in
  // view together.
  Fill(ShortText::kMaxLength + 2);
  if (begin_ == end_) {
    done_ = true;
    return false;
  }
  lone_lf_ = false;
  cut_ = false;
  const char* start = data_ + begin_;
  std::size_t avail = end_ - begin_;
  std::size_t limit = avail < ShortText::kMaxLength + 1 ? avail : ShortText::kMaxLength + 1;
  std::size_t n = LineLength(start, limit);
  if (n < limit) {
    if (start[n] == kCtrlZ && n == 0) {
      done_ = true;
      return false;
    }
    *line = std::string_view(start, n);
    begin_ += n;
    SkipLineEnd();
    return true;
  }
  if (n <= ShortText::kMaxLength) {
    // The file ends inside this line.
    *line = std::string_view(start, n);
    begin_ = end_;
    done_ = true;
    return true;
  }
  // Longer than 255: keep the first 255, skip to the line end.
  cut_ = true;
  std::memcpy(long_line_, start, ShortText::kMaxLength);
  *line = std::string_view(long_line_, ShortText::kMaxLength);
  begin_ += ShortText::kMaxLength;
  for (;;) {
    begin_ += LineLength(data_ + begin_, end_ - begin_);
    if (begin_ < end_) break;
    Fill(2);
    if (begin_ == end_) {
      done_ = true;
      return true;
    }
  }
  Fill(2);
  SkipLineEnd();
  return true;
}

BufferedWriter::BufferedWriter(platform::File* file, std::size_t capacity)
    : file_(file), buffer_(new char[capacity]), capacity_(capacity) {}

void BufferedWriter::Drain() {
  if (used_ != 0 && ok_) ok_ = file_ != nullptr && file_->Write(buffer_.get(), used_, &why_);
  if (used_ != 0) drained_ = used_;
  written_ += used_;
  used_ = 0;
}

void BufferedWriter::Append(const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    if (used_ == capacity_) Drain();
    std::size_t take = capacity_ - used_ < n ? capacity_ - used_ : n;
    std::memcpy(buffer_.get() + used_, p, take);
    used_ += take;
    p += take;
    n -= take;
  }
}

bool BufferedWriter::Flush() {
  Drain();
  return ok_;
}

AppendResult AppendTextLine(platform::FileSystem& fs, std::string_view path, std::string_view line,
                            bool create, std::string* why) {
  std::unique_ptr<platform::File> file = fs.OpenLocked(path, create, why);
  if (file == nullptr) return AppendResult::kCannotOpen;
  std::uint64_t size = 0;
  if (!file->Size(&size)) return AppendResult::kWriteFailed;
  std::uint64_t position = size;
  std::uint64_t tail = size < 128 ? size : 128;
  if (tail != 0) {
    char last[128];
    if (file->ReadAt(size - tail, last, tail, why) != static_cast<std::int64_t>(tail)) {
      return AppendResult::kWriteFailed;
    }
    const void* mark = std::memchr(last, kCtrlZ, tail);
    if (mark != nullptr) {
      position = size - tail + static_cast<std::uint64_t>(static_cast<const char*>(mark) - last);
      if (!file->Truncate(position)) return AppendResult::kWriteFailed;
    }
  }
  std::string text(line);
  text += "\r\n";
  if (!file->WriteAt(position, text.data(), text.size(), why)) {
    // A write that ran out of space may have put part of the line there: a
    // line without its end would run into the next one and name no file.
    file->Truncate(position);
    return AppendResult::kWriteFailed;
  }
  return file->Close(why) ? AppendResult::kAppended : AppendResult::kWriteFailed;
}

bool SyncTextFile(platform::FileSystem& fs, std::string_view path, std::string* why) {
  std::unique_ptr<platform::File> file = fs.OpenLocked(path, /*create=*/false, why);
  if (file == nullptr) return false;
  bool synced = file->Sync(why);
  // The sync's reason first: the close after it only repeats it.
  bool closed = file->Close(synced ? why : nullptr);
  return closed && synced;
}

}  // namespace quorbel::text
