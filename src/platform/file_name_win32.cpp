#include <string>

#include "platform/ascii.h"
#include "platform/file_name.h"

namespace quorbel::platform {
namespace {

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = AsciiUpper(c);
  return upper;
}

// Windows opens the device for the bare name and for the name with any
// extension ("NUL.txt", "con .log"), in any case.
bool IsDeviceName(std::string_view name) {
  std::string stem = Upper(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" ||
      stem == "CONOUT$") {
    return true;
  }
  return stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) &&
         stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

NameRefusal HostNameRefusal(std::string_view name) {
  if (name.find_first_of(":<>\"|?*") != std::string_view::npos) {
    return NameRefusal::kForbiddenCharacter;
  }
  if (IsDeviceName(name)) return NameRefusal::kDeviceName;
  if (!name.empty() && (name.back() == '.' || name.back() == ' ')) {
    return NameRefusal::kTrailingDotOrBlank;
  }
  return NameRefusal::kNone;
}

}  // namespace quorbel::platform
