#ifndef QUORBEL_TEXT_BYTE_SEARCH_H_
#define QUORBEL_TEXT_BYTE_SEARCH_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorbel::text {

// How many of the `limit` bytes at `p` come before the first of the bytes
// kStops (the line ends a reader looks for). Sixteen bytes at a time where
// the processor compares them so (SSE2, which every x86-64 has), then eight
// at a time: a word holds the byte b when the word XORed with b repeated
// holds a zero byte, which the classic bit test finds without a branch per
// byte.
template <char... kStops>
std::size_t LengthBefore(const char* p, std::size_t limit) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  auto has_zero_byte = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighBits; };
  std::size_t n = 0;
#if defined(__SSE2__)
  for (; n + 16 <= limit; n += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n));
    __m128i found = _mm_setzero_si128();
    ((found = _mm_or_si128(found, _mm_cmpeq_epi8(block, _mm_set1_epi8(kStops)))), ...);
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(found));
    if (mask != 0) return n + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#endif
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
