#ifndef QUORBEL_TEXT_NUMBERS_H_
#define QUORBEL_TEXT_NUMBERS_H_

#include <charconv>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace quorbel::text {

// The number that the whole of `text` spells in `base`: digits only (either
// case of the letter digits), no sign, blank or prefix, leading zeros
// allowed. False, *value untouched, when the text is empty, holds anything
// else, or spells a value that `Number` cannot hold.
template <typename Number>
bool ParseWholeNumber(std::string_view text, int base, Number* value) {
  static_assert(std::is_unsigned_v<Number>, "a signed number would take a '-' too");
  if (text.empty()) return false;
  Number parsed{};
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, parsed, base);
  if (error != std::errc() || stop != end) return false;
  *value = parsed;
  return true;
}

}  // namespace quorbel::text

#endif  // QUORBEL_TEXT_NUMBERS_H_
