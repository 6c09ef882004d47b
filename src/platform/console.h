#ifndef QUORBEL_PLATFORM_CONSOLE_H_
#define QUORBEL_PLATFORM_CONSOLE_H_

#include <cstdint>
#include <string_view>

#include "platform/stop_signal.h"

namespace quorbel::platform {

// The text console: plain console lines, the primitives of the status line,
// and the deferred stop that a Ctrl-C or a stop signal asks for
// (StopRequested()).
class Console : public StopSignal {
 public:
  virtual ~Console() = default;

  // Writes one console line ("Error! 1", the catalogue lines) and the host's
  // line end, whatever standard output is.
  virtual void WriteLine(std::string_view text) = 0;

  // True when the status line is shown: standard output is a terminal.
  virtual bool ShowsStatus() = 0;

  // True when a repaint now would be seen: the last one is at least 50 ms
  // old. A terminal is never repainted more often than that.
  virtual bool RepaintDue() = 0;

  // The status line's primitives. They only take effect where ShowsStatus()
  // holds, and reach the terminal at the next Flush().
  // Hides the cursor, or shows it again in its normal shape.
  virtual void SetCursorVisible(bool visible) = 0;
  virtual void MoveCursor(int column, int row) = 0;  // both from 1
  virtual void SetColour(int colour) = 0;            // PC text-mode colour 0-15
  virtual void Write(std::string_view text) = 0;
  virtual void EndLine() = 0;
  virtual void Flush() = 0;

  // Discards keyboard input not yet read, when standard input is a terminal.
  virtual void DiscardInput() = 0;
};

// The process's own console (standard output and input).
Console& HostConsole();

// Opens the null device on each of standard input, output and error that is
// closed, so that no file the program opens later takes its place (a child
// would write its console text into it). Called before anything is opened.
void OpenClosedStandardStreams();

// Makes SIGINT, SIGTERM and SIGHUP only set the stop flag that
// StopRequested() reads; one that was ignored when the program started
// stays ignored. A call that such a signal interrupts is not restarted, so
// that no wait outlasts a stop.
void InstallStopHandlers();

}  // namespace quorbel::platform

#endif  // QUORBEL_PLATFORM_CONSOLE_H_
