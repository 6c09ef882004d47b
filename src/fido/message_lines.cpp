#include "fido/message_lines.h"

namespace quorbel::fido {

// Eight bytes at a time first: a word holds a CR or a LF when the word
// XORed with that byte repeated holds a zero byte, which the classic bit
// test finds without a branch per byte.
std::size_t LengthBeforeLineEnd(const char* p, std::size_t limit) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  auto has_zero_byte = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighBits; };
  std::size_t n = 0;
  for (; n + 8 <= limit; n += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + n, 8);
    if (has_zero_byte(word ^ (kOnes * '\r')) | has_zero_byte(word ^ (kOnes * '\n'))) break;
  }
  while (n < limit && p[n] != '\r' && p[n] != '\n') ++n;
  return n;
}

}  // namespace quorbel::fido
