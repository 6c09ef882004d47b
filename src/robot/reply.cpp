/*
 * Composes the robot's answer to a message, cuts it into messages and queues each one. ReplyText
 * collects its parts in separate lists, so Result, Help, List and Leftovers may be called in mixed
 * order and Lines still puts the sections in a fixed one. SplitReply turns such lines into bodies
 * and subjects, and ReplyWriter::Send writes each as a packet before naming it in the queue file.
 * The requester's name, subject and request lines pass through Shown, which masks control
 * characters and bounds their length.
 */
#include "robot/reply.h"

#include <algorithm>

#include "fido/layout.h"
#include "fido/robot_tree.h"
#include "platform/ascii.h"
#include "robot/netmail_area.h"
#include "text/text_file.h"

namespace quorbel::robot {
namespace {

constexpr std::size_t kKeyColumn = 20;

// True for an empty text too, since nothing is found in it.
bool IsBlankText(std::string_view text) {
  return text.find_first_not_of(" \t") == std::string_view::npos;
}

std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

}  // namespace

std::string Shown(std::string_view text, std::size_t width) {
  std::string shown;
  for (char c : text) shown += platform::IsAsciiControl(c) ? '?' : c;
  // The dots count towards the width: at 70, a longer text keeps 67 characters and gets "...". The
  // width is unsigned, so the subtraction needs its guard against wrapping round.
  if (shown.size() > width) shown = shown.substr(0, width > 3 ? width - 3 : 0) + "...";
  return shown;
}

// Keeps a reference to config, which must outlive this object and hold at least one name.
ReplyText::ReplyText(const RobotConfig& config, std::string_view requester_name,
                     std::string_view subject)
    : config_(config) {
  head_.push_back("Hello " + Shown(requester_name, 35) + ",");
  head_.push_back("");
  // A message without a subject is told by nothing better than that.
  std::string message = "your message";
  if (!IsBlankText(subject)) message += " \"" + Shown(subject, 40) + "\"";
  head_.push_back(config.names.front() + " at " + fido::AddressText(config.address, true) +
                  " answers " + message + ":");
  head_.push_back("");
}

// Only the request is masked and shortened; the result is copied whole, so it should arrive ready
// to print. These lines have their own list, so a List or Help between two results does not
// separate them.
void ReplyText::Result(std::string_view request, std::string_view result) {
  results_.push_back("  " + Shown(request, 40) + ": " + std::string(result));
}

void ReplyText::Help(const std::vector<Library>& libraries) {
  // Tells Lines to leave out its closing hint to send HELP.
  helped_ = true;
  const std::string& name = config_.names.front();
  texts_.push_back("");
  // Counted ahead of the listing because the heading depends on it: libraries without a program
  // are not shown, and if none has one, a single sentence replaces the list.
  std::size_t served = 0;
  for (const Library& library : libraries) served += library.has_program ? 1 : 0;
  if (served == 0) {
    texts_.push_back(name + " serves no library at the moment.");
  } else {
    texts_.push_back(name + " serves these libraries:");
    for (const Library& library : libraries) {
      if (library.has_program) texts_.push_back("  " + Shown(library.name));
    }
  }
  texts_.push_back("");
  texts_.push_back("Write a netmail to " + name + " at " +
                   fido::AddressText(config_.address, true) + ", one request a line");
  texts_.push_back("(the subject is a line too), at most " +
                   std::to_string(RequestList::kMaxRequests) + " in a message:");
  texts_.push_back("  LIBRARY KEY        the file KEY of the library LIBRARY");
  texts_.push_back("  LIBRARY KEY#2-4,7  only those sections of it");
  texts_.push_back("  LIST LIBRARY       the keys of a library and what each holds");
  texts_.push_back("  HELP               this help");
}

void ReplyText::List(const Library& library, const CatalogueKeys& keys) {
  texts_.push_back("");
  if (keys.keys.empty()) {
    texts_.push_back("The library " + Shown(library.name) + " holds no keys.");
    return;
  }
  texts_.push_back("The keys of " + Shown(library.name) + ":");
  // The column is as wide as the longest key, up to kKeyColumn. Keys of 1 and 6 characters are
  // both padded to 6; a key of 30 is not cut to 20 but pushes its own description to the right.
  std::size_t width = 0;
  for (const CatalogueKey& key : keys.keys) width = std::max(width, key.key.size());
  width = std::min(width, kKeyColumn);
  for (const CatalogueKey& key : keys.keys) {
    std::string line = "  " + Padded(Shown(key.key, 60), width);
    if (!key.description.empty()) line += "  " + Shown(key.description, 50);
    texts_.push_back(line);
  }
  if (keys.more > 0) texts_.push_back("  and " + std::to_string(keys.more) + " more");
}

// ParseRequests names only the first lines of each sort and counts the rest, so the "and N more"
// lines stand for text that was not kept.
void ReplyText::Leftovers(const RequestList& requests) {
  if (!requests.beyond_limit.empty()) {
    leftovers_.push_back("");
    leftovers_.push_back("Not served, since a message brings at most " +
                         std::to_string(RequestList::kMaxRequests) +
                         " requests: ask again for these.");
    for (const std::string& line : requests.beyond_limit) leftovers_.push_back("  " + Shown(line));
    if (requests.more_beyond_limit > 0) {
      leftovers_.push_back("  and " + std::to_string(requests.more_beyond_limit) + " more");
    }
  }
  if (!requests.not_understood.empty()) {
    leftovers_.push_back("");
    leftovers_.push_back("Not understood:");
    for (const std::string& line : requests.not_understood) {
      leftovers_.push_back("  " + Shown(line));
    }
    if (requests.more_not_understood > 0) {
      leftovers_.push_back("  and " + std::to_string(requests.more_not_understood) + " more lines");
    }
  }
}

// Works on a copy of head_, so calling it again gives the same lines. Only Result fills results_:
// a reply that has just Help or List texts still says "(no request)".
std::vector<std::string> ReplyText::Lines() const {
  std::vector<std::string> lines = head_;
  if (results_.empty()) lines.push_back("  (no request)");
  lines.insert(lines.end(), results_.begin(), results_.end());
  lines.insert(lines.end(), texts_.begin(), texts_.end());
  lines.insert(lines.end(), leftovers_.begin(), leftovers_.end());
  if (!helped_) {
    lines.push_back("");
    lines.push_back("Send HELP for the libraries and how to ask.");
  }
  return lines;
}

std::vector<ReplyMessage> SplitReply(std::string_view subject,
                                     const std::vector<std::string>& lines,
                                     std::size_t lines_per_message) {
  // Zero would divide by zero below.
  if (lines_per_message == 0) lines_per_message = 1;
  // Rounds up: at 400 lines a message, 400 lines give 799 / 400 = 1 and 401 give 800 / 400 = 2. An
  // empty reply is raised to one message, with an empty body.
  std::size_t count = (lines.size() + lines_per_message - 1) / lines_per_message;
  if (count == 0) count = 1;
  std::string base = "Re: " + (IsBlankText(subject) ? std::string("your request") : Shown(subject));
  std::vector<ReplyMessage> messages;
  for (std::size_t k = 0; k < count; ++k) {
    ReplyMessage message;
    std::string part = count == 1
                           ? std::string()
                           : " (" + std::to_string(k + 1) + "/" + std::to_string(count) + ")";
    // The subject and its part number within what a packed header holds.
    std::size_t room = fido::packed::kMaxSubjectLength - part.size();
    // Only the base gives way: " (2/3)" takes 6 characters, so the base is cut to the limit less 6
    // and the part number stays whole.
    message.subject = (base.size() > room ? base.substr(0, room) : base) + part;
    // The last message may be short: with 401 lines at 400 each, the second runs from 400 to
    // min(401, 800) = 401.
    std::size_t end = std::min(lines.size(), (k + 1) * lines_per_message);
    for (std::size_t i = k * lines_per_message; i < end; ++i) message.body += lines[i] + "\r\n";
    messages.push_back(std::move(message));
  }
  return messages;
}

// hold_dir_ is built from the member robot_dir_, since the parameter has been moved from by then.
// This relies on robot_dir_ being declared before hold_dir_ in the class. The host and config are
// held by reference and must outlive the writer.
ReplyWriter::ReplyWriter(const platform::Host& host, const RobotConfig& config,
                         std::string robot_dir, std::string product)
    : host_(host),
      config_(config),
      robot_dir_(std::move(robot_dir)),
      hold_dir_(fido::TreeFolder(robot_dir_, fido::kHoldFolder)),
      product_(std::move(product)),
      writer_(host.fs, host.clock, host.console) {}

// Stops at the first message that fails. Earlier ones stay queued, so a false return can mean that
// part of the reply goes out; *queued is added to, not cleared, and *problem is set only on
// failure.
bool ReplyWriter::Send(const Requester& to, std::string_view reply_to,
                       const std::vector<ReplyMessage>& messages,
                       std::vector<fido::QueueLine>* queued, std::string* problem) {
  const std::string own = fido::AddressText(config_.address, true);
  const std::string recipient = fido::AddressText(to.address, true);
  const std::string to_name = Shown(to.name, fido::packed::kMaxNameLength);
  const std::string pid = "PID: " + product_;
  // Built once for all messages, so each part of a split reply refers to the same original
  // message.
  std::vector<std::string> kludges;
  if (!reply_to.empty()) kludges.push_back("REPLY: " + Shown(reply_to, 200));
  kludges.push_back(std::string(kReplyMarker) + " " + product_);
  const std::string queue = robot_dir_ + std::string(fido::kQueueFileName);
  for (const ReplyMessage& message : messages) {
    fido::MessageRequest request;
    request.own_address_text = own;
    request.own_address = own;
    request.recipient_address = recipient;
    request.subject = message.subject;
    request.to_name = to_name;
    request.from_name = config_.names.front();
    request.hold_dir = hold_dir_;
    request.origin_text = config_.names.front();
    request.section_bytes = message.body;
    request.program = {pid, product_, kludges};
    std::optional<std::string> path = writer_.WritePacket(request);
    if (!path) {
      *problem = "a reply could not be written into " + hold_dir_;
      return false;
    }
    // The name on the disk before the queue line that names it.
    if (!host_.fs.SyncDirectory(hold_dir_)) {
      // No queue line names this packet yet, so it is taken away instead of being left behind in
      // the folder.
      host_.fs.Remove(*path);
      *problem = "a reply's name could not be made durable in " + hold_dir_;
      return false;
    }
    fido::QueueLine line{std::string(1, QueueTagLetter(config_.flavour)), fido::QueuedKind::kPacket,
                         *path};
    std::string why;
    if (text::AppendTextLine(host_.fs, queue, fido::FormatQueueLine(line), /*create=*/false,
                             &why) != text::AppendResult::kAppended) {
      host_.fs.Remove(*path);
      *problem = platform::WithReason("a reply could not be queued in " + queue, why);
      return false;
    }
    // Added only after its line is in the queue file, so *queued stays right when a later message
    // fails.
    queued->push_back(std::move(line));
  }
  return true;
}

}  // namespace quorbel::robot
