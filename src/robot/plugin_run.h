#ifndef QUORBEL_ROBOT_PLUGIN_RUN_H_
#define QUORBEL_ROBOT_PLUGIN_RUN_H_

#include <string>
#include <string_view>
#include <vector>

#include "fido/address.h"
#include "platform/program.h"
#include "robot/libraries.h"
#include "robot/robot_config.h"

namespace quorbel::robot {

// The exit codes of the nine-argument protocol.
inline constexpr int kPluginServed = 254;
inline constexpr int kPluginNotInLibrary = 255;

// Who asked, as the plug-in is told.
struct Requester {
  std::string name;
  fido::FidoAddress address;
};

// The plug-in's argument vector: its program's path, then the nine
// arguments in the robot's order: the library, the key as asked, LINES,
// the robot's first name and the requester's name with '_' for each blank,
// the robot's address, the requester's address, KIND and the queue tag.
std::vector<std::string> PluginArguments(const Library& library, std::string_view key,
                                         const RobotConfig& config, const Requester& requester);

enum class PluginOutcome {
  kServed,        // 254: its messages are written and queued
  kNotInLibrary,  // 255: the key is not in its catalogue
  kFailed,        // any other end: could not be sent, ask again later
  kStopped,       // a stop signal to the robot ended it
};

struct PluginRun {
  PluginOutcome outcome = PluginOutcome::kFailed;
  int exit_code = -1;  // when it exited: its exit status
  // For the log: how it ended and its console's first line, if any.
  std::string detail;
};

// Starts the plug-in, bounded by TIMEOUT, and tells what its end means.
PluginRun RunPlugin(platform::Programs& programs, const std::vector<std::string>& arguments,
                    const RobotConfig& config);

}  // namespace quorbel::robot

#endif  // QUORBEL_ROBOT_PLUGIN_RUN_H_
