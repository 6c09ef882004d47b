#ifndef QUORBEL_PLATFORM_PORTABLE_FILE_CALLS_H_
#define QUORBEL_PLATFORM_PORTABLE_FILE_CALLS_H_

// The file services that the standard library gives every host alike, for
// the hosts' FileSystem implementations. Inside the platform layer only.

#include <filesystem>
#include <string>
#include <system_error>

namespace quorbel::platform {

// FileSystem::RemoveTree() of a host path.
inline bool RemoveTreeAt(const std::string& host_path) {
  std::error_code error;
  std::filesystem::remove_all(std::filesystem::path(host_path), error);
  return !error;
}

}  // namespace quorbel::platform

#endif  // QUORBEL_PLATFORM_PORTABLE_FILE_CALLS_H_
