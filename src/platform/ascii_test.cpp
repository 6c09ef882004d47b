/*
 * The tests run the case folding over all 256 byte values and check the order and equality of text
 * pairs.
 */
#include "platform/ascii.h"

#include <gtest/gtest.h>

namespace quorbel::platform {
namespace {

TEST(AsciiTest, OnlyTheLettersOfAsciiFold) {
  for (int byte = 0; byte < 256; ++byte) {
    char c = static_cast<char>(byte);
    bool lower = byte >= 'a' && byte <= 'z';
    bool upper = byte >= 'A' && byte <= 'Z';
    EXPECT_EQ(AsciiUpper(c), lower ? static_cast<char>(byte - 32) : c) << byte;
    EXPECT_EQ(AsciiLower(c), upper ? static_cast<char>(byte + 32) : c) << byte;
  }
}

TEST(AsciiTest, Comparison) {
  // The underscore (95) sorts after "a" because letters compare as upper case (65). "z" sorts
  // before byte 0x80 because bytes compare unsigned, 90 against 128.
  static const struct {
    const char* a;
    const char* b;
    int order;
  } kCases[] = {
      {"files.lst", "FILES.LST", 0},
      {"", "", 0},
      {"a", "B", -1},
      {"b", "A", 1},
      {"abc", "ABCD", -1},
      {"_", "a", 1},
      {"\xE0", "\xC0", 1},
      {"z", "\x80", -1},
      {"[", "a", 1},
  };
  for (const auto& c : kCases) {
    int order = CompareIgnoringAsciiCase(c.a, c.b);
    // Only the sign of the result is promised, so it is reduced to -1, 0 or 1.
    EXPECT_EQ((order > 0) - (order < 0), c.order) << c.a << " " << c.b;
    EXPECT_EQ(EqualIgnoringAsciiCase(c.a, c.b), c.order == 0) << c.a << " " << c.b;
  }
}

}  // namespace
}  // namespace quorbel::platform
