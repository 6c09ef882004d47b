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

namespace {

void AppendEscaped(std::string* shown, unsigned char byte) {
  static const char kHex[] = "0123456789ABCDEF";
  *shown += "\\x";
  *shown += kHex[byte >> 4];
  *shown += kHex[byte & 15];
}

// How many bytes the UTF-8 sequence at the start of `text` takes; 0 when
// none starts there. Only the lengths are checked, not the code points.
std::size_t Utf8Length(std::string_view text) {
  auto byte = static_cast<unsigned char>(text[0]);
  std::size_t length = byte >= 0xF0 && byte <= 0xF4   ? 4
                       : byte >= 0xE0                 ? 3
                       : byte >= 0xC2 && byte <= 0xDF ? 2
                                                      : 0;
  if (length == 0 || text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string shown;
  for (std::size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (platform::IsAsciiControl(text[i])) {
      AppendEscaped(&shown, byte);
      ++i;
      continue;
    }
    if (byte < 0x80) {
      shown += text[i++];
      continue;
    }
    // A terminal acts on the C1 controls 0x80 to 0x9F (0x9B opens a
    // control sequence), alone or as UTF-8 (0xC2 0x80 to 0xC2 0x9F); the
    // rest of a UTF-8 character, and any other byte, is a letter of some
    // code page and shown as it is.
    std::size_t length = Utf8Length(text.substr(i));
    bool c1 = length == 0 ? byte <= 0x9F
                          : byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (length == 0) length = 1;
    for (std::size_t k = 0; k < length; ++k) {
      if (c1) {
        AppendEscaped(&shown, static_cast<unsigned char>(text[i + k]));
      } else {
        shown += text[i + k];
      }
    }
    i += length;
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
