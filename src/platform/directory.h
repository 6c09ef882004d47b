#ifndef QUORBEL_PLATFORM_DIRECTORY_H_
#define QUORBEL_PLATFORM_DIRECTORY_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace quorbel::platform {

// What a path names, links followed.
enum class PathKind {
  kMissing,  // nothing, or nothing that can be looked at
  kFile,     // a regular file
  kDirectory,
  kOther,  // a pipe, a device, a socket: read as a stream, never sought
};

PathKind KindOfPath(std::string_view path);

// The names in a directory, one level, without "." and "..", sorted in byte
// order; false when the directory cannot be read.
bool ListDirectory(std::string_view path, std::vector<std::string>* names);

// The directory for the program's own temporary files: TMPDIR (POSIX) or
// the system's temporary folder (Windows), else the current directory.
std::string TemporaryDirectory();

// Standard input as a file that can only be read; closing it leaves the
// process's standard input open.
std::unique_ptr<File> StandardInput();

}  // namespace quorbel::platform

#endif  // QUORBEL_PLATFORM_DIRECTORY_H_
