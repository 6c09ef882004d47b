/*
 * Serves a file through one buffer whose unread bytes lie between begin_ and end_, and finds
 * NUL-ended texts in it. The text functions loop over Peek and Skip: they take whatever is
 * buffered, search it for the NUL and move on, so a text may be far longer than the buffer. A view
 * from Peek points into the buffer, so it must be used before the next Peek, which may move or
 * overwrite the bytes.
 */
#include "fido/file_bytes.h"

#include <cstring>

namespace quorbel::fido {

FileBytes::FileBytes(platform::File& file) : file_(file), buffer_(new char[kBufferSize]) {}

std::string_view FileBytes::Peek(std::size_t want) {
  if (want > kBufferSize) want = kBufferSize;
  if (end_ - begin_ < want && !eof_) {
    // Unread bytes move to the front to make room for the read. base_ grows by what begin_ loses,
    // so offset() stays the same.
    if (begin_ != 0) {
      std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
      end_ -= begin_;
      base_ += begin_;
      begin_ = 0;
    }
    // A read may give fewer bytes than asked for, so it is repeated until `want` are there.
    while (end_ < want && !eof_) {
      std::int64_t got = file_.Read(buffer_.get() + end_, kBufferSize - end_, &why_);
      if (got < 0) failed_ = true;
      if (got <= 0) {
        eof_ = true;
        break;
      }
      end_ += static_cast<std::size_t>(got);
    }
  }
  return std::string_view(buffer_.get() + begin_, end_ - begin_);
}

bool FileBytes::SeekTo(std::uint64_t offset) {
  // A target inside the buffer, or just at its end, needs no file seek. The file still stands
  // after the last buffered byte, so later reads continue correctly.
  if (offset >= base_ && offset <= base_ + end_) {
    begin_ = static_cast<std::size_t>(offset - base_);
    return true;
  }
  if (!file_.Seek(offset)) return false;
  base_ = offset;
  begin_ = end_ = 0;
  eof_ = false;
  return true;
}

bool SendTextToNul(FileBytes& bytes, std::uint64_t limit, MessageSink& sink) {
  LineSplitter splitter;
  auto to_sink = [&sink](const TextLine& line) { sink.Line(line); };
  bool ended = false;
  while (limit > 0) {
    std::string_view piece = bytes.Peek(1);
    if (piece.empty()) break;
    // Cut before the search, so a NUL beyond the limit is neither found nor skipped.
    if (piece.size() > limit) piece = piece.substr(0, static_cast<std::size_t>(limit));
    const void* nul = std::memchr(piece.data(), '\0', piece.size());
    std::size_t n = nul == nullptr ? piece.size() : static_cast<const char*>(nul) - piece.data();
    // Must come before Skip, while offset() is still the file offset where the piece begins.
    splitter.Add(bytes.offset(), piece.substr(0, n), to_sink);
    bytes.Skip(n);
    limit -= n;
    if (nul != nullptr) {
      bytes.Skip(1);
      ended = true;
      break;
    }
  }
  splitter.Finish(to_sink);
  return ended;
}

bool SkipTextToNul(FileBytes& bytes) {
  for (;;) {
    std::string_view piece = bytes.Peek(1);
    if (piece.empty()) return false;
    const void* nul = std::memchr(piece.data(), '\0', piece.size());
    if (nul != nullptr) {
      bytes.Skip(static_cast<std::size_t>(static_cast<const char*>(nul) - piece.data()) + 1);
      return true;
    }
    bytes.Skip(piece.size());
  }
}

}  // namespace quorbel::fido
