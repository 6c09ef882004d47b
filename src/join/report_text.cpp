#include "join/report_text.h"

#include "platform/ascii.h"

namespace quorbel::join {

std::string Grouped(std::uint64_t number) {
  std::string digits = std::to_string(number);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::string Printable(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string shown;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (platform::IsAsciiControl(c)) {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 15];
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string SectionList(const std::vector<SectionRange>& ranges, std::size_t max_items) {
  std::vector<std::string> items;
  std::uint64_t rest = 0;
  for (const SectionRange& range : ranges) {
    std::uint64_t span = static_cast<std::uint64_t>(range.last) - range.first + 1;
    if (items.size() >= max_items) {
      rest += span;
      continue;
    }
    if (span >= 3) {
      items.push_back(Grouped(range.first) + " to " + Grouped(range.last));
    } else {
      items.push_back(Grouped(range.first));
      if (span == 2) {
        if (items.size() < max_items) {
          items.push_back(Grouped(range.last));
        } else {
          ++rest;
        }
      }
    }
  }
  std::string list;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) list += rest == 0 && i + 1 == items.size() ? " and " : ", ";
    list += items[i];
  }
  if (rest != 0) list += " and " + Grouped(rest) + " more";
  return list;
}

}  // namespace quorbel::join
