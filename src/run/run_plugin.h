#ifndef QUORBEL_RUN_RUN_PLUGIN_H_
#define QUORBEL_RUN_RUN_PLUGIN_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"
#include "run/run_state.h"

namespace quorbel::run {

// Serves one request: `arguments` are the command-line arguments without the
// program name, `program_path` the program's own path. Returns the exit code
// the process ends with: 254 done, 255 refused or stopped, 0 failed.
int RunPlugin(std::string_view program_path, const std::vector<std::string>& arguments,
              const platform::Host& host);

// The robot directory: the program's path up to and including the third
// separator from its end, whole; empty with fewer than three.
std::string DeriveRobotDir(std::string_view program_path);

// Argument 3: an optional sign and either decimal digits within the signed
// 32-bit range or '$' and up to eight hexadecimal digits (a 32-bit pattern).
// Any other text gives 400. Values below 1 are passed on.
std::int32_t ParseLinesPerSection(std::string_view text);

// Arguments 3 to 9 as the run takes them; a lines-per-section value below 1
// becomes 400. `arguments` holds nine texts.
void TakeArguments(const std::vector<std::string>& arguments, RunArguments* taken);

}  // namespace quorbel::run

#endif  // QUORBEL_RUN_RUN_PLUGIN_H_
