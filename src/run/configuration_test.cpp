/*
 * Tests the configuration lines first in memory, then through a real file, comparing the origin,
 * password and log flag left in the RunState with the defaults where no line sets them.
 */
#include "run/configuration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file_system.h"
#include "tests/support/fakes.h"

namespace quorbel::run {
namespace {

TEST(ConfigurationTest, Lines) {
  // Keywords match as whole words in either case, so LOGGING YES does nothing, while the password
  // keeps its case. ORIGIN alone replaces the default with an empty text, and LOG NO does not undo
  // an earlier LOG YES.
  static const struct {
    std::vector<std::string> lines;
    std::string origin;
    std::string password;
    bool log;
  } kCases[] = {
      {{}, kDefaultOriginText, "", false},
      {{"origin   My  Station  "}, "My  Station", "", false},
      {{"ORIGIN"}, "", "", false},
      {{"PASW"}, kDefaultOriginText, "", false},
      {{"Log yes"}, kDefaultOriginText, "", true},
      {{"LOG YES please"}, kDefaultOriginText, "", true},
      {{"LOG"}, kDefaultOriginText, "", false},
      {{"LOG NO"}, kDefaultOriginText, "", false},
      {{"LOGGING YES"}, kDefaultOriginText, "", false},
      {{"pasw SeCrEt and more"}, kDefaultOriginText, "SeCrEt", false},
      {{"ORIGIN first", "ORIGIN second"}, "second", "", false},
      {{"ORIGIN LOG YES"}, "LOG YES", "", true},
      {{"ORIGIN PASW pw rest"}, "PASW pw rest", "pw", false},
      {{"LOG YES", "LOG NO"}, kDefaultOriginText, "", true},
      {{"; ORIGIN commented", "", "   "}, kDefaultOriginText, "", false},
      {{"  ORIGIN  indented "}, "indented", "", false},
  };
  for (const auto& c : kCases) {
    RunState state;
    for (const std::string& line : c.lines) ApplyConfigurationLine(line, &state);
    std::string where = c.lines.empty() ? "(no lines)" : c.lines[0];
    EXPECT_EQ(state.origin_text, c.origin) << where;
    EXPECT_EQ(state.packet_password, c.password) << where;
    EXPECT_EQ(state.log_enabled, c.log) << where;
  }
}

TEST(ConfigurationTest, ReadsTheFileAndSkipsAMissingOne) {
  testing::TempDir dir, empty;
  RunState state;
  // The same state goes on to the second read, so this one must leave the defaults in place.
  ReadConfiguration(platform::HostFileSystem(), empty.dir() + "quorbel.cfg", &state);
  EXPECT_EQ(state.origin_text, kDefaultOriginText);
  // The name on disk differs in case from the one opened, and the lines end with LF, CRLF and
  // nothing, so the last line must count without a line end.
  testing::WriteFile(dir.path() / "QUORBEL.CFG", "ORIGIN Night Owl BBS\nPASW abc\r\nLOG YES");
  ReadConfiguration(platform::HostFileSystem(), dir.dir() + "quorbel.cfg", &state);
  EXPECT_EQ(state.origin_text, "Night Owl BBS");
  EXPECT_EQ(state.packet_password, "abc");
  EXPECT_TRUE(state.log_enabled);
}

}  // namespace
}  // namespace quorbel::run
