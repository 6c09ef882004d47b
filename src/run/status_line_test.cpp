/*
 * Checks the frames a recording console captures: one repaint's exact output, the spinner's order,
 * repaints held back until Finish(), and silence when there is no terminal.
 */
#include "run/status_line.h"

#include <gtest/gtest.h>

#include "tests/support/fakes.h"

namespace quorbel::run {
namespace {

TEST(StatusLineTest, OneRepaint) {
  testing::RecordingConsole console(true);
  StatusLine status(console);
  status.Draw();
  ASSERT_EQ(console.frames.size(), 1u);
  EXPECT_EQ(console.frames[0],
            "<cursor off><at24,1><c10> [<c14>|<c10>] <c3>!QUORBEL!          <nl><c7><cursor on>");
  EXPECT_EQ(console.colour, 7);
}

// The spinner stands in yellow (colour 14).
char SpinnerOf(const std::string& frame) {
  // The tag is five characters long, so the spinner is the one right after it.
  std::size_t yellow = frame.find("<c14>");
  return yellow == std::string::npos ? '?' : frame[yellow + 5];
}

TEST(StatusLineTest, SpinnerOrderAndHeldBackRepaints) {
  testing::RecordingConsole console(true);
  StatusLine status(console);
  std::string shown;
  // Nine draws go twice round the four positions and end on the first.
  for (int i = 0; i < 9; ++i) {
    status.Draw();
    shown += SpinnerOf(console.frames.back());
  }
  EXPECT_EQ(shown, "|/-\\|/-\\|");
  // Repaints that come too soon are held back; the spinner still turns, and
  // Finish() shows where it stands.
  console.repaint_due = false;
  status.Draw();
  status.Draw();
  EXPECT_EQ(console.frames.size(), 9u);
  // The nine painted draws left the index at 1; two held-back ones take it to 3, which is '-'.
  EXPECT_EQ(status.spinner_index(), 3);
  status.Finish();
  ASSERT_EQ(console.frames.size(), 10u);
  EXPECT_EQ(SpinnerOf(console.frames.back()), '-');
  status.Finish();
  EXPECT_EQ(console.frames.size(), 10u);
}

TEST(StatusLineTest, NothingWhenNotATerminal) {
  testing::RecordingConsole console(false);
  StatusLine status(console);
  for (int i = 0; i < 5; ++i) status.Draw();
  status.Finish();
  EXPECT_TRUE(console.frames.empty());
  // Five steps, 1 2 3 4 1, are counted though nothing was painted.
  EXPECT_EQ(status.spinner_index(), 1);
}

}  // namespace
}  // namespace quorbel::run
