/*
 * Checks from a table which names HostNameRefusal turns down on Windows and which reason it gives,
 * with near misses that must pass.
 */
#include <gtest/gtest.h>

#include "platform/file_name.h"

namespace quorbel::platform {
namespace {

TEST(FileNameWin32Test, NamesWindowsWouldTurnIntoSomethingElse) {
  // "COM0" and "LPT10" pass because a port name is four characters long and ends in 1 to 9. "nul."
  // also ends in a dot, but the device check comes first and decides the reason. "aux .log" is cut
  // at the dot, then loses its blank, which leaves AUX.
  static const struct {
    const char* name;
    NameRefusal refusal;
  } kCases[] = {
      {"faq.txt", NameRefusal::kNone},
      {"CONSOLE.TXT", NameRefusal::kNone},
      {"COM0", NameRefusal::kNone},
      {"LPT10", NameRefusal::kNone},
      {"nul.", NameRefusal::kDeviceName},
      {"NUL", NameRefusal::kDeviceName},
      {"nul", NameRefusal::kDeviceName},
      {"Con.txt", NameRefusal::kDeviceName},
      {"aux .log", NameRefusal::kDeviceName},
      {"COM1", NameRefusal::kDeviceName},
      {"lpt9.tar.gz", NameRefusal::kDeviceName},
      {"conout$", NameRefusal::kDeviceName},
      {"C:x", NameRefusal::kForbiddenCharacter},
      {"faq.txt:stream", NameRefusal::kForbiddenCharacter},
      {"a?b", NameRefusal::kForbiddenCharacter},
      {"a|b", NameRefusal::kForbiddenCharacter},
      {"faq.", NameRefusal::kTrailingDotOrBlank},
      {"faq ", NameRefusal::kTrailingDotOrBlank},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(HostNameRefusal(c.name), c.refusal) << c.name;
  }
}

}  // namespace
}  // namespace quorbel::platform
