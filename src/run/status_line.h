#ifndef QUORBEL_RUN_STATUS_LINE_H_
#define QUORBEL_RUN_STATUS_LINE_H_

#include <cstdint>

#include "platform/console.h"

namespace quorbel::run {

// The one-line display with its spinner, drawn at column 24 of row 1.
class StatusLine {
 public:
  explicit StatusLine(platform::Console& console) : console_(console) {}

  // Draws the status line once per data line. Advances the spinner (1, 2, 3, 4, 1, ...)
  // and repaints the line. Where the status is not shown nothing is
  // written; on a terminal a repaint that comes too soon after the last one
  // is held back for Finish().
  void Draw();

  // Paints the last held-back repaint, so the terminal ends up showing the
  // spinner's final position.
  void Finish();

  std::uint8_t spinner_index() const { return spinner_index_; }

 private:
  void Paint();

  platform::Console& console_;
  std::uint8_t spinner_index_ = 0;
  bool held_back_ = false;
};

}  // namespace quorbel::run

#endif  // QUORBEL_RUN_STATUS_LINE_H_
