#ifndef QUORBEL_RECEIVE_UU_DECODER_H_
#define QUORBEL_RECEIVE_UU_DECODER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "encode/uu_line.h"

namespace quorbel::receive {

enum class DataLineKind {
  kData,     // a valid data line
  kDamaged,  // every character from 32 to 96, but its length character
             // and its length disagree
  kNotData,  // empty, or a character outside 32 to 96 (text, not UU data)
};

struct DataLineCheck {
  DataLineKind kind = DataLineKind::kNotData;
  std::uint32_t bytes = 0;       // what the length character says: 0 to 64
  std::uint64_t characters = 0;  // the characters after the length character
};

// Judges one line of UU text. `text` is the line or, for a long line, its
// start; `length` is the whole line's length. A data line's length
// character gives its byte count L (the grave accent and the blank give 0)
// and it holds exactly the characters for L bytes: (4L + 2) / 3 of them as
// Quorbel writes them, or 4 x ((L + 2) / 3) as other encoders pad them.
DataLineCheck CheckDataLine(std::string_view text, std::uint64_t length);

// The bytes of a line that CheckDataLine() found to be data, into `out`
// (room for encode::kBlockBytes); returns their count. Bits that a short line's
// last character carries beyond its bytes are ignored, as every decoder
// does.
std::size_t DecodeDataLine(std::string_view line, std::uint8_t* out);

}  // namespace quorbel::receive

#endif  // QUORBEL_RECEIVE_UU_DECODER_H_
