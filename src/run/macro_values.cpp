/*
 * Builds a run's macro values by position, so swapping two of its texts would still compile.
 */
#include "run/macro_values.h"

namespace quorbel::run {

MacroValues RunMacroValues(const RunArguments& args, const RunState& state,
                           platform::Clock& clock) {
  return MacroValues{args.requester_name, state.catalogue_entry.key, state.source_path,
                     args.robot_name, clock};
}

}  // namespace quorbel::run
