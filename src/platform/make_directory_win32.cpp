/*
 * Tries CreateDirectoryA first; after any failure the attributes of what stands there decide.
 */
#include <windows.h>

#include <string>

#include "platform/make_directory.h"
#include "platform/path.h"

namespace quorbel::platform {

bool MakeDirectory(std::string_view path) {
  std::string host = ToHostPath(path);
  while (host.size() > 3 && host.back() == '\\') host.pop_back();
  if (host.empty() || host.find('\0') != std::string::npos) return false;
  if (CreateDirectoryA(host.c_str(), nullptr)) return true;
  DWORD attributes = GetFileAttributesA(host.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace quorbel::platform
