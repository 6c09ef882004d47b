#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/path.h"

namespace quorbel::platform {

char PathSeparator() {
  return '/';
}

char PathListSeparator() {
  return ':';
}

std::size_t MaxPathLength() {
  return PATH_MAX - 1;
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

namespace {

// Drops "." and empty parts and lets ".." take back the part before it, by
// the text alone: symbolic links stay as they are, so that a link placed in a
// plug-in folder still names that folder.
std::string Normalize(std::string_view absolute) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= absolute.size()) {
    std::size_t end = absolute.find('/', start);
    if (end == std::string_view::npos) end = absolute.size();
    std::string_view part = absolute.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string path;
  for (std::string_view part : parts) {
    path += '/';
    path += part;
  }
  return path.empty() ? std::string("/") : path;
}

}  // namespace

std::string ProgramPath(const char* argv0) {
  std::string_view given = argv0 != nullptr ? argv0 : "";
  if (std::any_of(given.begin(), given.end(), IsPathSeparator)) {
    std::string path = ToHostPath(given);
    if (path.front() != '/') {
      char cwd[PATH_MAX];
      if (getcwd(cwd, sizeof cwd) == nullptr) return path;
      path = std::string(cwd) + "/" + path;
    }
    return Normalize(path);
  }
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return std::string();
  return std::string(exe, static_cast<std::size_t>(n));
}

}  // namespace quorbel::platform
