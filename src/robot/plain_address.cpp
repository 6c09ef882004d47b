/*
 * Reads an address strictly from left to right: a domain is checked and cut off first, then each
 * TakePart call consumes one number with its separator, and the result is copied out only after
 * every part has passed.
 */
#include "robot/plain_address.h"

#include <cstdint>

#include "text/numbers.h"

namespace quorbel::robot {
namespace {

// Takes one to five digits up to `stop` (or the end when stop is 0) off
// the front of *text.
bool TakePart(std::string_view* text, char stop, std::uint16_t* part) {
  std::size_t end = stop == '\0' ? text->size() : text->find(stop);
  if (end == std::string_view::npos || end == 0 || end > 5) return false;
  std::uint32_t value = 0;
  // Five digits can reach 99999, which fits value but not the 16-bit part, so the range is checked
  // before the cast.
  if (!text::ParseWholeNumber(text->substr(0, end), 10, &value) || value > 65535) return false;
  *part = static_cast<std::uint16_t>(value);
  text->remove_prefix(end == text->size() ? end : end + 1);
  return true;
}

bool IsDomainCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

}  // namespace

bool ParsePlainAddress(std::string_view text, fido::FidoAddress* address, bool allow_domain) {
  // The first '@' splits the text; a second one lands in the domain and fails the character check.
  std::size_t at = text.find('@');
  if (at != std::string_view::npos) {
    std::string_view domain = text.substr(at + 1);
    if (!allow_domain || domain.empty()) return false;
    for (char c : domain) {
      if (!IsDomainCharacter(c)) return false;
    }
    text = text.substr(0, at);
  }
  fido::FidoAddress parsed;
  if (!TakePart(&text, ':', &parsed.zone) || !TakePart(&text, '/', &parsed.net)) return false;
  // In "2:100/9.5" the node ends at the dot; in "2:100/9" it takes the rest and point stays unset.
  bool point = text.find('.') != std::string_view::npos;
  if (!TakePart(&text, point ? '.' : '\0', &parsed.node)) return false;
  if (point && !TakePart(&text, '\0', &parsed.point)) return false;
  if (!text.empty() || parsed.zone == 0) return false;
  *address = parsed;
  return true;
}

}  // namespace quorbel::robot
