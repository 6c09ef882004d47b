/*
 * Steps a spinner on each draw and, where the console shows status, paints it now or leaves it
 * owed to Finish().
 */
#include "run/status_line.h"

namespace quorbel::run {
namespace {

constexpr char kSpinner[4] = {'|', '/', '-', '\\'};
constexpr int kCyan = 3, kLightGrey = 7, kLightGreen = 10, kYellow = 14;

}  // namespace

void StatusLine::Draw() {
  if (++spinner_index_ > 4) spinner_index_ = 1;
  if (!console_.ShowsStatus()) return;
  if (!console_.RepaintDue()) {
    held_back_ = true;
    return;
  }
  Paint();
}

void StatusLine::Finish() {
  if (held_back_) Paint();
}

void StatusLine::Paint() {
  // Any paint settles the owed one, so a second Finish() writes nothing.
  held_back_ = false;
  console_.SetCursorVisible(false);
  console_.MoveCursor(24, 1);
  console_.SetColour(kLightGreen);
  console_.Write(" [");
  console_.SetColour(kYellow);
  // Painting always follows a Draw(), so the index is 1 to 4 here, and 1 picks '|'.
  console_.Write(std::string_view(&kSpinner[spinner_index_ - 1], 1));
  console_.SetColour(kLightGreen);
  console_.Write("] ");
  console_.SetColour(kCyan);
  console_.Write("!QUORBEL!          ");
  console_.EndLine();
  console_.SetColour(kLightGrey);
  console_.SetCursorVisible(true);
  console_.Flush();
}

}  // namespace quorbel::run
