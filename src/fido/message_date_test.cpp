/*
 * Checks the date text against stamps with single digits, year-end values and years of two
 * centuries.
 */
#include "fido/message_date.h"

#include <gtest/gtest.h>

namespace quorbel::fido {
namespace {

TEST(MessageDateTest, DateText) {
  // The year keeps its last two digits, so 2109 reads "09"; the seventh number of a stamp leaves
  // no trace in the text.
  static const struct {
    platform::ClockStamp stamp;
    const char* text;
  } kCases[] = {
      {{2000, 1, 5, 0, 0, 7, 0}, "05 Jan 00  00:00:07"},
      {{1999, 12, 31, 23, 59, 59, 99}, "31 Dec 99  23:59:59"},
      {{2024, 3, 7, 9, 5, 0, 0}, "07 Mar 24  09:05:00"},
      {{2024, 5, 17, 13, 45, 30, 25}, "17 May 24  13:45:30"},
      {{2109, 2, 1, 10, 10, 10, 10}, "01 Feb 09  10:10:10"},
  };
  for (const auto& c : kCases) {
    text::ShortText text = MessageDateText(c.stamp);
    EXPECT_EQ(text.view(), c.text) << c.text;
    EXPECT_EQ(text.size(), 19u) << c.text;
  }
}

}  // namespace
}  // namespace quorbel::fido
