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

// FileSystem::AbsolutePath() of a host path; `as_given` when the current
// directory cannot be told.
inline std::string AbsoluteOf(const std::string& host_path, std::string as_given) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(host_path, error);
  return error ? as_given : absolute.lexically_normal().string();
}

}  // namespace quorbel::platform

#endif  // QUORBEL_PLATFORM_PORTABLE_FILE_CALLS_H_
