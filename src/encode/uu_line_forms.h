#ifndef QUORBEL_ENCODE_UU_LINE_FORMS_H_
#define QUORBEL_ENCODE_UU_LINE_FORMS_H_

// The 60 characters of a data line from its 45 bytes, in several forms
// that give the same characters: each three bytes split into four six-bit
// values, each value written as 32 + value with the grave accent in place
// of the blank.

#include <cstdint>

namespace quorbel::encode {

enum class LineForm {
  kPlain,   // value by value, as the line is defined: the reference
  kScalar,  // one pass, four characters a word, without a branch
  kSsse3,   // sixteen characters an instruction, on x86 processors with SSSE3
};

// True when this build and this processor can use the form.
bool LineFormAvailable(LineForm form);

// The fastest form available here.
LineForm BestLineForm();

// Writes the 60 characters of the 45 bytes at `in` to `out` in the given
// form, which must be available.
void EncodeLineWith(LineForm form, const std::uint8_t* in, char* out);

// Writes the 60 characters of the 45 bytes at `in` to `out`, in the best
// form, chosen once.
void EncodeLine(const std::uint8_t* in, char* out);

}  // namespace quorbel::encode

#endif  // QUORBEL_ENCODE_UU_LINE_FORMS_H_
