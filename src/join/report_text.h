#ifndef QUORBEL_JOIN_REPORT_TEXT_H_
#define QUORBEL_JOIN_REPORT_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "join/section_index.h"

namespace quorbel::join {

// A number with its thousands grouped by commas: 20,000.
std::string Grouped(std::uint64_t number);

// A text that came from outside as it can be shown on a terminal: control
// characters (and DEL) as \xHH, and so the C1 controls, each a byte from
// 0x80 to 0x9F on its own or 0xC2 and one of them in UTF-8; every other
// byte as it is (a UTF-8 letter whole, a code page's letter alone).
std::string Printable(std::string_view text);

// Section numbers in words: "3", "3 and 6", "3, 5 and 9", "3 to 5 and 9";
// after `max_items` items the rest is counted ("... and 1,234 more").
std::string SectionList(const std::vector<SectionRange>& ranges, std::size_t max_items = 20);

}  // namespace quorbel::join

#endif  // QUORBEL_JOIN_REPORT_TEXT_H_
