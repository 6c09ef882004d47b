/*
 * Reads the section list of a request into sorted ranges, looks numbers up in them and writes
 * ranges back as requests of limited length. The lookup depends on the order and the gaps that
 * joining leaves.
 */
#include "fido/section_list.h"

#include <algorithm>

#include "text/numbers.h"

namespace quorbel::fido {
namespace {

// Section numbers start at 1; *number is looked at only after the parse has succeeded.
bool ParseSectionNumber(std::string_view text, std::uint32_t* number) {
  return text::ParseWholeNumber(text, 10, number) && *number != 0;
}

bool ParseSectionItem(std::string_view item, SectionRange* range) {
  std::size_t dash = item.find('-');
  if (dash == std::string_view::npos) {
    if (!ParseSectionNumber(item, &range->first)) return false;
    range->last = range->first;
    return true;
  }
  return ParseSectionNumber(item.substr(0, dash), &range->first) &&
         ParseSectionNumber(item.substr(dash + 1), &range->last) && range->first <= range->last;
}

void AppendItems(const SectionRange& range, std::vector<std::string>* items) {
  // Three or more sections become one item, "4-6"; two become "4" and "5", which may go into
  // different requests. The subtraction needs first <= last, or it would wrap.
  if (range.last - range.first >= 2) {
    items->push_back(std::to_string(range.first) + "-" + std::to_string(range.last));
    return;
  }
  items->push_back(std::to_string(range.first));
  if (range.last != range.first) items->push_back(std::to_string(range.last));
}

}  // namespace

bool SplitSectionRequest(std::string_view request, std::string_view* key,
                         std::vector<SectionRange>* ranges) {
  // The last '#' divides, so the key may itself contain one: "a#b#3" has the key "a#b". The key is
  // a view into the request and must not outlive its text.
  std::size_t mark = request.rfind('#');
  if (mark == std::string_view::npos) return false;
  std::vector<SectionRange> parsed;
  std::string_view list = request.substr(mark + 1);
  for (;;) {
    std::size_t comma = list.find(',');
    SectionRange range;
    if (!ParseSectionItem(list.substr(0, comma), &range)) return false;
    parsed.push_back(range);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  // In order and joined, so that each section is looked up in few steps
  // however long the list a requester sends.
  *key = request.substr(0, mark);
  *ranges = JoinSectionRanges(std::move(parsed));
  return true;
}

std::vector<SectionRange> JoinSectionRanges(std::vector<SectionRange> ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](const SectionRange& a, const SectionRange& b) { return a.first < b.first; });
  std::vector<SectionRange> joined;
  for (const SectionRange& range : ranges) {
    // Touching ranges join too: 1-3 and 4-6 become 1-6. The sum is made in 64 bits because a last
    // of 4294967295 plus one would wrap to 0.
    if (!joined.empty() && range.first <= static_cast<std::uint64_t>(joined.back().last) + 1) {
      // The maximum matters when a range lies inside the one before: 1-9 followed by 2-3 stays
      // 1-9.
      joined.back().last = std::max(joined.back().last, range.last);
    } else {
      joined.push_back(range);
    }
  }
  return joined;
}

bool ListHolds(const std::vector<SectionRange>& ranges, std::uint32_t number) {
  // Finds the first range that starts after the number; only the one before it can hold the
  // number. With 1-3 and 7-9, 5 is tested against 1-3 and fails.
  auto after =
      std::upper_bound(ranges.begin(), ranges.end(), number,
                       [](std::uint32_t n, const SectionRange& range) { return n < range.first; });
  return after != ranges.begin() && number <= std::prev(after)->last;
}

std::vector<std::string> SectionRequests(std::string_view key,
                                         const std::vector<SectionRange>& ranges,
                                         std::size_t max_length) {
  std::vector<std::string> items;
  for (const SectionRange& range : ranges) AppendItems(range, &items);
  const std::string head = std::string(key) + "#";
  std::vector<std::string> requests;
  std::string request;
  for (const std::string& item : items) {
    // With key "K" and a limit of 7, the items "1-3", "7" and "9" give "K#1-3,7" and "K#9". A
    // request's first item is added without a check, so one long item can exceed the limit.
    if (!request.empty() && request.size() + 1 + item.size() > max_length) {
      requests.push_back(std::move(request));
      // A moved-from string has no guaranteed content, and the next line relies on it being empty.
      request.clear();
    }
    request += request.empty() ? head : ",";
    request += item;
  }
  if (!request.empty()) requests.push_back(std::move(request));
  return requests;
}

}  // namespace quorbel::fido
