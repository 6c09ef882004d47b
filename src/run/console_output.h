#ifndef QUORBEL_RUN_CONSOLE_OUTPUT_H_
#define QUORBEL_RUN_CONSOLE_OUTPUT_H_

#include <string_view>

#include "platform/console.h"
#include "run/exit_status.h"

namespace quorbel::run {

// A point where the program writes to the console, and so where a pending
// Ctrl-C or stop signal takes effect: the keyboard input is discarded, "^C"
// and a line end are written, and the run is to end with 255.
ExitStatus CheckStop(platform::Console& console);

// Ends the run as a stop does, asked for or not (the archiver was stopped
// with Ctrl-C): input discarded, "^C" and a line end, 255.
ExitStatus StopRun(platform::Console& console);

// CheckStop(), then the console line.
ExitStatus WriteConsoleLine(platform::Console& console, std::string_view text);

}  // namespace quorbel::run

#endif  // QUORBEL_RUN_CONSOLE_OUTPUT_H_
