/*
 * Tries mkdir first and consults stat only when the name is already taken.
 */
#include <errno.h>
#include <sys/stat.h>

#include <string>

#include "platform/make_directory.h"
#include "platform/path.h"

namespace quorbel::platform {

bool MakeDirectory(std::string_view path) {
  std::string host = ToHostPath(path);
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  if (host.empty() || host.find('\0') != std::string::npos) return false;
  if (mkdir(host.c_str(), 0777) == 0) return true;
  struct stat st;
  // errno is tested before stat can overwrite it; stat follows links, so one to a directory
  // passes.
  return errno == EEXIST && stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace quorbel::platform
