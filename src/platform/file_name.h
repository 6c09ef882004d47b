#ifndef QUORBEL_PLATFORM_FILE_NAME_H_
#define QUORBEL_PLATFORM_FILE_NAME_H_

#include <string_view>

namespace quorbel::platform {

// Why this host would not make a file of a name, or make it elsewhere.
enum class NameRefusal {
  kNone,
  kDeviceName,          // Windows: CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9
  kForbiddenCharacter,  // Windows: ':' (a stream of another file) or one of <>"|?*
  kTrailingDotOrBlank,  // Windows drops them, so the file would get another name
};

// The host's own rules for the last part of a path that a program creates
// from a name it was sent. The rules of every host (not empty, not "." or
// "..", no separator, no control character) are the caller's.
NameRefusal HostNameRefusal(std::string_view name);

}  // namespace quorbel::platform

#endif  // QUORBEL_PLATFORM_FILE_NAME_H_
