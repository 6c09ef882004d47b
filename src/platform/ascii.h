#ifndef QUORBEL_PLATFORM_ASCII_H_
#define QUORBEL_PLATFORM_ASCII_H_

// The one case folding of the program: the letters a-z and A-Z, and no
// other byte, whatever the locale says. Names and texts are bytes of a DOS
// code page, where a byte above 127 may be a letter of any alphabet; DOS
// folded only these. Here, at the bottom of the layers, because the host's
// case-insensitive file names need it as much as every text does.

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace quorbel::platform {

constexpr char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Orders two texts by their upper-case forms, byte by byte as unsigned
// values, a shorter text before a longer one it begins: below 0, 0, above 0.
constexpr int CompareIgnoringAsciiCase(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(AsciiUpper(a[i]));
    unsigned char y = static_cast<unsigned char>(AsciiUpper(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// The control characters, 0 to 31, and DEL.
constexpr bool IsAsciiControl(char c) {
  unsigned char byte = static_cast<unsigned char>(c);
  return byte < 32 || byte == 127;
}

constexpr bool HoldsAsciiControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(), IsAsciiControl);
}

constexpr bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareIgnoringAsciiCase(a, b) == 0;
}

}  // namespace quorbel::platform

#endif  // QUORBEL_PLATFORM_ASCII_H_
