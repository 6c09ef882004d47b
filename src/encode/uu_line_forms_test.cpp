/*
 * Checks the line encoders chosen by LineForm in two ways: known bytes must give known characters,
 * and random blocks must give in each available form exactly what the plain form gives. Both tests
 * encode through one helper that pads its input to a full 45-byte block, and both ask which forms
 * are available first, so a form that is not available here is left out instead of failing.
 */
#include "encode/uu_line_forms.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace quorbel::encode {
namespace {

// The list is written out by hand: a new LineForm is tested only once it is added here.
std::vector<LineForm> AvailableForms() {
  std::vector<LineForm> forms;
  for (LineForm form : {LineForm::kPlain, LineForm::kScalar, LineForm::kSsse3}) {
    if (LineFormAvailable(form)) forms.push_back(form);
  }
  return forms;
}

std::string Encoded(LineForm form, const std::string& bytes) {
  // Zeros fill the block after a short input, which is why "a" (0x61) gives "80``": its six-bit
  // groups are 24, 16, 0 and 0.
  std::uint8_t block[45] = {};
  std::memcpy(block, bytes.data(), bytes.size() < 45 ? bytes.size() : 45);
  // 45 bytes make 15 groups of three, each four characters: 60, with no closing NUL, so the string
  // is built with its length.
  char out[60];
  EncodeLineWith(form, block, out);
  return std::string(out, 60);
}

TEST(UuLineFormsTest, KnownLinesInEveryForm) {
  std::string every_byte;
  for (int i = 0; i < 45; ++i) every_byte += static_cast<char>(i);
  std::string high_bytes;
  for (int i = 0; i < 45; ++i) high_bytes += static_cast<char>(255 - i);
  static const struct {
    std::string bytes;
    std::string characters;  // the line's first characters
  } kCases[] = {
      {"abc", "86)C"},
      {"a", "80``"},
      {"ab", "86(`"},
      {std::string(3, '\0'), "````"},
      {"Test", "5&5S=```"},
      {std::string(45, 'A'),
       [] {
         std::string groups;
         for (int i = 0; i < 15; ++i) groups += "04%!";
         return groups;
       }()},
      {every_byte, R"uu(``$"`P0%!@<("0H+#`T.#Q`1$A,4%187&!D:&QP='A\@(2(C)"4F)R@I*BLL)uu"},
      {std::string(45, '\xff'), std::string(60, '_')},
  };
  for (LineForm form : AvailableForms()) {
    for (const auto& c : kCases) {
      EXPECT_EQ(Encoded(form, c.bytes).substr(0, c.characters.size()), c.characters)
          << "form " << static_cast<int>(form) << ", " << c.bytes.size() << " bytes";
    }
    // Every character of a line lies between '!' and the grave accent.
    for (char ch : Encoded(form, high_bytes)) EXPECT_TRUE(ch >= '!' && ch <= '`');
  }
}

TEST(UuLineFormsTest, EveryFormAsThePlainOne) {
  // The seed is fixed, so each run tests the same blocks and a failure can be repeated.
  std::mt19937 random(60);
  for (int i = 0; i < 2000; ++i) {
    std::string bytes(45, '\0');
    // Runs of zero bytes and of 0xFF too, the values at the edges.
    for (char& b : bytes) {
      // The two low bits choose the kind of byte and bits 8 to 15 give its value, so the choice
      // does not limit the value.
      unsigned r = random();
      b = static_cast<char>(r % 4 == 0 ? 0 : r % 4 == 1 ? 0xFF : r >> 8);
    }
    std::string plain = Encoded(LineForm::kPlain, bytes);
    for (LineForm form : AvailableForms()) {
      ASSERT_EQ(Encoded(form, bytes), plain) << "form " << static_cast<int>(form);
    }
  }
  EXPECT_TRUE(LineFormAvailable(BestLineForm()));
}

}  // namespace
}  // namespace quorbel::encode
