#include "platform/path_resolution_posix.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/ascii.h"
#include "platform/case_variants_posix.h"
#include "platform/file_posix.h"
#include "platform/path.h"

namespace quorbel::platform {
namespace {

// Looks in `directory` (host form, "" for the current one) for an entry
// whose name equals `name` ignoring case by reading the directory: the
// exact spelling if present, else the first such name in byte order.
// Returns false when there is none or the directory cannot be read; *error
// tells the two apart. For the directories of a path, each looked at once.
bool ReadCaseVariant(const std::string& directory, std::string_view name, std::string* found,
                     bool* error) {
  *error = false;
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) {
    *error = errno != ENOENT && errno != ENOTDIR;
    return false;
  }
  bool have = false;
  while (dirent* entry = readdir(dir)) {
    std::string_view candidate = entry->d_name;
    if (candidate == "." || candidate == "..") continue;
    if (!EqualIgnoringAsciiCase(candidate, name)) continue;
    if (candidate == name) {
      *found = std::string(candidate);
      have = true;
      break;
    }
    if (!have || candidate < *found) *found = std::string(candidate);
    have = true;
  }
  closedir(dir);
  return have;
}

}  // namespace

bool Unusable(const std::string& host_path) {
  if (host_path.size() > MaxPathLength()) {
    errno = ENAMETOOLONG;
    return true;
  }
  if (host_path.find('\0') != std::string::npos) {
    errno = EINVAL;
    return true;
  }
  return false;
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

void SplitLast(const std::string& path, std::string* directory, std::string* last) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    directory->clear();
    *last = path;
  } else {
    *directory = path.substr(0, slash + 1);
    *last = path.substr(slash + 1);
  }
}

std::string ResolveHostPath(const std::string& path) {
  // Every part spelt exactly as it exists is the common case, and the
  // answer then is the path itself: one lookup instead of one per part.
  if (Unusable(path) || Exists(path)) return path;
  std::string resolved;
  std::size_t start = 0;
  if (!path.empty() && path[0] == '/') {
    resolved = "/";
    start = 1;
  }
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    bool last = end == std::string::npos;
    if (last) end = path.size();
    std::string part = path.substr(start, end - start);
    if (!part.empty() && part != "." && part != ".." && !Exists(resolved + part)) {
      std::string found;
      bool error = false;
      if (!ReadCaseVariant(resolved, part, &found, &error)) {
        resolved += path.substr(start);  // the rest stays as given
        return resolved;
      }
      part = found;
    }
    resolved += part;
    if (!last) resolved += '/';
    start = end + 1;
  }
  return resolved;
}

std::string ResolveForCreate(const std::string& path) {
  std::string directory, last;
  SplitLast(path, &directory, &last);
  if (directory.empty()) return last;
  return ResolveHostPath(directory) + last;
}

bool ResolvedHostPath(std::string_view path, std::string* host) {
  std::string host_path = ToHostPath(path);
  if (Unusable(host_path)) return false;
  *host = ResolveHostPath(host_path);
  return true;
}

bool HostPathForCreate(std::string_view path, std::string* host) {
  std::string host_path = ToHostPath(path);
  if (Unusable(host_path)) return false;
  *host = ResolveForCreate(host_path);
  return true;
}

