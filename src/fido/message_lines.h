#ifndef QUORBEL_FIDO_MESSAGE_LINES_H_
#define QUORBEL_FIDO_MESSAGE_LINES_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace quorbel::fido {

// One line of a message text, without its line end.
struct TextLine {
  std::uint64_t offset = 0;  // where it starts in the file that holds the text
  std::uint64_t number = 0;  // 1 for the first line of the text
  std::string_view text;     // its first kKeptLength bytes (the whole line when shorter)
  std::uint64_t length = 0;  // the whole line's length
};

// How many of the `limit` bytes at `p` come before the first CR or LF.
std::size_t LengthBeforeLineEnd(const char* p, std::size_t limit);

// Cuts a message text that arrives in pieces into lines. A line ends at CR,
// CR LF or a lone LF: stored messages and packets end lines with CR, text
// files saved on any host with CR LF or LF. A line longer than kKeptLength
// keeps its first kKeptLength bytes and its true length, so a line of any
// length costs the same memory.
class LineSplitter {
 public:
  static constexpr std::size_t kKeptLength = 256;

  // Hands every line that ends within `bytes` (which lie at `offset` of the
  // file, right after the previous piece) to on_line(const TextLine&).
  template <typename OnLine>
  void Add(std::uint64_t offset, std::string_view bytes, OnLine&& on_line);

  // The text is complete: hands over its last line when no line end closed
  // it, and starts a new text.
  template <typename OnLine>
  void Finish(OnLine&& on_line);

 private:
  void Carry(std::uint64_t offset, const char* p, std::size_t n);

  std::uint64_t lines_ = 0;
  bool after_cr_ = false;  // the last piece ended with a CR
  bool in_line_ = false;   // a line began in an earlier piece
  std::uint64_t line_offset_ = 0;
  std::uint64_t line_length_ = 0;
  std::size_t kept_size_ = 0;
  char kept_[kKeptLength];
};

template <typename OnLine>
void LineSplitter::Add(std::uint64_t offset, std::string_view bytes, OnLine&& on_line) {
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  std::size_t i = 0;
  if (after_cr_ && n > 0) {
    after_cr_ = false;
    if (p[0] == '\n') i = 1;
  }
  while (i < n) {
    std::size_t end = i + LengthBeforeLineEnd(p + i, n - i);
    if (end == n) {
      Carry(offset + i, p + i, n - i);
      break;
    }
    TextLine line;
    line.number = ++lines_;
    if (in_line_) {
      Carry(offset + i, p + i, end - i);
      line.offset = line_offset_;
      line.text = std::string_view(kept_, kept_size_);
      line.length = line_length_;
      in_line_ = false;
    } else {
      std::size_t length = end - i;
      line.offset = offset + i;
      line.text = std::string_view(p + i, length < kKeptLength ? length : kKeptLength);
      line.length = length;
    }
    on_line(static_cast<const TextLine&>(line));
    if (p[end] == '\r') {
      if (end + 1 == n) {
        after_cr_ = true;
      } else if (p[end + 1] == '\n') {
        ++end;
      }
    }
    i = end + 1;
  }
}

template <typename OnLine>
void LineSplitter::Finish(OnLine&& on_line) {
  if (in_line_) {
    TextLine line;
    line.number = ++lines_;
    line.offset = line_offset_;
    line.text = std::string_view(kept_, kept_size_);
    line.length = line_length_;
    in_line_ = false;
    on_line(static_cast<const TextLine&>(line));
  }
  lines_ = 0;
  after_cr_ = false;
}

inline void LineSplitter::Carry(std::uint64_t offset, const char* p, std::size_t n) {
  if (!in_line_) {
    in_line_ = true;
    line_offset_ = offset;
    line_length_ = 0;
    kept_size_ = 0;
  }
  std::size_t room = kKeptLength - kept_size_;
  std::size_t keep = n < room ? n : room;
  if (keep != 0) std::memcpy(kept_ + kept_size_, p, keep);
  kept_size_ += keep;
  line_length_ += n;
}

}  // namespace quorbel::fido

#endif  // QUORBEL_FIDO_MESSAGE_LINES_H_
