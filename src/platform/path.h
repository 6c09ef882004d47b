#ifndef QUORBEL_PLATFORM_PATH_H_
#define QUORBEL_PLATFORM_PATH_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace quorbel::platform {

// The separator that built paths use on this host ('/' on POSIX, '\' on
// Windows).
char PathSeparator();

// The separator between the entries of PATH (':' on POSIX, ';' on Windows).
char PathListSeparator();

// The longest path text the host's file services take: PATH_MAX less its
// NUL on POSIX, MAX_PATH less its NUL for the Windows calls used here. The
// file services fail on a longer path as on a file that cannot be opened
// or created, and never take a shorter one in its place.
std::size_t MaxPathLength();

// Both '\' and '/' separate the parts of a path text that is read.
inline bool IsPathSeparator(char c) {
  return c == '\\' || c == '/';
}

// `name` in `directory`: joined by this host's separator unless the
// directory text already ends in one; the name alone for no directory.
inline std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (IsPathSeparator(directory.back())) return directory + name;
  return directory + PathSeparator() + name;
}

// The path text in the form the host's file services take: on POSIX every
// '\' becomes '/', on Windows every '/' becomes '\'.
std::string ToHostPath(std::string_view path);

// True when a host path names its place without the current directory: on
// POSIX it starts with '/'; on Windows with a separator or a drive letter.
bool IsAbsolutePath(std::string_view host_path);

// How the command interpreter is told to run the program `name` of its
// current directory: sh needs "./name", cmd.exe takes the name.
std::string LocalCommand(std::string_view name);

// A path as the program would name it from anywhere: made absolute against
// the current directory, its "." and ".." parts taken away by the text
// alone (symbolic links stay as they are, as in the program's own path),
// in host form and without a closing separator but for a root. The path
// as given when the current directory cannot be read.
std::string AbsolutePath(std::string_view path);

// The file name of the program `name` on this host: the name itself on
// POSIX, with ".exe" after it on Windows.
std::string ExecutableName(std::string_view name);

// The program's own path. POSIX: argv[0] made absolute (links not resolved)
// when it holds a separator, else the executable path the system reports.
// Windows: the module's path in the active code page. Empty when unknown.
std::string ProgramPath(const char* argv0);

}  // namespace quorbel::platform

#endif  // QUORBEL_PLATFORM_PATH_H_
