#ifndef QUORBEL_PLATFORM_MAKE_DIRECTORY_H_
#define QUORBEL_PLATFORM_MAKE_DIRECTORY_H_

#include <string_view>

namespace quorbel::platform {

// Makes the directory at `path`, whose parent must exist, with the
// permissions a new directory gets (0777 less the umask on POSIX). True
// when a directory stands there afterwards, made now or before; a file or
// a link to one there is left alone and gives false.
bool MakeDirectory(std::string_view path);

}  // namespace quorbel::platform

#endif  // QUORBEL_PLATFORM_MAKE_DIRECTORY_H_
