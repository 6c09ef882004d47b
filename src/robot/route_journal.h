#ifndef QUORBEL_ROBOT_ROUTE_JOURNAL_H_
#define QUORBEL_ROBOT_ROUTE_JOURNAL_H_

// The router's note of the node it is routing to. It is written (complete,
// and durable) before the node's busy flag is raised and removed only
// after the flag is lowered again, so that a pass that stops anywhere in
// between leaves it behind, and the next pass knows which flag is its own
// to lower and which queue lines may be half routed: each step names the
// packet that a line becomes in the robot's folder. One node is routed at
// a time, so one note serves.
//
// A pass that fails half way keeps the note but lowers the flag, so that
// the mailer goes on with the node; a packet it sends meanwhile is gone
// with its file in HOLD, and the next pass takes the line out as routed.

#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "robot/outbound.h"

namespace quorbel::robot {

// The note's name in the robot directory.
inline constexpr std::string_view kJournalFileName = "route.$$$";

// A queue line and the packet it becomes in the robot's folder.
struct RoutingStep {
  std::string packet;      // the whole path, as its flow line names it
  std::string queue_line;  // the line's text in queue.dat
};

struct Journal {
  OutboundPlace place;  // the node's files: its busy flag and flow files
  std::vector<RoutingStep> steps;
};

// Writes the note into the robot directory (ending with a separator),
// never over one that is there, and makes it durable. False on any
// failure; no note is then left.
bool WriteJournal(platform::FileSystem& fs, std::string_view robot_dir, const Journal& journal);

enum class JournalState { kNone, kRead, kUnreadable };

// Reads the note that a pass left behind, if any.
JournalState ReadJournal(platform::FileSystem& fs, std::string_view robot_dir, Journal* journal);

// Removes the note and makes that durable.
bool RemoveJournal(platform::FileSystem& fs, std::string_view robot_dir);

}  // namespace quorbel::robot

#endif  // QUORBEL_ROBOT_ROUTE_JOURNAL_H_
