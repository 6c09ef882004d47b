#ifndef QUORBEL_ROBOT_ROUTE_H_
#define QUORBEL_ROBOT_ROUTE_H_

#include <string>
#include <vector>

#include "fido/address.h"
#include "fido/queue_line.h"
#include "platform/host.h"
#include "robot/flavour.h"

namespace quorbel::robot {

// The packet password of one link, for every packet the robot routes to it.
struct LinkPassword {
  fido::FidoAddress address;
  std::string password;  // up to 8 characters travel
};

struct RouteSettings {
  std::string robot_dir;  // ends with a separator: HOLD/ and queue.dat lie there
  std::string outbound;   // the mailer's outbound root, for the robot's own zone
  fido::FidoAddress own;  // the robot's address: the outbound's zone, the origin of its packets
  Flavour flavour = Flavour::kNormal;  // for a queue tag that is no flavour letter
  std::vector<LinkPassword> passwords;
};

// What one routing of queue.dat did, line by line (each as queue.dat held it).
struct RouteResult {
  std::vector<fido::QueueLine> routed;   // now in the outbound; gone from queue.dat
  std::vector<fido::QueueLine> waiting;  // their node was busy: kept for the next pass
  // Not reached: a stop signal, or a failure that keeps routing from going
  // on this pass (told among the problems), came first. Kept for the next
  // pass.
  std::vector<fido::QueueLine> left;
  bool stopped = false;               // a stop signal ended routing before the last node
  std::vector<std::string> problems;  // a line kept because routing it failed, and why
  // Files in HOLD of lines routed, which could not be removed once their
  // packets were named: sent all the same, and for the operator to remove
  // (no line names them any more, so nothing sends them again).
  std::vector<std::string> left_in_hold;
  // Whether every line was routed, waits for a busy node or was left by a
  // stop.
  bool ok() const { return problems.empty(); }
};

// Routes every line of ROBOT_DIR/queue.dat into the outbound, under the
// same lock the plug-in takes to append. A routed line leaves queue.dat;
// every other line stays. Safe to run again after a crash at any point:
// each line ends up routed exactly once or still in queue.dat.
RouteResult RouteQueue(const RouteSettings& settings, const platform::Host& host);

}  // namespace quorbel::robot

#endif  // QUORBEL_ROBOT_ROUTE_H_
