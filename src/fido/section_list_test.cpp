/*
 * Checks the section-list functions from both ends: request text is parsed into joined ranges,
 * numbers are looked up in them, and ranges are written back as requests of limited length.
 * Shown() turns a list of ranges into one line of text, so that results compare as strings and a
 * failure prints readably. Fixed cases pin the exact spelling and the refusals, while the random
 * round trip at the end feeds the writer's output to the parser.
 */
#include "fido/section_list.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace quorbel::fido {
namespace {

// A single section still shows as a run, "3..3", and an empty list gives "", which is what the
// refused requests expect.
std::string Shown(const std::vector<SectionRange>& ranges) {
  std::string text;
  for (const SectionRange& range : ranges) {
    if (!text.empty()) text += ' ';
    text += std::to_string(range.first) + ".." + std::to_string(range.last);
  }
  return text;
}

TEST(SectionListTest, SplitSectionRequest) {
  static const struct {
    const char* request;
    const char* key;  // null: no section request
    const char* ranges;
  } kCases[] = {
      {"faq#3", "faq", "3..3"},
      {"faq#3,6", "faq", "3..3 6..6"},
      {"faq#2-4,7", "faq", "2..4 7..7"},
      {"faq#7,2-4", "faq", "2..4 7..7"},
      {"faq#2-4,3-6,8,7", "faq", "2..8"},
      {"faq#5,5", "faq", "5..5"},
      {"faq#4-4", "faq", "4..4"},
      {"faq#007", "faq", "7..7"},
      {"faq#1-4294967295", "faq", "1..4294967295"},
      {"faq#4294967295,1", "faq", "1..1 4294967295..4294967295"},
      {"a#1#2", "a#1", "2..2"},
      {"#3", "", "3..3"},
      {"faq", nullptr, ""},
      {"faq#", nullptr, ""},
      {"faq#x", nullptr, ""},
      {"faq#3x", nullptr, ""},
      {"faq#0", nullptr, ""},
      {"faq#0-3", nullptr, ""},
      {"faq#3-2", nullptr, ""},
      {"faq#4294967296", nullptr, ""},
      {"faq#1-4294967296", nullptr, ""},
      {"faq#3,", nullptr, ""},
      {"faq#,3", nullptr, ""},
      {"faq#3,,6", nullptr, ""},
      {"faq#3-", nullptr, ""},
      {"faq#-3", nullptr, ""},
      {"faq#2-3-4", nullptr, ""},
      {"faq#+3", nullptr, ""},
      {"faq#3 ", nullptr, ""},
      {"faq#3#", nullptr, ""},
  };
  for (const auto& c : kCases) {
    // Preset so that a refused request can be seen to leave the key alone.
    std::string_view key = "untouched";
    std::vector<SectionRange> ranges;
    bool split = SplitSectionRequest(c.request, &key, &ranges);
    EXPECT_EQ(split, c.key != nullptr) << c.request;
    EXPECT_EQ(key, c.key != nullptr ? c.key : "untouched") << c.request;
    EXPECT_EQ(Shown(ranges), c.ranges) << c.request;
  }
}

TEST(SectionListTest, ListHolds) {
  std::string_view key;
  std::vector<SectionRange> ranges;
  ASSERT_TRUE(SplitSectionRequest("k#2-4,7,9-10,4294967295", &key, &ranges));
  std::vector<std::uint32_t> held;
  // Starts at 0, which no range holds, and passes through the gaps at 5, 6 and 8 to beyond 10.
  for (std::uint32_t n = 0; n <= 12; ++n) {
    if (ListHolds(ranges, n)) held.push_back(n);
  }
  EXPECT_EQ(held, (std::vector<std::uint32_t>{2, 3, 4, 7, 9, 10}));
  EXPECT_TRUE(ListHolds(ranges, 4294967295u));
  EXPECT_FALSE(ListHolds(ranges, 4294967294u));
  EXPECT_FALSE(ListHolds({}, 1));
}

// The length limit counts the key and its '#': at 9, "faq#1,3,5" just fits, while "faq#7,9,11"
// would need 10, so 11 begins a third request.
TEST(SectionListTest, SectionRequests) {
  using Ranges = std::vector<SectionRange>;
  using Requests = std::vector<std::string>;
  EXPECT_EQ(SectionRequests("faq", Ranges{{3, 3}, {6, 6}}, 71), Requests{"faq#3,6"});
  EXPECT_EQ(SectionRequests("faq", Ranges{{3, 5}, {9, 9}}, 71), Requests{"faq#3-5,9"});
  // A range saves room from three sections on.
  EXPECT_EQ(SectionRequests("faq", Ranges{{3, 4}, {9, 10}}, 71), Requests{"faq#3,4,9,10"});
  EXPECT_EQ(SectionRequests("x", Ranges{{2, 4294967295u}}, 71), Requests{"x#2-4294967295"});
  EXPECT_EQ(SectionRequests("faq", Ranges{}, 71), Requests{});
  // Cut between items, never inside one.
  EXPECT_EQ(SectionRequests("faq", Ranges{{1, 1}, {3, 3}, {5, 5}, {7, 7}, {9, 9}, {11, 11}}, 9),
            (Requests{"faq#1,3,5", "faq#7,9", "faq#11"}));
  // "faq#" alone uses up the limit of 4, yet the one item is written whole.
  EXPECT_EQ(SectionRequests("faq", Ranges{{100, 200}}, 4), Requests{"faq#100-200"});
}

// Every list SectionRequests writes reads back as the same sections.
TEST(SectionListTest, RequestsReadBack) {
  // The fixed seed makes a failing trial come back on every run.
  std::mt19937 random(17);
  for (int trial = 0; trial < 2000; ++trial) {
    std::vector<SectionRange> ranges;
    std::uint32_t next = 1 + random() % 5;
    for (int i = random() % 12; i >= 0; --i) {
      std::uint32_t last = next + random() % 4;
      ranges.push_back({next, last});
      // Leaves at least one section out between ranges, as SectionRequests requires: after 4..6
      // the next starts at 8 or later.
      next = last + 2 + random() % 3;
    }
    std::vector<SectionRange> read;
    for (const std::string& request : SectionRequests("k#", ranges, 8 + random() % 40)) {
      std::string_view key;
      std::vector<SectionRange> part;
      ASSERT_TRUE(SplitSectionRequest(request, &key, &part)) << request;
      EXPECT_EQ(key, "k#");
      // A run of two is written as two items, so 3,4 may be cut into one request ending in 3 and
      // the next starting with 4. Joining them restores 3..4; the generated ranges never touch, so
      // nothing else is joined here.
      if (!read.empty() && read.back().last + 1 == part.front().first) {
        read.back().last = part.front().last;
        part.erase(part.begin());
      }
      read.insert(read.end(), part.begin(), part.end());
    }
    EXPECT_EQ(Shown(read), Shown(ranges));
  }
}

}  // namespace
}  // namespace quorbel::fido
