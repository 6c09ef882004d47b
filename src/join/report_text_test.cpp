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
  EXPECT_EQ(Printable("faq.txt"), "faq.txt");
  EXPECT_EQ(Printable("a\nb\x1b[2J\x7f"), "a\\x0Ab\\x1B[2J\\x7F");
  EXPECT_EQ(Printable("C:\\x \x8e"), "C:\\x \x8e");
}

}  // namespace
}  // namespace quorbel::join
