#ifndef QUORBEL_RECEIVE_LINE_DIGEST_H_
#define QUORBEL_RECEIVE_LINE_DIGEST_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace quorbel::receive {

// A 64-bit digest of a sequence of lines, so that copies of one section
// can be told alike without keeping them: the same lines always give the
// same value, and different lines the same value only by a chance of about
// one in 2^64. Each step is a bijection of the state, so that no change of
// a single word can cancel out; the seed is drawn anew for every run, so
// that nobody can prepare two sections that collide.
class LineDigest {
 public:
  explicit LineDigest(std::uint64_t seed) : state_(Mix(seed ^ 0x9E3779B97F4A7C15u)) {}

  void Add(std::string_view line) {
    std::uint64_t h = Step(state_ ^ (line.size() + 1));
    const char* p = line.data();
    std::size_t n = line.size();
    for (; n >= 8; p += 8, n -= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      h = Step(h ^ word);
    }
    if (n > 0) {
      std::uint64_t word = 0;
      std::memcpy(&word, p, n);
      h = Step(h ^ word);
    }
    state_ = h;
  }

  std::uint64_t value() const { return Mix(state_ ^ 0xD1B54A32D192ED03u); }

 private:
  static std::uint64_t Step(std::uint64_t x) {
    x *= 0x9FB21C651E98DF25u;
    return x ^ (x >> 29);
  }

  static std::uint64_t Mix(std::uint64_t x) {
    x ^= x >> 32;
    x *= 0xD6E8FEB86659FD93u;
    x ^= x >> 32;
    x *= 0xD6E8FEB86659FD93u;
    x ^= x >> 32;
    return x;
  }

  std::uint64_t state_;
};

}  // namespace quorbel::receive

#endif  // QUORBEL_RECEIVE_LINE_DIGEST_H_
