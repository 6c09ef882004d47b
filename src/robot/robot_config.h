#ifndef QUORBEL_ROBOT_ROBOT_CONFIG_H_
#define QUORBEL_ROBOT_ROBOT_CONFIG_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fido/address.h"
#include "platform/file_system.h"
#include "robot/route.h"

namespace quorbel::robot {

// The robot's configuration file in the robot directory.
inline constexpr std::string_view kConfigFileName = "robot.cfg";

enum class NetmailFormat {
  kStoredMessages,  // a folder of n.msg files
  kJam,             // a JAM base: the path without .jhr, .jdt
};

// What robot.cfg says, with the defaults of what it need not say.
struct RobotConfig {
  static constexpr std::int32_t kDefaultLines = 400;
  static constexpr std::int32_t kMinLines = 10;
  static constexpr std::int32_t kMaxLines = 65535;
  static constexpr int kDefaultPluginSeconds = 10 * 60;
  static constexpr int kMaxPluginSeconds = 24 * 60 * 60;

  fido::FidoAddress address;       // ADDRESS: the robot's own
  std::vector<std::string> names;  // NAME, one or more; the first signs its mail
  NetmailFormat netmail_format = NetmailFormat::kStoredMessages;  // NETMAIL MSG|JAM path
  std::string netmail;
  std::string outbound;                 // OUTBOUND: the mailer's outbound root
  std::int32_t lines = kDefaultLines;   // LINES per section, the plug-in's argument
  char kind = 'P';                      // KIND: P packets, N stored messages
  Flavour flavour = Flavour::kNormal;   // FLAVOUR of routed mail
  std::vector<LinkPassword> passwords;  // PASSWORD address word
  std::uint64_t limit = 0;              // LIMIT: bytes sent to one requester a day; 0 for none
  std::string program;                  // PROGRAM: the plug-in's file in each plug-in folder
  int plugin_seconds = kDefaultPluginSeconds;  // TIMEOUT of one plug-in run
};

// Why a line was refused: its number (from 1; 0 for the file as a whole)
// and what is wrong, in words for the operator.
struct ConfigError {
  std::size_t line = 0;
  std::string text;
};

// Reads the text of robot.cfg: one key and its value a line, keys in any
// case, lines whose first character (blanks aside) is ';' and empty lines
// skipped; a line ends at CR, LF or CR LF, a Ctrl-Z ends the text. False
// with *error at the first unknown key, bad value or key given twice, or,
// after the last line, a key that must be there and is not; *config is then
// not to be used.
bool ParseRobotConfig(std::string_view text, RobotConfig* config, ConfigError* error);

// Reads the file at `path` as ParseRobotConfig() does; a file that cannot
// be read is an error of line 0.
bool LoadRobotConfig(platform::FileSystem& fs, std::string_view path, RobotConfig* config,
                     ConfigError* error);

}  // namespace quorbel::robot

#endif  // QUORBEL_ROBOT_ROBOT_CONFIG_H_
