#ifndef QUORBEL_PLATFORM_PATH_H_
#define QUORBEL_PLATFORM_PATH_H_

#include <string>
#include <string_view>

namespace quorbel::platform {

// The separator that built paths use on this host ('/' on POSIX).
char PathSeparator();

// The separator between the entries of PATH (':' on POSIX).
char PathListSeparator();

// Both '\' and '/' separate the parts of a path text that is read.
inline bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

// The path text in the form the host's file services take: on POSIX every
// '\' becomes '/'.
std::string ToHostPath(std::string_view path);

// The program's own path: argv[0] made absolute (links not resolved) when it
// holds a separator, else the executable path the system reports, else empty.
std::string ProgramPath(const char* argv0);

}  // namespace quorbel::platform

#endif  // QUORBEL_PLATFORM_PATH_H_
