/*
 * Checks that cutting a text into lines gives the same result however the text is divided into
 * pieces. A helper feeds one splitter piece by piece, finishes it and returns copies of the lines
 * it handed over, which the tests compare with expected offsets, numbers and lengths.
 */
#include "fido/message_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fakes.h"

namespace quorbel::fido {
namespace {

using testing::Printable;

struct Seen {
  std::uint64_t offset, number, length;
  std::string text;
  bool operator==(const Seen&) const = default;
};

// The lines of `text` when it arrives in pieces of `piece` bytes, at `base`.
std::vector<Seen> Split(const std::string& text, std::size_t piece, std::uint64_t base = 0) {
  std::vector<Seen> seen;
  LineSplitter splitter;
  auto on_line = [&](const TextLine& line) {
    // The text is copied because the line's view may point into the splitter's own buffer, which a
    // later line overwrites.
    seen.push_back({line.offset, line.number, line.length, std::string(line.text)});
  };
  for (std::size_t at = 0; at < text.size(); at += piece) {
    splitter.Add(base + at, std::string_view(text).substr(at, piece), on_line);
  }
  splitter.Finish(on_line);
  return seen;
}

TEST(LineSplitterTest, LineEndsOfEveryHostInPiecesOfAnySize) {
  // CR LF counts as one end, so "three" starts at 109, while the two CRs in a row leave an empty
  // line at 120.
  const std::string text = "one\rtwo\r\nthree\nfour\r\rlast";
  const std::vector<Seen> expected = {
      {100, 1, 3, "one"},  {104, 2, 3, "two"}, {109, 3, 5, "three"},
      {115, 4, 4, "four"}, {120, 5, 0, ""},    {121, 6, 4, "last"},
  };
  for (std::size_t piece = 1; piece <= text.size(); ++piece) {
    EXPECT_EQ(Split(text, piece, 100), expected) << "pieces of " << piece;
  }
}

TEST(LineSplitterTest, LongLineKeepsItsStartAndItsLength) {
  std::string long_line(1000, 'M');
  long_line[0] = 'A';
  const std::string text = "x\r" + long_line + "\ry";
  // The text has 1004 bytes: 4096 delivers it in one piece, the smaller sizes make the long line
  // pass through the carry buffer.
  for (std::size_t piece : {1u, 7u, 256u, 4096u}) {
    std::vector<Seen> seen = Split(text, piece);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].offset, 2u);
    EXPECT_EQ(seen[1].length, 1000u);
    EXPECT_EQ(seen[1].text, long_line.substr(0, LineSplitter::kKeptLength));
    EXPECT_EQ(seen[2].text, "y");
  }
}

TEST(LineSplitterTest, CrAtTheEndOfAPieceAndLfAtTheStartOfTheNext) {
  LineSplitter splitter;
  std::vector<std::string> lines;
  auto on_line = [&](const TextLine& line) { lines.emplace_back(line.text); };
  splitter.Add(0, "a\r", on_line);
  splitter.Add(2, "\nb\r", on_line);
  // This CR follows a CR, not an LF, so it closes an empty line of its own.
  splitter.Add(5, "\r", on_line);
  splitter.Finish(on_line);
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", ""})) << Printable(lines.back());
  // A new text starts counting again.
  std::uint64_t number = 0;
  splitter.Add(0, "c\n", [&](const TextLine& line) { number = line.number; });
  EXPECT_EQ(number, 1u);
}

TEST(LineSplitterTest, LengthBeforeLineEndFindsTheFirstAtAnyPosition) {
  for (std::size_t at = 0; at < 40; ++at) {
    for (char end : {'\r', '\n'}) {
      std::string text(40, 'x');
      text[at] = end;
      EXPECT_EQ(LengthBeforeLineEnd(text.data(), text.size()), at);
      // Here the line end lies just past the limit, so the result is the limit itself, also when
      // that is 0.
      EXPECT_EQ(LengthBeforeLineEnd(text.data(), at), at);
    }
  }
}

}  // namespace
}  // namespace quorbel::fido
