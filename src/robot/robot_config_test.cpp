/*
 * Checks the reading of plain addresses and of robot.cfg, on texts held in memory, without a file.
 * The configuration tests share kNeeded, the smallest text that parses: one test takes it as it
 * stands to see the defaults, one puts a single bad line before it, and one leaves out a required
 * line at a time. Refusals are checked by line number as well as by text, so the position of a
 * line within the built text matters.
 */
#include "robot/robot_config.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/path.h"
#include "robot/plain_address.h"

namespace quorbel::robot {
namespace {

constexpr char kNeeded[] =
    "ADDRESS 2:100/9\n"
    "NAME Night Owl\n"
    "NETMAIL MSG /srv/fido/netmail\n"
    "OUTBOUND /srv/fido/outbound\n";

// Covers the ends of the ranges and the spelling: 65535 is accepted and 65536 refused, "007" reads
// as 7 but the six digits of "000001" are refused, and point 0 equals no point. Blanks, signs and
// a trailing CR are refused rather than skipped.
TEST(PlainAddressTest, OnlyAddressesThatNameOneNode) {
  static const struct {
    const char* text;
    // Handed to the parser as its last argument: the same "2:100/9@fidonet" is accepted with true
    // and refused with false.
    bool domain;
    bool plain;
    fido::FidoAddress address;
  } kCases[] = {
      {"2:100/9", false, true, {2, 100, 9, 0}},
      {"2:100/9.5", false, true, {2, 100, 9, 5}},
      {"65535:65535/65535.65535", false, true, {65535, 65535, 65535, 65535}},
      {"2:100/007", false, true, {2, 100, 7, 0}},
      {"2:100/9.0", false, true, {2, 100, 9, 0}},
      {"2:100/9@fidonet", true, true, {2, 100, 9, 0}},
      {"2:100/9.5@fido-net.org", true, true, {2, 100, 9, 5}},
      {"2:100/9@fidonet", false, false, {}},
      {"2:100/9@", true, false, {}},
      {"2:100/9@fido net", true, false, {}},
      {"0:100/9", false, false, {}},
      {"100/9", false, false, {}},
      {"2:100/9.", false, false, {}},
      {"2:100/9.5.6", false, false, {}},
      {"2:100/65536", false, false, {}},
      {"2:100/000001", false, false, {}},
      {"2:100", false, false, {}},
      {"2::100/9", false, false, {}},
      {"2:100/9 ", false, false, {}},
      {" 2:100/9", false, false, {}},
      {"2:+100/9", false, false, {}},
      {"2:100/9\r", false, false, {}},
      {"", false, false, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    // A start value that no case expects as its result, so the second check also proves that a
    // refused text leaves the address untouched.
    fido::FidoAddress address{1, 1, 1, 1};
    EXPECT_EQ(ParsePlainAddress(c.text, &address, c.domain), c.plain);
    EXPECT_EQ(address, c.plain ? c.address : (fido::FidoAddress{1, 1, 1, 1}));
  }
}

TEST(RobotConfigTest, EveryKeyInAnyCaseWithCommentsAndDefaults) {
  RobotConfig config;
  ConfigError error;
  // Mixes CR LF, LF and, after OUTBOUND, a lone CR, which must all end a line. The unknown key
  // after the Ctrl-Z would fail the parse if it were read. In "\x1aUNKNOWN" the escape stops at
  // 'U' because that is no hex digit; a word starting with A to F would be drawn into it.
  ASSERT_TRUE(
      ParseRobotConfig("; the robot of 2:100/9\r\n"
                       "address   2:100/9.1\r\n"
                       "\r\n"
                       "  ; indented comment\n"
                       "Name Night Owl\n"
                       "NAME\tFile Robot  \n"
                       "NetMail jam /srv/fido/net mail/netmail\n"
                       "OUTBOUND /srv/fido/outbound\r"
                       "LINES 200\n"
                       "KIND n\n"
                       "FLAVOUR Crash\n"
                       "PASSWORD 2:100/1 Secret\n"
                       "PASSWORD 2:100/1.5 secret2\n"
                       "LIMIT 1000000\n"
                       "PROGRAM qplugin\n"
                       "TIMEOUT 30\n"
                       "\x1aUNKNOWN after a Ctrl-Z\n",
                       &config, &error))
      << error.line << ": " << error.text;
  EXPECT_EQ(config.address, (fido::FidoAddress{2, 100, 9, 1}));
  // The second name was written with a tab before it and blanks after it; both are cut, while the
  // blank inside stays.
  EXPECT_EQ(config.names, (std::vector<std::string>{"Night Owl", "File Robot"}));
  EXPECT_EQ(config.netmail_format, NetmailFormat::kJam);
  EXPECT_EQ(config.netmail, "/srv/fido/net mail/netmail");
  EXPECT_EQ(config.outbound, "/srv/fido/outbound");
  EXPECT_EQ(config.lines, 200);
  // Written as "n" in the text.
  EXPECT_EQ(config.kind, 'N');
  EXPECT_EQ(config.flavour, Flavour::kCrash);
  ASSERT_EQ(config.passwords.size(), 2u);
  // The point tells this link from 2:100/1, so the second PASSWORD line is no repeat.
  EXPECT_EQ(config.passwords[1].address, (fido::FidoAddress{2, 100, 1, 5}));
  EXPECT_EQ(config.passwords[1].password, "secret2");
  EXPECT_EQ(config.limit, 1000000u);
  EXPECT_EQ(config.program, "qplugin");
  EXPECT_EQ(config.plugin_seconds, 30);

  // Parses into the same object on purpose: the values of the first text must give way to the
  // defaults, and its passwords must be gone.
  ASSERT_TRUE(ParseRobotConfig(kNeeded, &config, &error)) << error.text;
  EXPECT_EQ(config.netmail_format, NetmailFormat::kStoredMessages);
  EXPECT_EQ(config.lines, 400);
  EXPECT_EQ(config.kind, 'P');
  EXPECT_EQ(config.flavour, Flavour::kNormal);
  EXPECT_TRUE(config.passwords.empty());
  EXPECT_EQ(config.limit, 0u);
  EXPECT_EQ(config.program, platform::ExecutableName("quorbel"));
  EXPECT_EQ(config.plugin_seconds, 600);
}

// Each case is a line that must stop the parse, with a part of the message expected for it. Where
// a limit exists, the value just beyond it is tried: 9 and 65536 for LINES, 0 and 86401 for
// TIMEOUT, nine characters for a password.
TEST(RobotConfigTest, RefusedLinesAreNamed) {
  static const struct {
    const char* line;
    const char* text;
  } kCases[] = {
      {"FOO bar", "unknown key 'FOO'"},
      {"ADDRESS 2:100/9 ; ours", "ADDRESS takes the robot's 4D address"},
      {"ADDRESS 100/9", "ADDRESS takes the robot's 4D address"},
      {"ADDRESS 2:100/9", "ADDRESS is given twice, first on line 2"},
      {"NAME", "NAME takes a name"},
      {"NAME A name far longer than any header holds", "longer than the 35 characters"},
      {"NAME Night\x01Owl", "NAME holds a control character"},
      {"NETMAIL SQUISH /x", "NETMAIL takes MSG or JAM"},
      {"NETMAIL MSG", "NETMAIL MSG takes the area's path"},
      {"OUTBOUND", "OUTBOUND takes the mailer's outbound folder"},
      {"LINES 9", "LINES takes a number of UU lines a section from 10 to 65535"},
      {"LINES 65536", "LINES takes"},
      {"LINES four hundred", "LINES takes"},
      {"KIND X", "KIND takes P (packets) or N (stored messages)"},
      {"KIND PN", "KIND takes"},
      {"FLAVOUR fast", "FLAVOUR takes normal, crash, hold, direct or immediate"},
      {"PASSWORD secret", "PASSWORD takes a link's 4D address"},
      {"PASSWORD 2:100/1", "PASSWORD takes one word after the address"},
      {"PASSWORD 2:100/1 two words", "PASSWORD takes one word"},
      {"PASSWORD 2:100/1 ninechars", "longer than the 8 characters a packet carries"},
      {"LIMIT -1", "LIMIT takes the bytes"},
      {"LIMIT 1M", "LIMIT takes the bytes"},
      {"PROGRAM ../../bin/sh", "PROGRAM takes the file name"},
      {"PROGRAM bin\\quorbel.exe", "PROGRAM takes the file name"},
      {"PROGRAM ..", "PROGRAM takes the file name"},
      {"TIMEOUT 0", "TIMEOUT takes the seconds"},
      {"TIMEOUT 86401", "TIMEOUT takes the seconds"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    RobotConfig config;
    ConfigError error;
    std::string text = std::string("; first\n") + c.line + "\n" + kNeeded;
    ASSERT_FALSE(ParseRobotConfig(text, &config, &error));
    // The line refused, or the line that gives its key again.
    EXPECT_EQ(error.line,
              std::string_view(c.text).find("twice") == std::string_view::npos ? 2u : 3u);
    // A search rather than a comparison, as many messages go on to quote the refused value.
    EXPECT_NE(error.text.find(c.text), std::string::npos) << error.text;
  }
  RobotConfig config;
  ConfigError error;
  ASSERT_FALSE(ParseRobotConfig("PASSWORD 2:100/1 a\nPASSWORD 2:100/1.0 b\n", &config, &error));
  EXPECT_EQ(error.line, 2u);
  EXPECT_EQ(error.text, "PASSWORD for 2:100/1.0 is given twice");
}

// Drops one line of kNeeded at a time, so that exactly one required key is missing in each case.
TEST(RobotConfigTest, KeysThatMustBeThere) {
  static const struct {
    const char* missing;
    const char* text;
  } kCases[] = {
      {"ADDRESS", "no ADDRESS line: the robot needs its own address"},
      {"NAME", "no NAME line: the robot needs a name to answer to"},
      {"NETMAIL", "no NETMAIL line"},
      {"OUTBOUND", "no OUTBOUND line: the robot needs the mailer's outbound folder"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.missing);
    std::string text;
    std::string_view all = kNeeded;
    while (!all.empty()) {
      // Takes the line with its '\n'. Without one, find() would give npos, the sum would wrap to
      // 0, and the loop would never end.
      std::string_view line = all.substr(0, all.find('\n') + 1);
      all.remove_prefix(line.size());
      // rfind() with position 0 matches only at the start of the line, so a key's name inside
      // another line's value does not drop that line.
      if (line.rfind(c.missing, 0) != 0) text += line;
    }
    RobotConfig config;
    ConfigError error;
    ASSERT_FALSE(ParseRobotConfig(text, &config, &error));
    // No single line is at fault, so the error belongs to the file as a whole.
    EXPECT_EQ(error.line, 0u);
    // Compares the start of the message only: the NETMAIL message goes on with the forms the key
    // takes.
    EXPECT_EQ(error.text.rfind(c.text, 0), 0u) << error.text;
  }
}

}  // namespace
}  // namespace quorbel::robot
