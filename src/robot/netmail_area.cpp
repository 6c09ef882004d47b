#include "robot/netmail_area.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "fido/address_kludges.h"
#include "fido/layout.h"
#include "fido/message_reader.h"
#include "fido/message_text.h"
#include "platform/ascii.h"
#include "platform/path.h"
#include "robot/plain_address.h"
#include "text/numbers.h"

namespace quorbel::robot {
namespace {

using fido::FidoAddress;

constexpr char kKludge = '\x01';
// The part of a stored message's header read again at marking: all of it
// up to the attribute word.
constexpr std::size_t kStoredHeaderKept = fido::stored::kAttribute.offset;

bool StartsWith(std::string_view text, std::string_view head) {
  return text.size() >= head.size() && text.substr(0, head.size()) == head;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool IsOneOfTheNames(std::string_view name, const std::vector<std::string>& names) {
  name = TrimBlanks(name);
  return std::any_of(names.begin(), names.end(), [name](const std::string& robot_name) {
    return platform::EqualIgnoringAsciiCase(name, robot_name);
  });
}

// What the control lines of a message say of its addresses and its sender.
struct Kludges {
  fido::AddressKludges addresses;
  std::string msgid;
  bool robot_mail = false;

  // One control line, without its ^A.
  void Take(std::string_view line) {
    if (addresses.Take(line)) return;
    if (StartsWith(line, "MSGID: ")) {
      msgid = std::string(TrimBlanks(line.substr(7)));
    } else if (StartsWith(line, kReplyMarker)) {
      robot_mail = true;
    } else if (StartsWith(line, "PID") && line.find(fido::kProductName) != std::string_view::npos) {
      // The plug-in's own sections: mail of a robot.
      robot_mail = true;
    }
  }

  // The MSGID's address, when it is a plain one.
  std::optional<FidoAddress> MsgIdAddress() const {
    std::string_view text = std::string_view(msgid).substr(0, msgid.find(' '));
    FidoAddress address;
    if (!ParsePlainAddress(text, &address, /*allow_domain=*/true)) return std::nullopt;
    return address;
  }
};

// Collects one message's text: its control lines read, the others kept.
class TextCollector {
 public:
  void Line(std::string_view text) {
    if (!text.empty() && text.front() == kKludge) {
      kludges.Take(text.substr(1));
    } else if (lines.size() < NetmailMessage::kMaxLines) {
      lines.emplace_back(text);
    }
  }

  Kludges kludges;
  std::vector<std::string> lines;
};

// A stored message's addresses: nets and nodes from the header, zones from
// INTL (else the robot's own zone; for the sender the MSGID's zone where it
// names the header's net and node), points from FMPT and TOPT.
void StoredAddresses(const fido::MessageFacts& facts, const Kludges& k, std::uint16_t own_zone,
                     FidoAddress* to, FidoAddress* from) {
  *to = k.addresses.Destination(own_zone, facts.dest_net, facts.dest_node);
  *from = k.addresses.Origin(own_zone, facts.orig_net, facts.orig_node);
  if (k.addresses.intl_origin) return;
  if (std::optional<FidoAddress> msgid = k.MsgIdAddress();
      msgid && msgid->net == from->net && msgid->node == from->node) {
    from->zone = msgid->zone;
  }
}

// Reads one stored message into *message when it is for the robot.
class StoredMessageSink : public fido::MessageSink {
 public:
  explicit StoredMessageSink(const Addressee& robot) : robot_(robot) {}

  bool WantsMessage(const fido::MessageFacts& facts) override {
    declined_ = (facts.attributes & fido::stored::kReceived) != 0 ||
                !IsOneOfTheNames(facts.to_name, robot_.names);
    return !declined_;
  }
  void BeginMessage(const fido::MessageFacts& facts) override {
    facts_ = facts;
    begun_ = true;
  }
  void Line(const fido::TextLine& line) override { text_.Line(line.text); }
  void EndMessage() override {}
  void Problem(std::string_view text) override { problems.emplace_back(text); }

  // Whether it is known not to be the robot's: received already, or to
  // another name. The problems of such a message are not the robot's.
  bool declined() const { return declined_; }

  // The message, when it was read and is addressed to the robot.
  bool Take(NetmailMessage* message) {
    if (!begun_ || !problems.empty()) return false;
    FidoAddress to, from;
    StoredAddresses(facts_, text_.kludges, robot_.address.zone, &to, &from);
    if (to != robot_.address) return false;
    message->from_name = facts_.from_name;
    message->to_name = facts_.to_name;
    message->subject = facts_.subject;
    message->msgid = text_.kludges.msgid;
    message->to = to;
    if (from.zone != 0) message->from = from;
    message->robot_mail = text_.kludges.robot_mail;
    message->lines = std::move(text_.lines);
    return true;
  }

  std::vector<std::string> problems;

 private:
  const Addressee& robot_;
  fido::MessageFacts facts_;
  bool begun_ = false;
  bool declined_ = false;
  TextCollector text_;
};

// The number of an n.msg name; false for any other name.
bool MessageNumber(std::string_view name, std::uint64_t* number) {
  if (name.size() < 5 || !platform::EqualIgnoringAsciiCase(name.substr(name.size() - 4), ".msg")) {
    return false;
  }
  return text::ParseWholeNumber(name.substr(0, name.size() - 4), 10, number);
}

AreaRead ReadStoredArea(platform::FileSystem& fs, std::string_view path, const Addressee& robot) {
  AreaRead area;
  std::string folder = fs.Resolve(path);
  std::vector<std::string> names;
  std::string why;
  if (fs.KindOfPath(folder, &why) != platform::PathKind::kDirectory ||
      !fs.ListDirectory(folder, &names, &why)) {
    area.problems.push_back(
        platform::WithReason(std::string(path) + ": is no folder that can be read", why));
    return area;
  }
  area.readable = true;
  std::vector<std::pair<std::uint64_t, std::string>> numbered;
  for (std::string& name : names) {
    std::uint64_t number = 0;
    if (MessageNumber(name, &number)) numbered.emplace_back(number, std::move(name));
  }
  std::sort(numbered.begin(), numbered.end());
  for (const auto& [number, name] : numbered) {
    platform::EntryKind kind = platform::EntryKind::kMissing;
    std::unique_ptr<platform::File> file = fs.OpenRegular(folder, name, &kind);
    if (file == nullptr) {
      // Gone since the folder was listed: nothing to read.
      std::string path = platform::JoinPath(folder, name);
      if (kind == platform::EntryKind::kMissing &&
          fs.FindEntry(path) == platform::EntryState::kFree) {
        continue;
      }
      area.problems.push_back(
          name + (kind == platform::EntryKind::kLink || kind == platform::EntryKind::kOther
                      ? ": is no regular file: not read"
                      : ": cannot be read"));
      continue;
    }
    std::string header(kStoredHeaderKept, '\0');
    std::int64_t got = file->ReadAt(0, header.data(), header.size());
    if (got < 0 || !file->Seek(0)) {
      area.problems.push_back(name + ": cannot be read");
      continue;
    }
    StoredMessageSink sink(robot);
    fido::ReadStoredMessage(*file, sink);
    NetmailMessage message;
    // A message that could not be read whole may be a request: it is
    // named, and read again by the next pass.
    if (!sink.declined()) {
      for (const std::string& problem : sink.problems) {
        area.problems.push_back(name + ": " + problem);
      }
    }
    if (!sink.Take(&message) || got != static_cast<std::int64_t>(header.size())) continue;
    message.label = name;
    message.file = platform::JoinPath(folder, name);
    message.header = std::move(header);
    area.messages.push_back(std::move(message));
  }
  return area;
}

// Reads the JAM messages for the robot: their headers decide before their
// texts are read.
class JamSink : public fido::MessageSink {
 public:
  explicit JamSink(const Addressee& robot) : robot_(robot) {}

  bool WantsMessage(const fido::MessageFacts& facts) override {
    if ((facts.attributes & fido::jam::header::kRead) != 0 ||
        !IsOneOfTheNames(facts.to_name, robot_.names)) {
      return false;
    }
    Kludges k;
    for (const std::string& line : facts.kludges) k.Take(line);
    FidoAddress to;
    if (!ParsePlainAddress(facts.destination, &to, /*allow_domain=*/true)) {
      if (!k.addresses.intl_destination) return false;
      to = k.addresses.Destination(0, 0, 0);
    }
    return to == robot_.address;
  }
  void BeginMessage(const fido::MessageFacts& facts) override {
    facts_ = facts;
    text_ = TextCollector();
    for (const std::string& line : facts.kludges) text_.kludges.Take(line);
  }
  void Line(const fido::TextLine& line) override { text_.Line(line.text); }
  void EndMessage() override {
    NetmailMessage message;
    message.label = "message " + std::to_string(facts_.number);
    message.header_offset = facts_.header_offset;
    message.from_name = facts_.from_name;
    message.to_name = facts_.to_name;
    message.subject = facts_.subject;
    const Kludges& k = text_.kludges;
    message.msgid = facts_.msgid.empty() ? k.msgid : facts_.msgid;
    message.to = robot_.address;
    FidoAddress from;
    if (ParsePlainAddress(facts_.origin, &from, /*allow_domain=*/true)) {
      message.from = from;
    } else if (k.addresses.intl_origin) {
      message.from = k.addresses.Origin(0, 0, 0);
    } else {
      Kludges with_msgid;
      with_msgid.msgid = message.msgid;
      message.from = with_msgid.MsgIdAddress();
    }
    message.robot_mail = k.robot_mail;
    message.lines = std::move(text_.lines);
    messages.push_back(std::move(message));
  }
  void Problem(std::string_view text) override { problems.emplace_back(text); }

  std::vector<NetmailMessage> messages;
  std::vector<std::string> problems;

 private:
  const Addressee& robot_;
  fido::MessageFacts facts_;
  TextCollector text_;
};

AreaRead ReadJamArea(platform::FileSystem& fs, std::string_view base, const Addressee& robot) {
  AreaRead area;
  std::string header_path = std::string(base) + ".jhr";
  std::string text_path = std::string(base) + ".jdt";
  std::unique_ptr<platform::File> headers = fs.OpenRead(header_path);
  std::unique_ptr<platform::File> texts = fs.OpenRead(text_path);
  if (headers == nullptr || texts == nullptr) {
    // A tosser makes the base with its first message.
    if (fs.FindEntry(header_path) == platform::EntryState::kFree &&
        fs.FindEntry(text_path) == platform::EntryState::kFree) {
      area.readable = true;
    } else {
      area.problems.push_back(std::string(base) + ": the JAM base cannot be read");
    }
    return area;
  }
  area.readable = true;
  JamSink sink(robot);
  fido::ReadJamBase(*headers, *texts, sink);
  std::string file = fs.Resolve(header_path);
  for (const std::string& problem : sink.problems) {
    area.problems.push_back(header_path + ": " + problem);
  }
  for (NetmailMessage& message : sink.messages) {
    message.file = file;
    message.header.assign(fido::jam::header::kSize, '\0');
    if (headers->ReadAt(message.header_offset, message.header.data(), message.header.size()) !=
        static_cast<std::int64_t>(message.header.size())) {
      area.problems.push_back(header_path + ": " + message.label + " cannot be read again");
      continue;
    }
    area.messages.push_back(std::move(message));
  }
  return area;
}

// Whether two headers of one message agree where a message is told from
// another; `fields` are the parts compared.
bool SameFields(std::string_view a, std::string_view b, std::initializer_list<fido::Field> fields) {
  for (const fido::Field& field : fields) {
    if (a.size() < field.offset + field.size || b.size() < field.offset + field.size ||
        a.substr(field.offset, field.size) != b.substr(field.offset, field.size)) {
      return false;
    }
  }
  return true;
}

MarkResult MarkStoredMessage(platform::FileSystem& fs, const NetmailMessage& message) {
  namespace stored = fido::stored;
  std::unique_ptr<platform::File> file = fs.OpenLocked(message.file, /*create=*/false);
  if (file == nullptr) return MarkResult::kFailed;
  std::string header(stored::kSize, '\0');
  if (file->ReadAt(0, header.data(), header.size()) != static_cast<std::int64_t>(header.size())) {
    return MarkResult::kFailed;
  }
  // All but the times read, which a reader may count meanwhile.
  if (!SameFields(header, message.header,
                  {{0, stored::kTimesRead.offset},
                   {stored::kDestNode.offset, kStoredHeaderKept - stored::kDestNode.offset}})) {
    return MarkResult::kChanged;
  }
  std::uint8_t* bytes = reinterpret_cast<std::uint8_t*>(header.data());
  std::uint16_t attributes = fido::Get16<stored::kAttribute>(bytes) | stored::kReceived;
  std::uint8_t word[2];
  fido::Put16(word, attributes);
  if (!file->WriteAt(stored::kAttribute.offset, word, sizeof word) || !file->Sync()) {
    return MarkResult::kFailed;
  }
  return file->Close() ? MarkResult::kMarked : MarkResult::kFailed;
}

MarkResult MarkJamMessage(platform::FileSystem& fs, const NetmailMessage& message) {
  namespace header = fido::jam::header;
  std::unique_ptr<platform::File> file = fs.OpenLocked(message.file, /*create=*/false);
  if (file == nullptr) return MarkResult::kFailed;
  std::string now(header::kSize, '\0');
  if (file->ReadAt(message.header_offset, now.data(), now.size()) !=
      static_cast<std::int64_t>(now.size())) {
    return MarkResult::kFailed;
  }
  // What tells one message from another; reply links, dates of reading
  // and the times read may change meanwhile.
  if (!SameFields(now, message.header,
                  {header::kSignature, header::kRevision, header::kSubfieldLength,
                   header::kMsgIdCrc, header::kDateWritten, header::kMessageNumber,
                   header::kTextOffset, header::kTextLength})) {
    return MarkResult::kChanged;
  }
  const std::uint8_t* bytes = reinterpret_cast<const std::uint8_t*>(now.data());
  std::uint32_t attributes = fido::Get32<header::kAttribute>(bytes);
  if ((attributes & header::kDeleted) != 0) return MarkResult::kChanged;
  std::uint8_t word[4];
  fido::Put32(word, attributes | header::kRead);
  if (!file->WriteAt(message.header_offset + header::kAttribute.offset, word, sizeof word) ||
      !file->Sync()) {
    return MarkResult::kFailed;
  }
  return file->Close() ? MarkResult::kMarked : MarkResult::kFailed;
}

}  // namespace

AreaRead ReadNetmailArea(platform::FileSystem& fs, NetmailFormat format, std::string_view path,
                         const Addressee& robot) {
  return format == NetmailFormat::kJam ? ReadJamArea(fs, path, robot)
                                       : ReadStoredArea(fs, path, robot);
}

MarkResult MarkReceived(platform::FileSystem& fs, NetmailFormat format,
                        const NetmailMessage& message) {
  return format == NetmailFormat::kJam ? MarkJamMessage(fs, message)
                                       : MarkStoredMessage(fs, message);
}

}  // namespace quorbel::robot
