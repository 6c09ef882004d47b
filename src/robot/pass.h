#ifndef QUORBEL_ROBOT_PASS_H_
#define QUORBEL_ROBOT_PASS_H_

#include <functional>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/program.h"
#include "robot/robot_config.h"
#include "robot/route.h"

namespace quorbel::robot {

// The exit codes of quorbel-robot.
inline constexpr int kPassDone = 0;        // every request was answered
inline constexpr int kPassIncomplete = 1;  // some could not be, or something failed
inline constexpr int kPassRefused = 2;     // a bad configuration or command line

// The robot's log in the robot directory: a line per request.
inline constexpr std::string_view kLogFileName = "robot.log";

// How long a pass waits for another pass of the same robot to end.
inline constexpr int kPassLockSeconds = 60;

// The routing of queue.dat into the outbound: RouteQueue, or a stand-in.
using RouteStep = std::function<RouteResult(const RouteSettings&, const platform::Host&)>;

// What a pass uses beyond the host's files, clock and console.
struct PassServices {
  platform::Programs& programs;
  RouteStep route;
};

struct PassOptions {
  std::string robot_dir;  // absolute, ending with a separator
  bool dry_run = false;   // tell what would be done; write and start nothing
  std::string product;    // "quorbel-robot 1.0.0": the PID and tear line of replies
  int lock_wait_seconds = kPassLockSeconds;
};

// What a pass tells: the summary for standard output, the faults for
// standard error, and its exit code.
struct PassReport {
  int exit_code = kPassDone;
  std::vector<std::string> summary;
  std::vector<std::string> errors;
};

// One pass of the robot: takes the pass lock of the robot directory (a
// bounded wait), makes HOLD/, PLUGINS/ and queue.dat where they are
// missing, answers every request of the netmail area that is for the robot
// (starting plug-ins, writing replies into HOLD with their queue lines),
// routes queue.dat into the outbound, then marks received each message
// whose mail is all in the outbound or in queue.dat, durably, for a later
// pass to route. A pass cut short may serve a message again; no message is
// marked before its mail is queued.
PassReport RunPass(const PassOptions& options, const RobotConfig& config,
                   const platform::Host& host, PassServices& services);

}  // namespace quorbel::robot

#endif  // QUORBEL_ROBOT_PASS_H_
