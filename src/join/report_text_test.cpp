#include "join/report_text.h"

#include <gtest/gtest.h>

namespace quorbel::join {
namespace {

TEST(ReportTextTest, Grouped) {
  EXPECT_EQ(Grouped(0), "0");
  EXPECT_EQ(Grouped(999), "999");
  EXPECT_EQ(Grouped(20000), "20,000");
  EXPECT_EQ(Grouped(4294967295u), "4,294,967,295");
}

TEST(ReportTextTest, SectionList) {
  static const struct {
    std::vector<SectionRange> ranges;
    std::size_t max_items;
    const char* text;
  } kCases[] = {
      {{{3, 3}}, 20, "3"},
      {{{3, 3}, {6, 6}}, 20, "3 and 6"},
      {{{3, 4}}, 20, "3 and 4"},
      {{{3, 3}, {5, 6}, {9, 9}}, 20, "3, 5, 6 and 9"},
      {{{3, 5}, {9, 9}}, 20, "3 to 5 and 9"},
      {{{2, 4294967295u}}, 20, "2 to 4,294,967,295"},
      {{{1, 1}, {3, 3}, {5, 5}, {7, 7}}, 2, "1, 3 and 2 more"},
      {{{1, 2}, {5, 5}}, 1, "1 and 2 more"},
  };
  for (const auto& c : kCases) EXPECT_EQ(SectionList(c.ranges, c.max_items), c.text);
}

TEST(ReportTextTest, PrintableShowsControlCharacters) {
  static const struct {
    const char* text;
    const char* shown;
  } kCases[] = {
      {"faq.txt", "faq.txt"},
      {"a\nb\x1b[2J\x7f", "a\\x0Ab\\x1B[2J\\x7F"},
      // C1 controls: CSI alone and in UTF-8, and the ends of the range.
      {"a\x9b"
       "2Jb",
       "a\\x9B2Jb"},
      {"a\xc2\x9b"
       "2Jb",
       "a\\xC2\\x9B2Jb"},
      {"\x80\x9f\xc2\x80\xc2\x9f", "\\x80\\x9F\\xC2\\x80\\xC2\\x9F"},
      // Letters: Latin-1 and CP866 bytes from 0xA0 on, whole UTF-8 letters
      // (whose later bytes may lie in 0x80 to 0x9F), 0xC2 0xA0 and on.
      {"C:\\x \xe9\xa0", "C:\\x \xe9\xa0"},
      {"\xd0\x90\xd0\x91.txt", "\xd0\x90\xd0\x91.txt"},
      {"\xe2\x80\x9c\xf0\x9f\x98\x80\xc2\xa0", "\xe2\x80\x9c\xf0\x9f\x98\x80\xc2\xa0"},
      // A CP866 capital letter of that range alone is shown escaped; a
      // sequence cut short is bytes, each judged alone.
      {"\x8f\x90.TXT", "\\x8F\\x90.TXT"},
      {"\xd0", "\xd0"},
      {"\xc2", "\xc2"},
      {"\xe2\x80", "\xe2\\x80"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Printable(c.text), c.shown) << c.text;
}

}  // namespace
}  // namespace quorbel::join
