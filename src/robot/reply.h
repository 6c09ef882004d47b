#ifndef QUORBEL_ROBOT_REPLY_H_
#define QUORBEL_ROBOT_REPLY_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fido/packet_writer.h"
#include "fido/queue_line.h"
#include "platform/host.h"
#include "robot/libraries.h"
#include "robot/plugin_run.h"
#include "robot/requests.h"
#include "robot/robot_config.h"

namespace quorbel::robot {

// A text as a reply may show it: control characters as '?', at most
// `width` characters ("..." after a longer one's first ones).
std::string Shown(std::string_view text, std::size_t width = 70);

// The text of the robot's reply to one message, line by line.
class ReplyText {
 public:
  ReplyText(const RobotConfig& config, std::string_view requester_name, std::string_view subject);

  // "REQUEST: RESULT", one line per request, in their order.
  void Result(std::string_view request, std::string_view result);
  // The libraries and how to ask.
  void Help(const std::vector<Library>& libraries);
  // The keys of one library.
  void List(const Library& library, const CatalogueKeys& keys);
  // Requests past the limit and lines that are none.
  void Leftovers(const RequestList& requests);
  // A closing line, and the lines: the greeting, the results, then the
  // longer texts in the order they were asked for.
  std::vector<std::string> Lines() const;

 private:
  const RobotConfig& config_;
  std::vector<std::string> head_;
  std::vector<std::string> results_;
  std::vector<std::string> texts_;
  std::vector<std::string> leftovers_;
  bool helped_ = false;
};

// One message of a reply: a reply longer than `lines_per_message` lines
// goes out in several, each "(k/n)" in its subject.
struct ReplyMessage {
  std::string subject;
  std::string body;  // lines ended by CR LF
};
std::vector<ReplyMessage> SplitReply(std::string_view subject,
                                     const std::vector<std::string>& lines,
                                     std::size_t lines_per_message);

// Writes replies from the robot as packets into HOLD, each queued in
// queue.dat like a plug-in's: its bytes and its name durable before its
// queue line is written. Their MSGIDs come from the record of serials in
// HOLD that the plug-ins share.
class ReplyWriter {
 public:
  // `product`: the program's name and version for its PID and tear lines.
  ReplyWriter(const platform::Host& host, const RobotConfig& config, std::string robot_dir,
              std::string product);

  // Writes the messages of one reply to `to`, answering the message whose
  // MSGID is `reply_to` (none when empty). True when every message was
  // written and queued; *queued gets those that were. A message whose
  // queue line cannot be written is removed again.
  bool Send(const Requester& to, std::string_view reply_to,
            const std::vector<ReplyMessage>& messages, std::vector<fido::QueueLine>* queued,
            std::string* problem);

 private:
  const platform::Host& host_;
  const RobotConfig& config_;
  std::string robot_dir_;
  std::string hold_dir_;
  std::string product_;
  fido::PacketWriter writer_;
};

}  // namespace quorbel::robot

#endif  // QUORBEL_ROBOT_REPLY_H_
