#ifndef QUORBEL_TEXT_BYTE_SEARCH_H_
#define QUORBEL_TEXT_BYTE_SEARCH_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quorbel::text {

// How many of the `limit` bytes at `p` come before the first of the bytes
// kStops (the line ends a reader looks for). Eight bytes at a time first: a
// word holds the byte b when the word XORed with b repeated holds a zero
// byte, which the classic bit test finds without a branch per byte.
template <char... kStops>
std::size_t LengthBefore(const char* p, std::size_t limit) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  auto has_zero_byte = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighBits; };
  std::size_t n = 0;
  for (; n + 8 <= limit; n += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + n, 8);
    if ((has_zero_byte(word ^ (kOnes * static_cast<unsigned char>(kStops))) | ...)) break;
  }
  while (n < limit && ((p[n] != kStops) && ...)) ++n;
  return n;
}

}  // namespace quorbel::text

#endif  // QUORBEL_TEXT_BYTE_SEARCH_H_
