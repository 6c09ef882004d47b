#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/path.h"

namespace quorbel::platform {

char PathSeparator() {
  return '\\';
}

char PathListSeparator() {
  return ';';
}

std::string ExecutableName(std::string_view name) {
  return std::string(name) + ".exe";
}

std::size_t MaxPathLength() {
  return MAX_PATH - 1;
}

std::string ToHostPath(std::string_view path) {
  std::string host(path);
  std::replace(host.begin(), host.end(), '/', '\\');
  return host;
}

bool IsAbsolutePath(std::string_view host_path) {
  if (host_path.empty()) return false;
  if (IsPathSeparator(host_path.front())) return true;
  // "C:" also counts: DOS tried such a name as given, on that drive.
  return host_path.size() >= 2 && host_path[1] == ':';
}

// The interpreter looks in its current directory first by itself.
std::string LocalCommand(std::string_view name) {
  return std::string(name);
}

std::string AbsolutePath(std::string_view given) {
  std::string path = ToHostPath(given);
  // The system's own reading: the current directory of the drive named
  // (or of the current one), "." and ".." by the text alone.
  std::vector<char> full(MAX_PATH + 1);
  for (;;) {
    DWORD n = GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return path;
    if (n < full.size()) {
      full.resize(n);
      break;
    }
    full.resize(n + 1);
  }
  std::string absolute(full.begin(), full.end());
  // A drive's root keeps its separator ("C:\"), other folders lose it.
  while (absolute.size() > 3 && absolute.back() == '\\' && absolute[absolute.size() - 2] != ':') {
    absolute.pop_back();
  }
  return absolute;
}

std::string ProgramPath(const char*) {
  // The module's own path, as DOS handed it to a program; argv[0] is
  // whatever text the robot chose to start us with.
  std::vector<wchar_t> wide(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, wide.data(), static_cast<DWORD>(wide.size()));
    if (n == 0) return std::string();
    if (n < wide.size()) {
      wide.resize(n);
      break;
    }
    if (wide.size() >= 32768) return std::string();
    wide.resize(wide.size() * 2);
  }
  int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                   0, nullptr, nullptr);
  if (length <= 0) return std::string();
  std::string path(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), path.data(), length,
                      nullptr, nullptr);
  return path;
}

}  // namespace quorbel::platform
