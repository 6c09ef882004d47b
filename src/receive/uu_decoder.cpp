#include "receive/uu_decoder.h"

namespace quorbel::receive {
namespace {

constexpr unsigned char kLowest = 32;   // the blank
constexpr unsigned char kHighest = 96;  // the grave accent, written for 0

inline unsigned Value(char c) {
  return (static_cast<unsigned char>(c) - kLowest) & 63u;
}

}  // namespace

DataLineCheck CheckDataLine(std::string_view text, std::uint64_t length) {
  DataLineCheck check;
  if (text.empty()) return check;
  // One pass without a branch per character: a byte outside 32 to 96 turns
  // into a value above 64 once 32 is taken away.
  unsigned outside = 0;
  for (char c : text) {
    outside |= static_cast<unsigned char>(static_cast<unsigned char>(c) - kLowest) >
               static_cast<unsigned char>(kHighest - kLowest);
  }
  if (outside != 0) return check;
  check.bytes = Value(text[0]);
  check.characters = length - 1;
  std::uint64_t l = check.bytes;
  bool exact = check.characters == (4 * l + 2) / 3 || check.characters == 4 * ((l + 2) / 3);
  check.kind = l <= encode::kBlockBytes && exact && length == text.size() ? DataLineKind::kData
                                                                          : DataLineKind::kDamaged;
  return check;
}

std::size_t DecodeDataLine(std::string_view line, std::uint8_t* out) {
  std::size_t bytes = Value(line[0]);
  const char* p = line.data() + 1;
  std::size_t written = 0;
  for (; written + 3 <= bytes; written += 3, p += 4) {
    unsigned group = Value(p[0]) << 18 | Value(p[1]) << 12 | Value(p[2]) << 6 | Value(p[3]);
    out[written] = static_cast<std::uint8_t>(group >> 16);
    out[written + 1] = static_cast<std::uint8_t>(group >> 8);
    out[written + 2] = static_cast<std::uint8_t>(group);
  }
  std::size_t left = bytes - written;
  if (left > 0) {
    // One or two bytes from the first two or three characters.
    unsigned group = Value(p[0]) << 18 | Value(p[1]) << 12 | (left == 2 ? Value(p[2]) << 6 : 0);
    out[written] = static_cast<std::uint8_t>(group >> 16);
    if (left == 2) out[written + 1] = static_cast<std::uint8_t>(group >> 8);
  }
  return bytes;
}

}  // namespace quorbel::receive