namespace {

// FindBelow() from `at` as it is spelt; *base_missing tells whether the
// first part was not found because `at` itself does not exist so.
EntryKind WalkBelow(std::string at, const std::string& rest, std::string* path, int* error,
                    bool* base_missing) {
  *base_missing = false;
  *error = 0;
  if (!at.empty() && at.back() != '/') at += '/';
  struct stat st {};
  bool have = false;
  for (std::size_t start = 0; start <= rest.size();) {
    std::size_t end = rest.find('/', start);
    if (end == std::string::npos) end = rest.size();
    std::string part = rest.substr(start, end - start);
    bool last = end == rest.size();
    start = end + 1;
    if (part.empty() || part == ".") {
      if (last && have) break;
      continue;
    }
    if (have) {
      // The part before is a directory on the way: a real one only.
      if (Unusable(*path + "/" + part)) {
        *error = errno;
        return EntryKind::kMissing;
      }
      if (S_ISLNK(st.st_mode)) return EntryKind::kOther;
      if (!S_ISDIR(st.st_mode)) {  // missing below a file
        *error = ENOTDIR;
        return EntryKind::kMissing;
      }
      at = *path + "/";
    }
    bool first = !have;
    bool directory_missing = false;
    if (!FindPart(at, part, path, &st, &directory_missing)) {
      *error = errno;
      *base_missing = first && directory_missing;
      return *error == ENOENT || *error == ENOTDIR ? EntryKind::kMissing : EntryKind::kOther;
    }
    have = true;
  }
  if (!have) {
    *error = ENOENT;
    return EntryKind::kMissing;
  }
  if (S_ISLNK(st.st_mode)) return EntryKind::kLink;
  return S_ISREG(st.st_mode) ? EntryKind::kRegular : EntryKind::kOther;
}

}  // namespace

EntryKind FindBelow(std::string_view base, std::string_view relative, std::string* path,
                    int* error) {
  int ignored = 0;
  if (error == nullptr) error = &ignored;
  std::string at = ToHostPath(base);
  std::string rest = ToHostPath(relative);
  std::string whole = at.empty() || at.back() == '/' ? at : at + "/";
  if (Unusable(whole + rest)) {
    *error = errno;
    return EntryKind::kMissing;
  }
  // The base as spelt first (the hold directory, for each message, nearly
  // always is): it is resolved only when it is not there so.
  bool base_missing = false;
  EntryKind kind = WalkBelow(at, rest, path, error, &base_missing);
  if (!base_missing) return kind;
  std::string resolved = ResolveHostPath(at);
  if (resolved == at) return kind;
  return WalkBelow(resolved, rest, path, error, &base_missing);
}

int OpenWithCase(const std::string& path, int flags, StopSignal& stop) {
  if (Unusable(path)) return -1;
  int fd = OpenRetrying(path.c_str(), flags, stop);
  if (fd >= 0 || (errno != ENOENT && errno != ENOTDIR)) return fd;
  // A missing file in a directory spelt right (`lastread` in the hold
  // directory, for each message): one read of that directory per run.
  std::string directory, last;
  SplitLast(path, &directory, &last);
  if (!directory.empty()) {
    // The look-up stats the directory itself: a directory missing as spelt
    // is resolved below.
    std::string found;
    bool directory_missing = false;
    VariantAnswer answer = FindCaseVariant(directory, last, &found, &directory_missing);
    if (!directory_missing) {
      switch (answer) {
        case VariantAnswer::kNone:
          errno = ENOENT;
          return -1;
        case VariantAnswer::kFound:
          return OpenRetrying((directory + found).c_str(), flags, stop);
        case VariantAnswer::kError:
          break;
      }
    }
  }
  std::string resolved = ResolveHostPath(path);
  if (resolved == path) {
    errno = ENOENT;
    return -1;
  }
  return OpenRetrying(resolved.c_str(), flags, stop);
}

bool FindPart(const std::string& directory, const std::string& name, std::string* path,
              struct stat* st, bool* directory_missing) {
  if (directory_missing != nullptr) *directory_missing = false;
  *path = directory + name;
  if (lstat(path->c_str(), st) == 0) return true;
  if (errno == ENOTDIR && directory_missing != nullptr) *directory_missing = true;
  if (errno != ENOENT || name == "." || name == "..") return false;
  std::string found;
  if (FindCaseVariant(directory, name, &found, directory_missing) != VariantAnswer::kFound) {
    errno = ENOENT;
    return false;
  }
  *path = directory + found;
  return lstat(path->c_str(), st) == 0;
}

}  // namespace quorbel::platform
