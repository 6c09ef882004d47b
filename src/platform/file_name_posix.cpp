#include "platform/file_name.h"

namespace quorbel::platform {

// Every byte but '/' and NUL may stand in a POSIX file name, and no name
// opens a device by itself.
NameRefusal HostNameRefusal(std::string_view) {
  return NameRefusal::kNone;
}

}  // namespace quorbel::platform
