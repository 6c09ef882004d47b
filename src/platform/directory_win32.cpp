/*
 * Answers path, directory and standard input queries with the ANSI Win32 calls. Paths go through
 * ToHostPath first, and an empty one stands for the current directory. Directory listings come
 * from a wildcard search, standard input from ReadFile on the handle that is current at each read.
 */
#include <windows.h>

#include <algorithm>

#include "platform/directory.h"
#include "platform/path.h"
#include "platform/stream_file.h"

namespace quorbel::platform {
namespace {

class StandardInputFile : public StreamFile {
 protected:
  std::int64_t ReadStream(void* buffer, std::size_t n) override {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (in == nullptr || in == INVALID_HANDLE_VALUE) return -1;
    // ReadFile takes a 32-bit count, so a larger request is cut to 1 GiB and comes back as a short
    // read.
    DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
    DWORD got = 0;
    if (!ReadFile(in, buffer, want, &got, nullptr)) {
      // The writer of a pipe closed it: the end of the input.
      return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    }
    return got;
  }
};

// Turns "logs\" into "logs" but keeps a separator that follows a colon: "C:\" is the drive's root,
// while "C:" is its current directory. A lone separator stays too.
std::string WithoutTrailingSeparator(std::string path) {
  while (path.size() > 1 && IsPathSeparator(path.back()) && path[path.size() - 2] != ':') {
    path.pop_back();
  }
  return path;
}

}  // namespace

PathKind KindOfPath(std::string_view path) {
  std::string host = WithoutTrailingSeparator(ToHostPath(path));
  DWORD attributes = GetFileAttributesA(host.empty() ? "." : host.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // Devices such as CON or a named pipe have no attributes to read.
    return host.rfind("\\\\.\\", 0) == 0 ? PathKind::kOther : PathKind::kMissing;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return PathKind::kDirectory;
  return (attributes & FILE_ATTRIBUTE_DEVICE) != 0 ? PathKind::kOther : PathKind::kFile;
}

bool ListDirectory(std::string_view path, std::vector<std::string>* names) {
  std::string pattern = ToHostPath(path);
  if (pattern.empty()) pattern.push_back('.');
  // "C:" becomes "C:*" and lists the drive's current directory; with a separator added it would
  // list the root.
  if (!IsPathSeparator(pattern.back()) && pattern.back() != ':') pattern.push_back('\\');
  pattern.push_back('*');
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  names->clear();
  do {
    std::string_view name = found.cFileName;
    if (name != "." && name != "..") names->emplace_back(name);
  } while (FindNextFileA(search, &found));
  // Read before FindClose can change it: any other code means that the search broke off early.
  bool complete = GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(search);
  std::sort(names->begin(), names->end());
  return complete;
}

std::string TemporaryDirectory() {
  char path[MAX_PATH + 1];
  DWORD n = GetTempPathA(sizeof path, path);
  // For a buffer that is too small the call returns the size it needs, so a value above MAX_PATH
  // means that path holds no result.
  if (n == 0 || n > MAX_PATH) return ".";
  return std::string(path, n);
}

std::unique_ptr<File> StandardInput() {
  return std::make_unique<StandardInputFile>();
}

}  // namespace quorbel::platform
