#ifndef QUORBEL_ENCODE_UU_LINE_H_
#define QUORBEL_ENCODE_UU_LINE_H_

#include <cstddef>

namespace quorbel::encode {

// The measures of a UU data line, as the encoder writes it and the
// receiving side checks it: a length character, then four characters for
// each three bytes.
inline constexpr std::size_t kBlockBytes = 45;      // the bytes of a full line
inline constexpr std::size_t kLineCharacters = 60;  // the data characters of a full line

}  // namespace quorbel::encode

#endif  // QUORBEL_ENCODE_UU_LINE_H_
