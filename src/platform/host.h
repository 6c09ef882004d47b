#ifndef QUORBEL_PLATFORM_HOST_H_
#define QUORBEL_PLATFORM_HOST_H_

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace quorbel::platform {

// The host services a run uses. The program hands in the real ones; tests
// hand in fakes or fault-injecting wrappers.
struct Host {
  FileSystem& fs;
  Clock& clock;
  Console& console;
  Processes& processes;
};

}  // namespace quorbel::platform

#endif  // QUORBEL_PLATFORM_HOST_H_
