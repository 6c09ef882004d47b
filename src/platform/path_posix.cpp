#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "platform/path.h"

namespace quorbel::platform {

char PathSeparator() {
  return '/';
}

char PathListSeparator() {
  return ':';
}

std::string ToHostPath(std::string_view path) {
  std::string host(path);
  std::replace(host.begin(), host.end(), '\\', '/');
  return host;
}

bool IsAbsolutePath(std::string_view host_path) {
  return !host_path.empty() && host_path.front() == '/';
}

// sh looks a bare name up on PATH only, never in the current directory.
std::string LocalCommand(std::string_view name) {
  return "./" + std::string(name);
}

std::string ExecutableName(std::string_view name) {
  return std::string(name);
}

std::size_t MaxPathLength() {
  return PATH_MAX - 1;
}

namespace {

// Drops "." and empty parts and lets ".." take back the part before it, by
// the text alone: symbolic links stay as they are, so that a link placed in a
// plug-in folder still names that folder. The text ends without a
// separator, but for the root itself.
std::string Normalize(const std::string& absolute) {
  std::string path = std::filesystem::path(absolute).lexically_normal().string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::string AbsolutePath(std::string_view given) {
  std::string path = ToHostPath(given);
  if (path.empty() || path.front() != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return path;
    path = std::string(cwd) + "/" + path;
  }
  return Normalize(path);
}

std::string ProgramPath(const char* argv0) {
  std::string_view given = argv0 != nullptr ? argv0 : "";
  if (std::any_of(given.begin(), given.end(), IsPathSeparator)) return AbsolutePath(given);
#if QUORBEL_HAVE_PROC_SELF_EXE
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return std::string();
  return std::string(exe, static_cast<std::size_t>(n));
#else
  // POSIX has no way to ask for the program's own file.
  return std::string();
#endif
}

}  // namespace quorbel::platform
