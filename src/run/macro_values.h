#ifndef QUORBEL_RUN_MACRO_VALUES_H_
#define QUORBEL_RUN_MACRO_VALUES_H_

#include "platform/clock.h"
#include "run/header_template.h"
#include "run/run_state.h"

namespace quorbel::run {

// The values the macros of a run put in, from its arguments and state; they
// refer to both, which must outlive them.
MacroValues RunMacroValues(const RunArguments& args, const RunState& state, platform::Clock& clock);

}  // namespace quorbel::run

#endif  // QUORBEL_RUN_MACRO_VALUES_H_
