/*
 * Answers path, directory and standard input queries with POSIX calls. Paths go through ToHostPath
 * first, and an empty result is taken as ".", the current directory. Standard input is a
 * StreamFile whose reads go straight to the descriptor and start again when a signal interrupts
 * them.
 */
#include <dirent.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/directory.h"
#include "platform/path.h"
#include "platform/stream_file.h"

namespace quorbel::platform {
namespace {

class StandardInputFile : public StreamFile {
 protected:
  std::int64_t ReadStream(void* buffer, std::size_t n) override {
    for (;;) {
      ssize_t got = read(STDIN_FILENO, buffer, n);
      if (got >= 0) return got;
      if (errno != EINTR) return -1;
    }
  }
};

}  // namespace

PathKind KindOfPath(std::string_view path) {
  std::string host = ToHostPath(path);
  struct stat st;
  if (stat(host.empty() ? "." : host.c_str(), &st) != 0) return PathKind::kMissing;
  if (S_ISREG(st.st_mode)) return PathKind::kFile;
  if (S_ISDIR(st.st_mode)) return PathKind::kDirectory;
  return PathKind::kOther;
}

bool ListDirectory(std::string_view path, std::vector<std::string>* names) {
  std::string host = ToHostPath(path);
  DIR* dir = opendir(host.empty() ? "." : host.c_str());
  if (dir == nullptr) return false;
  names->clear();
  // readdir returns null both at the end and on an error; only an errno cleared before each call
  // tells the two apart.
  errno = 0;
  while (dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names->emplace_back(name);
    errno = 0;
  }
  // Taken before closedir, which may change errno. After a read error the names found so far stay
  // in the list, though the result is false.
  bool complete = errno == 0;
  closedir(dir);
  std::sort(names->begin(), names->end());
  return complete;
}

std::string TemporaryDirectory() {
  const char* tmpdir = getenv("TMPDIR");
  if (tmpdir != nullptr && *tmpdir != '\0') return tmpdir;
  return "/tmp";
}

std::unique_ptr<File> StandardInput() {
  return std::make_unique<StandardInputFile>();
}

}  // namespace quorbel::platform
