#ifndef QUORBEL_TEXT_SHORT_TEXT_H_
#define QUORBEL_TEXT_SHORT_TEXT_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace quorbel::text {

// Text of at most 255 single-byte characters. Every byte, NUL included, is an
// ordinary character; whatever would make it longer is cut off without
// notice. Indexes count from 0.
class ShortText {
 public:
  static constexpr std::size_t kMaxLength = 255;

  ShortText() = default;
  ShortText(std::string_view text) { Assign(text); }    // NOLINT: cut like every text
  ShortText(const char* text) { Assign(text); }         // NOLINT
  ShortText(const std::string& text) { Assign(text); }  // NOLINT

  std::size_t size() const { return length_; }
  bool empty() const { return length_ == 0; }
  const char* data() const { return text_; }
  char operator[](std::size_t i) const { return text_[i]; }
  std::string_view view() const { return std::string_view(text_, length_); }
  operator std::string_view() const { return view(); }  // NOLINT
  std::string str() const { return std::string(text_, length_); }

  void clear() { length_ = 0; }
  void Set(std::size_t i, char c) { text_[i] = c; }
  // Shortens the text to `length` characters (no effect when it is shorter).
  void Cut(std::size_t length) {
    if (length < length_) length_ = static_cast<std::uint8_t>(length);
  }

  ShortText& operator+=(std::string_view more) {
    std::size_t n = std::min(more.size(), kMaxLength - length_);
    if (n != 0) std::memcpy(text_ + length_, more.data(), n);
    length_ = static_cast<std::uint8_t>(length_ + n);
    return *this;
  }
  ShortText& operator+=(char c) {
    if (length_ < kMaxLength) text_[length_++] = c;
    return *this;
  }

  friend ShortText operator+(ShortText left, std::string_view right) { return left += right; }
  friend ShortText operator+(ShortText left, char right) { return left += right; }

  // One exact overload per kind of text, so that no comparison is ambiguous.
  friend bool operator==(const ShortText& a, const ShortText& b) { return a.view() == b.view(); }
  friend bool operator==(const ShortText& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const ShortText& a, const std::string& b) { return a.view() == b; }
  friend bool operator==(const ShortText& a, const char* b) { return a.view() == b; }

 private:
  void Assign(std::string_view text) {
    length_ = static_cast<std::uint8_t>(std::min(text.size(), kMaxLength));
    if (length_ != 0) std::memcpy(text_, text.data(), length_);
  }

  std::uint8_t length_ = 0;
  char text_[kMaxLength] = {};
};

}  // namespace quorbel::text

#endif  // QUORBEL_TEXT_SHORT_TEXT_H_
