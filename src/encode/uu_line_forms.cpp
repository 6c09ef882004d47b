#include "encode/uu_line_forms.h"

#include <bit>
#include <cstddef>
#include <cstring>

// The SIMD form only where the compiler can build it for one function and
// the processor be asked at run time; Windows, whose oldest supported
// versions do not keep the wide registers, and every other processor keep
// to the scalar form.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(_WIN32)
#define QUORBEL_UU_SSSE3 1
#include <immintrin.h>
#endif

namespace quorbel::encode {
namespace {

constexpr std::size_t kGroups = 15;  // of three bytes, four characters each

void EncodePlain(const std::uint8_t* in, char* out) {
  for (std::size_t g = 0; g < kGroups; ++g, in += 3) {
    const unsigned a = in[0], b = in[1], c = in[2];
    const unsigned values[4] = {a >> 2, ((a & 0x03) << 4) | (b >> 4), ((b & 0x0F) << 2) | (c >> 6),
                                c & 0x3F};
    for (unsigned value : values) *out++ = static_cast<char>(value == 0 ? '`' : 32 + value);
  }
}

// Four values, one in each byte of a word, made characters at once: the
// value 0 gains 64 besides the 32 (0 + 63 alone leaves bit 6 clear), so
// that it becomes the grave accent. No byte carries into the next.
constexpr std::uint32_t Characters(std::uint32_t values) {
  const std::uint32_t zero = ((values + 0x3F3F3F3Fu) & 0x40404040u) ^ 0x40404040u;
  return values + 0x20202020u + zero;
}

// The four characters of the three bytes whose value is x (the first in
// its top bits), in the byte order of their places in the line.
inline void PutGroup(std::uint32_t x, char* out) {
  const std::uint32_t chars =
      Characters((x >> 18) | ((x >> 12) & 0x3F) << 8 | ((x >> 6) & 0x3F) << 16 | (x & 0x3F) << 24);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, &chars, 4);
  } else {
    out[0] = static_cast<char>(chars);
    out[1] = static_cast<char>(chars >> 8);
    out[2] = static_cast<char>(chars >> 16);
    out[3] = static_cast<char>(chars >> 24);
  }
}

void EncodeScalar(const std::uint8_t* in, char* out) {
  // Four bytes read at once for each group but the last, whose fourth
  // byte would lie past the block.
  for (std::size_t g = 0; g + 1 < kGroups; ++g, in += 3, out += 4) {
    std::uint32_t word;
    std::memcpy(&word, in, 4);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
    PutGroup(word >> 8, out);
  }
  PutGroup(static_cast<std::uint32_t>(in[0]) << 16 | static_cast<std::uint32_t>(in[1]) << 8 | in[2],
           out);
}

#ifdef QUORBEL_UU_SSSE3

// Twelve bytes (the first twelve of the sixteen in `block`, or the last
// twelve with `at_four`) into sixteen characters: each three bytes
// shuffled into a 32-bit lane as b a c b, the four values then taken out by
// multiplications that shift each 16-bit half by its own amount (as base64
// encoders do), then 32 added, and 64 more for a 0.
__attribute__((target("ssse3"))) __m128i Ssse3Characters(__m128i block, bool at_four) {
  const __m128i shuffle =
      at_four ? _mm_setr_epi8(5, 4, 6, 5, 8, 7, 9, 8, 11, 10, 12, 11, 14, 13, 15, 14)
              : _mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
  const __m128i lanes = _mm_shuffle_epi8(block, shuffle);
  const __m128i high =
      _mm_mulhi_epu16(_mm_and_si128(lanes, _mm_set1_epi32(0x0FC0FC00)), _mm_set1_epi32(0x04000040));
  const __m128i low =
      _mm_mullo_epi16(_mm_and_si128(lanes, _mm_set1_epi32(0x003F03F0)), _mm_set1_epi32(0x01000010));
  const __m128i values = _mm_or_si128(high, low);
  const __m128i zero =
      _mm_and_si128(_mm_cmpeq_epi8(values, _mm_setzero_si128()), _mm_set1_epi8(64));
  return _mm_add_epi8(_mm_add_epi8(values, _mm_set1_epi8(32)), zero);
}

// Bytes 0-11, 12-23 and 24-35 give characters 0-47; bytes 33-44, loaded as
// 29-44 so that nothing past the 45 bytes is read, give 44-59.
__attribute__((target("ssse3"))) void EncodeSsse3(const std::uint8_t* in, char* out) {
  const __m128i* from = reinterpret_cast<const __m128i*>(in);
  const __m128i a = Ssse3Characters(_mm_loadu_si128(from), false);
  const __m128i b =
      Ssse3Characters(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 12)), false);
  const __m128i c =
      Ssse3Characters(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 24)), false);
  const __m128i d =
      Ssse3Characters(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 29)), true);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), a);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), b);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), c);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 44), d);
}

#endif

using LineEncoder = void (*)(const std::uint8_t*, char*);

LineEncoder EncoderOf(LineForm form) {
  switch (form) {
    case LineForm::kPlain:
      return EncodePlain;
    case LineForm::kScalar:
      return EncodeScalar;
    case LineForm::kSsse3:
#ifdef QUORBEL_UU_SSSE3
      return EncodeSsse3;
#else
      break;
#endif
  }
  return EncodeScalar;
}

}  // namespace

bool LineFormAvailable(LineForm form) {
  switch (form) {
    case LineForm::kPlain:
    case LineForm::kScalar:
      return true;
    case LineForm::kSsse3:
#ifdef QUORBEL_UU_SSSE3
      return __builtin_cpu_supports("ssse3");
#else
      return false;
#endif
  }
  return false;
}

LineForm BestLineForm() {
  return LineFormAvailable(LineForm::kSsse3) ? LineForm::kSsse3 : LineForm::kScalar;
}

void EncodeLineWith(LineForm form, const std::uint8_t* in, char* out) {
  EncoderOf(form)(in, out);
}

void EncodeLine(const std::uint8_t* in, char* out) {
  static const LineEncoder encoder = EncoderOf(BestLineForm());
  encoder(in, out);
}

}  // namespace quorbel::encode
