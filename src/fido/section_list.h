#ifndef QUORBEL_FIDO_SECTION_LIST_H_
#define QUORBEL_FIDO_SECTION_LIST_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorbel::fido {

// An inclusive run of section numbers.
struct SectionRange {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
};

// A request for some sections of a file: "KEY#LIST", LIST being section
// numbers and ranges separated by commas ("3", "3,6", "2-4,7"). Split at
// its last '#', so that a key may hold '#' itself. True with *key and
// *ranges (ascending, overlapping and adjacent ones joined) when LIST is
// such a list: every number from 1 to 4,294,967,295 in decimal digits, no
// range running backwards, no item empty. False otherwise, both untouched.
bool SplitSectionRequest(std::string_view request, std::string_view* key,
                         std::vector<SectionRange>* ranges);

// `ranges` in ascending order, overlapping and adjacent ones joined.
std::vector<SectionRange> JoinSectionRanges(std::vector<SectionRange> ranges);

// True when one of `ranges` (as SplitSectionRequest leaves them) holds
// `number`.
bool ListHolds(const std::vector<SectionRange>& ranges, std::uint32_t number);

// The requests "KEY#LIST" that ask for exactly the sections of `ranges`
// (ascending, apart from each other), a range of three or more sections
// written "3-5", shorter ones number by number. A request grows to at most
// `max_length` characters, then the next one begins; one that holds a
// single item may be longer.
std::vector<std::string> SectionRequests(std::string_view key,
                                         const std::vector<SectionRange>& ranges,
                                         std::size_t max_length);

}  // namespace quorbel::fido

#endif  // QUORBEL_FIDO_SECTION_LIST_H_
