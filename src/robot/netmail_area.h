#ifndef QUORBEL_ROBOT_NETMAIL_AREA_H_
#define QUORBEL_ROBOT_NETMAIL_AREA_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fido/address.h"
#include "platform/file_system.h"
#include "robot/robot_config.h"

namespace quorbel::robot {

// The control line every reply of the robot carries (after its ^A, before
// a blank and the program's name): a robot that finds it in a message never
// answers that message, so that two robots never answer each other.
inline constexpr std::string_view kReplyMarker = "AUTOREPLY:";

// Who the robot is, as a message must name it to be a request.
struct Addressee {
  fido::FidoAddress address;
  std::vector<std::string> names;  // compared ignoring the case of a-z
};

// A message of the netmail area addressed to the robot and not yet marked
// received.
struct NetmailMessage {
  static constexpr std::size_t kMaxLines = 1000;

  std::string label;                // for the log: "17.msg", "message 4"
  std::string file;                 // the *.msg file, or the JAM base's header file
  std::uint64_t header_offset = 0;  // of its header in that file (JAM)
  // Its header as read (up to the attribute word of a stored message, the
  // fixed header of a JAM message), to tell at marking that the same
  // message still stands there.
  std::string header;

  std::string from_name;
  std::string to_name;
  std::string subject;
  std::string msgid;                      // the MSGID line's value, if any
  std::optional<fido::FidoAddress> from;  // none when no plain address is known
  fido::FidoAddress to;
  // It carries the robots' reply marker, or the plug-in's PID: mail of a
  // robot, never answered.
  bool robot_mail = false;
  // The text's lines but its control lines, kMaxLines at most.
  std::vector<std::string> lines;
};

// What reading the area gave.
struct AreaRead {
  bool readable = false;                 // the area (its folder, or the base's files) could be read
  std::vector<NetmailMessage> messages;  // for the robot, in the area's order
  // What could not be read ("17.msg: is shorter than ..."), for the
  // operator; reading went on past it.
  std::vector<std::string> problems;
};

// Reads every message of the area that is addressed to one of the robot's
// names at its address and does not carry the received flag (Received,
// 0x0004, in a stored message; MSG_READ in JAM). In a *.msg folder every
// n.msg that is a regular file (no link, FIFO or device is opened); zones
// and points from the INTL, FMPT and TOPT lines, the robot's own zone
// where INTL is missing (and for the sender the MSGID's zone, when it names
// the header's net and node). In a JAM base (`path` without .jhr/.jdt) the
// names and addresses of the subfields, INTL, FMPT and TOPT where an
// address subfield is missing.
AreaRead ReadNetmailArea(platform::FileSystem& fs, NetmailFormat format, std::string_view path,
                         const Addressee& robot);

enum class MarkResult {
  kMarked,
  kChanged,  // another message stands where it was read: left alone
  kFailed,   // it could not be opened, read, written or synced
};

// Sets the received flag of the message in its file, in place: only the
// attribute bytes are written, under an exclusive lock on the file, and
// synced before this returns.
MarkResult MarkReceived(platform::FileSystem& fs, NetmailFormat format,
                        const NetmailMessage& message);

}  // namespace quorbel::robot

#endif  // QUORBEL_ROBOT_NETMAIL_AREA_H_
