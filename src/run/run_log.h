#ifndef QUORBEL_RUN_RUN_LOG_H_
#define QUORBEL_RUN_RUN_LOG_H_

#include "platform/host.h"
#include "run/run_state.h"

namespace quorbel::run {

// When logging is on, appends the run's line to quorbel.log in the plug-in
// directory (created when missing). Either way the run then ends with 254,
// also when the log can be neither opened nor created.
void AppendRunLog(const RunArguments& args, const RunState& state, const platform::Host& host);

}  // namespace quorbel::run

#endif  // QUORBEL_RUN_RUN_LOG_H_
