#ifndef QUORBEL_RUN_HOST_H_
#define QUORBEL_RUN_HOST_H_

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace quorbel::run {

// The host services a run uses. The program hands in the real ones; tests
// hand in fakes or fault-injecting wrappers.
struct Host {
  platform::FileSystem& fs;
  platform::Clock& clock;
  platform::Console& console;
  platform::Processes& processes;
};

}  // namespace quorbel::run

#endif  // QUORBEL_RUN_HOST_H_
