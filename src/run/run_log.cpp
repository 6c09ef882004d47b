#include "run/run_log.h"

namespace quorbel::run {

// Placeholder until the run log lands.
void AppendRunLog(const RunArguments&, const RunState&, const Host&) {}

}  // namespace quorbel::run
