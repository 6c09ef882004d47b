/*
 * Checks the word helpers on literal texts, and ShortText's limit of 255 characters with them. The
 * word tests chain FirstWord() and RestOfLine() through the position they share.
 */
#include "text/word_helpers.h"

#include <gtest/gtest.h>

#include <string>

namespace quorbel::text {
namespace {

TEST(FirstWordTest, Cases) {
  static const struct {
    std::string text;
    std::string word;
    std::size_t word_end;
    std::string rest;
  } kCases[] = {
      {"  XYZ  XYZ.EXE x % #", "XYZ", 6, "  XYZ.EXE x % #"},
      {"word", "word", 5, ""},
      {"", "", 1, ""},
      {"   ", "", 4, ""},
      {"a\tb c", "a\tb", 4, " c"},
      {std::string(255, 'x'), std::string(255, 'x'), 256, ""},
      {std::string(255, ' '), "", 256, ""},
      {std::string(300, 'y'), std::string(255, 'y'), 256, ""},
  };
  for (const auto& c : kCases) {
    // FirstWord() gives at least 1, so a 0 left here would show that the position was not set.
    std::size_t word_end = 0;
    EXPECT_EQ(FirstWord(c.text, &word_end), c.word) << "text '" << c.text << "'";
    EXPECT_EQ(word_end, c.word_end) << "text '" << c.text << "'";
    EXPECT_EQ(RestOfLine(c.text, word_end), c.rest) << "text '" << c.text << "'";
  }
}

TEST(FirstWordTest, ReadsALineWordByWord) {
  ShortText line = "zip   unz.exe   -x % #";
  std::size_t word_end = 0;
  EXPECT_EQ(FirstWord(line, &word_end), "zip");
  // The rest keeps its leading blanks, which the next FirstWord() skips; the position is then 11,
  // counted in the shortened line.
  line = RestOfLine(line, word_end);
  EXPECT_EQ(FirstWord(line, &word_end), "unz.exe");
  line = RestOfLine(line, word_end);
  EXPECT_EQ(TrimBlanks(line), "-x % #");
}

TEST(TextHelpersTest, Conversions) {
  EXPECT_EQ(TrimBlanks("  two words  "), "two words");
  EXPECT_EQ(TrimBlanks("     "), "");
  EXPECT_EQ(TrimBlanks("\tx\t "), "\tx\t");
  EXPECT_EQ(UpperCase("xyz.exe"), "XYZ.EXE");
  // '{' and '`' are the neighbours of 'z' and 'a', and the two high bytes lie outside ASCII; only
  // the 'z' may change.
  EXPECT_EQ(UpperCase("\xa0\xe0z{`"), "\xa0\xe0Z{`");
  EXPECT_EQ(UnderscoresToBlanks("a_b__c"), "a b  c");
  EXPECT_EQ(FileNamePart("C:\\ROBOT\\PLUGINS\\LIB\\ARCHIVES\\README.TXT"), "README.TXT");
  EXPECT_EQ(FileNamePart("README.TXT"), "README.TXT");
  EXPECT_EQ(FileNamePart("ARCHIVES\\DOCS\\A.TXT"), "A.TXT");
  EXPECT_EQ(FileNamePart("/robot/PLUGINS/LIB/ARCHIVES/guide\\part1.txt"), "part1.txt");
  EXPECT_EQ(FileNamePart("dir/"), "");
}

TEST(ShortTextTest, CutsAt255AndKeepsNul) {
  ShortText text(std::string(300, 'a'));
  EXPECT_EQ(text.size(), 255u);
  text = ShortText(std::string("a\0b", 3));
  EXPECT_EQ(text.size(), 3u);
  // 3 + 260 characters would make 263, so only 252 of the new ones fit.
  text += std::string(260, 'c');
  EXPECT_EQ(text.size(), 255u);
  // The text is already full, so the 'd' is dropped and the last character stays 'c'.
  text += 'd';
  EXPECT_EQ(text[254], 'c');
}

}  // namespace
}  // namespace quorbel::text
