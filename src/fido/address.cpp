#include "fido/address.h"

#include "text/numbers.h"
#include "text/short_text.h"

namespace quorbel::fido {
namespace {

bool IsAddressCharacter(char c) {
  return (c >= '0' && c <= '9') || c == ':' || c == '/' || c == '.';
}

// The number of the piece from position `first` to `last` (counted from 1,
// inclusive; empty when first > last).
std::uint16_t PieceNumber(const text::ShortText& text, std::size_t first, std::size_t last) {
  if (first > last) return 0;
  std::uint64_t value = 0;
  if (!text::ParseWholeNumber(text.view().substr(first - 1, last - first + 1), 10, &value) ||
      value > 2'147'483'647u) {
    return 0;
  }
  return static_cast<std::uint16_t>(value % 65536);
}

// One to five decimal digits at *at, with a value of at most 65535; *at
// moves past them.
bool TakeAddressNumber(std::string_view text, std::size_t* at, std::uint32_t* value) {
  std::size_t start = *at;
  std::uint32_t number = 0;
  while (*at < text.size() && *at - start < 5 && text[*at] >= '0' && text[*at] <= '9') {
    number = number * 10 + static_cast<std::uint32_t>(text[*at] - '0');
    ++*at;
  }
  if (*at == start || number > 65535) return false;
  if (*at < text.size() && text[*at] >= '0' && text[*at] <= '9') return false;  // six or more
  *value = number;
  return true;
}

// zone:net/node or zone:net/node.point and nothing else, each number one
// to five digits up to 65535, the zone 1 or more: a text that names one
// node, which ParseFidoAddress then reads to the same numbers.
bool NamesOneNode(std::string_view text) {
  std::size_t at = 0;
  std::uint32_t zone = 0, number = 0;
  if (!TakeAddressNumber(text, &at, &zone) || zone == 0) return false;
  for (char separator : {':', '/'}) {
    if (at == text.size() || text[at] != separator) return false;
    ++at;
    if (!TakeAddressNumber(text, &at, &number)) return false;
  }
  if (at == text.size()) return true;
  if (text[at] != '.') return false;
  ++at;
  return TakeAddressNumber(text, &at, &number) && at == text.size();
}

}  // namespace

bool ParseFidoAddress(std::string_view input, FidoAddress* address) {
  text::ShortText text(input);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!IsAddressCharacter(text[i])) return false;
  }
  // The blank closes the last piece. A text of 255 characters has no room
  // for it, so its last character then stands where the blank would.
  text += ' ';
  const std::size_t length = text.size();
  auto at = [&text](std::size_t i) { return text[i - 1]; };

  FidoAddress result;
  std::size_t i = 1;
  while (i < length && at(i) != ':') ++i;
  result.zone = PieceNumber(text, 1, i - 1);

  std::size_t start = ++i;
  while (i < length && at(i) != '/') ++i;
  result.net = PieceNumber(text, start, i - 1);

  start = ++i;
  while (i < length && at(i) != '.' && at(i) != ' ') ++i;
  result.node = PieceNumber(text, start, i - 1);

  start = ++i;
  if (i < length) {
    while (i < length && at(i) != ' ') ++i;
    result.point = PieceNumber(text, start, i - 1);
  }
  *address = result;
  return true;
}

bool ParseMessageAddress(std::string_view text, FidoAddress* address) {
  FidoAddress parsed;
  if (!NamesOneNode(text) || !ParseFidoAddress(text, &parsed)) return false;
  *address = parsed;
  return true;
}

std::string AddressText(const FidoAddress& address, bool with_point) {
  std::string text = std::to_string(address.zone) + ':' + std::to_string(address.net) + '/' +
                     std::to_string(address.node);
  if (with_point && address.point != 0) text += '.' + std::to_string(address.point);
  return text;
}

}  // namespace quorbel::fido
