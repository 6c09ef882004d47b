#ifndef QUORBEL_TESTS_SUPPORT_FOLDERS_H_
#define QUORBEL_TESTS_SUPPORT_FOLDERS_H_

// Folders of a chosen depth, for the runs of a robot that lives deep.
//
// Only the standard library: the Windows runs link nothing of the program.

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace quorbel::testing {

// Makes a folder below `top`, and the folders between, whose path text with
// its closing separator has exactly `length` characters (at least that of
// `top` and a separator); the names are `fill` repeated.
inline std::filesystem::path DirectoryOfLength(const std::filesystem::path& top, std::size_t length,
                                               char fill = 'd') {
  std::string path = top.string();
  if (path.size() + 1 > length) throw std::runtime_error("no folder that short below " + path);
  while (path.size() + 1 < length) {
    std::size_t left = length - 1 - path.size();  // a separator and a name
    std::size_t name = left - 1 > 200 ? 200 : left - 1;
    if (left - 1 - name == 1) --name;  // one character left would be an empty name
    path += static_cast<char>(std::filesystem::path::preferred_separator);
    path += std::string(name, fill);
  }
  std::filesystem::create_directories(path);
  return path;
}

}  // namespace quorbel::testing

#endif  // QUORBEL_TESTS_SUPPORT_FOLDERS_H_
