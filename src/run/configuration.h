#ifndef QUORBEL_RUN_CONFIGURATION_H_
#define QUORBEL_RUN_CONFIGURATION_H_

#include <string_view>

#include "platform/file_system.h"
#include "run/run_state.h"

namespace quorbel::run {

// Which settings one line of quorbel.cfg changed.
struct ConfigurationEffect {
  bool origin = false;
  bool password = false;
  bool log = false;  // logging switched on
};

// Applies one line: the ORIGIN, PASW and LOG tests in this order, each on
// what the tests before it left of the line.
ConfigurationEffect ApplyConfigurationLine(std::string_view line, RunState* state);

// Applies every line of quorbel.cfg in file order; a missing or unreadable
// file leaves the state as it is.
void ReadConfiguration(platform::FileSystem& fs, std::string_view path, RunState* state);

}  // namespace quorbel::run

#endif  // QUORBEL_RUN_CONFIGURATION_H_
