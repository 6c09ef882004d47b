#ifndef QUORBEL_ROBOT_OUTBOUND_NODE_H_
#define QUORBEL_ROBOT_OUTBOUND_NODE_H_

// The files of one node in the outbound that the router touches: its busy
// flag, which the robot holds while it adds to the node's flow files (the
// mailer, binkd among them, touches no file of a node whose flag another
// program holds), and the flow files themselves.
//
// The robot's flag holds one line that names the robot and its robot
// directory, so that a flag it left behind (a pass that stopped) is told
// from the mailer's.

#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "robot/outbound.h"
#include "robot/route.h"

namespace quorbel::robot {

enum class BusyState {
  kFree,    // no flag: the node can be routed to
  kOurs,    // a flag this robot left
  kMailer,  // another program talks to the node: its lines wait
  kError,   // the flag cannot be looked at
};

// The text of this robot's busy flags.
std::string BusyFlagOwner(std::string_view robot_dir);

// Looks at the node's busy flag: kOurs when it holds `owner`.
BusyState LookAtBusyFlag(platform::FileSystem& fs, const OutboundPlace& place,
                         std::string_view owner);

enum class RaiseResult {
  kRaised,  // the flag stands, durably
  kBusy,    // another flag stands in its place
  kError,   // no flag could be raised, and none of this robot's is left
  kStuck,   // the flag could neither be made durable nor removed again
};

// Gives the node a busy flag that holds `owner`, never in the place of
// one that stands there (kBusy), and makes it durable before it returns.
// A flag that cannot be made durable is removed again: the mailer is
// never kept from the node by a flag that raised nothing.
RaiseResult RaiseBusyFlag(platform::FileSystem& fs, const OutboundPlace& place,
                          std::string_view owner);

// Removes the node's busy flag and makes that durable.
bool LowerBusyFlag(platform::FileSystem& fs, const OutboundPlace& place);

// Appends a line "^" + path for each packet to the node's flow file of the
// flavour (created when missing), and makes the lines and the file's name
// durable. A flow file whose last line has no line end gets one first.
// False when that fails; the lines are then cut off again.
bool AppendFlowLines(platform::FileSystem& fs, const OutboundPlace& place, Flavour flavour,
                     const std::vector<std::string>& packets);

// Whether any of the node's flow files names the packet, with or without
// the character that tells the mailer what to do with it after sending
// ('^', '#', '~', '-', '!', '@').
bool FlowFilesName(platform::FileSystem& fs, const OutboundPlace& place, std::string_view packet);

}  // namespace quorbel::robot

#endif  // QUORBEL_ROBOT_OUTBOUND_NODE_H_
