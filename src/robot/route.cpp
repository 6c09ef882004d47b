#include "robot/route.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fido/layout.h"
#include "fido/msgid_serial.h"
#include "fido/packet_header.h"
#include "fido/robot_tree.h"
#include "platform/path.h"
#include "robot/outbound.h"
#include "robot/outbound_node.h"
#include "robot/route_journal.h"
#include "robot/route_message.h"
#include "robot/route_queue_file.h"

namespace quorbel::robot {
namespace {

// Where a queue line stands while it is routed.
enum class Stage {
  kPending,   // still to route
  kProduced,  // its packet lies in the robot's folder, named by no flow file yet
  kListed,    // a flow file names its packet: only the line is left to take out
  kRouted,    // gone from queue.dat
  kWaiting,   // its node is busy
  kLeft,      // not reached: the pass was stopped, or routing could not go on
  kProblem,   // kept, for the reason given
};

struct Item {
  std::size_t index = 0;  // in QueueFile::lines()
  std::string text;       // as queue.dat holds it
  fido::QueueLine line;
  // Where its file lies now: HOLD, or for a packet moved there by an
  // earlier pass, the robot's folder.
  std::string source_dir;
  std::string source_name;
  bool in_routed = false;
  fido::FidoAddress destination;
  OutboundPlace place;
  Flavour flavour = Flavour::kNormal;
  std::string target;  // its packet in the robot's folder
  bool moved = false;  // this pass moved it there from HOLD
  Stage stage = Stage::kPending;
  std::string problem;
  // Its file in HOLD, which could not be removed once its packet was named
  // in a flow file: left for the operator when the line is routed.
  std::string left_in_hold;

  bool packet() const { return line.kind == fido::QueuedKind::kPacket; }
  std::string source() const { return source_dir + source_name; }
};

std::string WithSeparator(std::string path) {
  if (path.empty() || !platform::IsPathSeparator(path.back())) path += platform::PathSeparator();
  return path;
}

std::string WithoutSeparator(std::string path) {
  while (path.size() > 1 && platform::IsPathSeparator(path.back())) path.pop_back();
  return path;
}

// The folder that holds a folder (given with or without its separator).
std::string ParentOf(const std::string& folder) {
  std::string path = WithoutSeparator(folder);
  std::size_t last = path.find_last_of("/\\");
  return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

// Whether `text` is `line` with some of its characters written over with
// blanks: a take-out that a failed or torn write left half done.
bool IsPartlyTakenOut(std::string_view text, std::string_view line) {
  if (text.size() != line.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != line[i] && text[i] != ' ') return false;
  }
  return true;
}

class Router {
 public:
  Router(const RouteSettings& settings, const platform::Host& host)
      : settings_(settings),
        fs_(host.fs),
        clock_(host.clock),
        console_(host.console),
        queue_(host.fs),
        // A stop ends a wait for a packet's serial, as it ends the pass.
        serials_(host.clock, host.fs, host.console) {}

  RouteResult Run();

 private:
  void Prepare(Item& item);
  bool Recover(const Journal& journal);
  // False when routing cannot go on with the next node this pass.
  bool RouteNode(const std::vector<Item*>& items);
  // Names the produced packets in the node's flow files and takes the
  // lines out of queue.dat; true when the note must stay for the next
  // pass to finish.
  bool Commit(const OutboundPlace& place, const std::vector<Item*>& items);
  // Lets go of the node after a failure that keeps the note for the next
  // pass: lowers its busy flag where that cannot get a packet sent twice.
  void LetGo(const OutboundPlace& place, const std::vector<Item*>& items);
  // Lowers the node's flag and removes the note once the node is done;
  // false, with the problem told, when either fails.
  bool Finish(const OutboundPlace& place);
  bool DropJournal();
  // Removes a file of HOLD whose packet a flow file names.
  void RemoveFromHold(Item& item);
  bool ChooseTarget(Item& item);
  bool NewPacketName(std::string* path);
  void Produce(Item& item);
  bool Undo(Item& item);
  // Makes the folder where it is missing, durably; *why, when given, says
  // why it cannot be made where the system says.
  bool EnsureFolder(const std::string& folder, std::string* why = nullptr);
  const std::string& PasswordFor(const fido::FidoAddress& address) const;

  void Fail(Item& item, std::string why) {
    item.stage = Stage::kProblem;
    item.problem = std::move(why);
  }
  RouteResult Result() const;

  const RouteSettings& settings_;
  platform::FileSystem& fs_;
  platform::Clock& clock_;
  platform::Console& console_;
  QueueFile queue_;
  fido::SerialSource serials_;
  std::string robot_dir_, hold_dir_, routed_dir_, outbound_, owner_;
  bool outbound_there_ = false;
  bool routed_folder_ready_ = false;
  bool stopped_ = false;
  // The node of an earlier pass's note is the mailer's: every line waits
  // for it.
  bool note_node_busy_ = false;
  std::vector<Item> items_;
  std::set<std::string> chosen_;              // packet names taken in this pass
  std::string last_dir_, last_dir_resolved_;  // the folder of the last line, looked up
  std::vector<std::string> pass_problems_;    // of the whole pass, not of one line
};

RouteResult Router::Run() {
  robot_dir_ = WithSeparator(fs_.Resolve(fs_.AbsolutePath(settings_.robot_dir)));
  hold_dir_ = WithSeparator(fs_.Resolve(fido::TreeFolder(robot_dir_, fido::kHoldFolder)));
  routed_dir_ = WithSeparator(fs_.Resolve(fido::TreeFolder(robot_dir_, kRoutedFolder)));
  outbound_ = settings_.outbound.empty()
                  ? std::string()
                  : WithoutSeparator(fs_.Resolve(fs_.AbsolutePath(settings_.outbound)));
  outbound_there_ = !outbound_.empty() &&
                    fs_.FindEntry(outbound_) == platform::EntryState::kTaken &&
                    !fs_.IsFile(outbound_);
  owner_ = BusyFlagOwner(robot_dir_);

  std::string queue_path = robot_dir_ + std::string(fido::kQueueFileName);
  if (!fs_.IsFile(queue_path)) return RouteResult();  // nothing was ever queued
  std::string why;
  if (!queue_.Open(queue_path, &why)) {
    RouteResult result;
    result.problems.push_back(
        platform::WithReason(queue_path + ": cannot be opened or read under its lock", why));
    return result;
  }
  const std::vector<QueueFile::Line>& lines = queue_.lines();
  items_.resize(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    items_[i].index = i;
    items_[i].text = lines[i].text;
    Prepare(items_[i]);
  }

  bool go_on = true;
  Journal journal;
  switch (ReadJournal(fs_, robot_dir_, &journal)) {
    case JournalState::kNone:
      break;
    case JournalState::kRead:
      go_on = Recover(journal);
      break;
    case JournalState::kUnreadable:
      pass_problems_.push_back(robot_dir_ + std::string(kJournalFileName) +
                               ": the note of an earlier pass cannot be read, so no line is "
                               "routed until it can be (or is removed by hand)");
      go_on = false;
      break;
  }

  // Node by node, in the order of their first lines.
  std::vector<std::string> order;
  std::map<std::string, std::vector<Item*>> nodes;
  for (Item& item : items_) {
    if (item.stage != Stage::kPending) continue;
    std::vector<Item*>& group = nodes[item.place.base];
    if (group.empty()) order.push_back(item.place.base);
    group.push_back(&item);
  }
  for (const std::string& base : order) {
    // A stop signal ends the pass between two nodes: what is left waits.
    if (go_on && console_.StopRequested()) {
      go_on = false;
      stopped_ = true;
    }
    if (go_on) go_on = RouteNode(nodes[base]);
    if (!go_on) {
      for (Item* item : nodes[base]) {
        if (item->stage == Stage::kPending) {
          item->stage = note_node_busy_ ? Stage::kWaiting : Stage::kLeft;
        }
      }
    }
  }
  if (!queue_.Close()) pass_problems_.push_back(queue_path + ": its close reported an error");
  return Result();
}

void Router::Prepare(Item& item) {
  if (!fido::ParseQueueLine(item.text, &item.line)) {
    Fail(item, "is no queue line (a tag, '$' or '#', and a path)");
    return;
  }
  item.flavour = FlavourOfTag(item.line.tag, settings_.flavour);
  const std::string& path = item.line.path;
  std::size_t last = path.find_last_of("/\\");
  std::string dir = last == std::string::npos ? std::string() : path.substr(0, last + 1);
  std::string name = last == std::string::npos ? path : path.substr(last + 1);
  if (name.empty() || name == "." || name == "..") {
    Fail(item, "names no file");
    return;
  }
  // Only what a plug-in wrote into HOLD is moved and sent: a line that
  // names another file would send it away, and the mailer delete it.
  if (dir != last_dir_) {
    last_dir_ = dir;
    last_dir_resolved_ = WithSeparator(fs_.Resolve(dir));
  }
  if (dir.empty() || last_dir_resolved_ != hold_dir_) {
    Fail(item, "names a file outside " + hold_dir_ + ", and only that folder is routed");
    return;
  }
  item.source_dir = dir;
  item.source_name = name;

  platform::EntryKind kind = platform::EntryKind::kMissing;
  std::unique_ptr<platform::File> file = fs_.OpenRegular(dir, name, &kind);
  if (file == nullptr && kind == platform::EntryKind::kMissing && item.packet()) {
    // Moved into the robot's folder by a pass that stopped before it took
    // the line out.
    platform::EntryKind routed_kind = platform::EntryKind::kMissing;
    file = fs_.OpenRegular(routed_dir_, name, &routed_kind);
    if (file != nullptr) {
      item.in_routed = true;
      item.source_dir = routed_dir_;
    }
  }
  if (file == nullptr) {
    Fail(item, kind == platform::EntryKind::kMissing
                   ? "its file is missing"
                   : "its file is not a regular file (a link, a folder, a device?)");
    return;
  }
  std::string why;
  bool read = item.packet()
                  ? ReadPacketDestination(*file, settings_.own.zone, &item.destination, &why)
                  : ReadStoredDestination(*file, settings_.own.zone, &item.destination, &why);
  if (!read) {
    Fail(item, "its file " + why);
    return;
  }
  if (outbound_.empty()) {
    Fail(item, "no outbound is set");
    return;
  }
  if (!PlaceInOutbound(outbound_, settings_.own.zone, item.destination, &item.place)) {
    Fail(item, "its destination " + fido::AddressText(item.destination, true) +
                   " is in a zone that no outbound folder can name (1 to 4095)");
    return;
  }
}

bool Router::Recover(const Journal& journal) {
  const OutboundPlace& place = journal.place;
  const std::string flag = place.base + std::string(kBusyExtension);
  // The lines of the note may be half routed: none is routed until the
  // node can be looked at.
  const std::string held_back = ", so no line is routed until the note of an earlier pass is done";
  // Without this robot's flag, the mailer may have sent what a flow file
  // named since the pass that wrote the note let go of the node.
  bool mailer_may_have_sent = false;
  switch (LookAtBusyFlag(fs_, place, owner_)) {
    case BusyState::kOurs:
      break;
    case BusyState::kFree: {
      // Lowered after a failure, or never raised: the flag is raised
      // again, so that the steps are looked at as the mailer leaves the
      // node alone.
      mailer_may_have_sent = true;
      RaiseResult raised = RaiseResult::kError;
      if (EnsureFolder(place.zone_folder) &&
          (place.point_folder.empty() || EnsureFolder(place.point_folder))) {
        raised = RaiseBusyFlag(fs_, place, owner_);
      }
      if (raised == RaiseResult::kRaised) break;
      note_node_busy_ = raised == RaiseResult::kBusy;
      if (raised != RaiseResult::kBusy) {
        pass_problems_.push_back(flag + ": this robot's busy flag cannot be made" + held_back);
      }
      return false;
    }
    case BusyState::kMailer:
      note_node_busy_ = true;
      return false;
    case BusyState::kError:
      pass_problems_.push_back(flag + ": the busy flag cannot be looked at" + held_back);
      return false;
  }
  std::vector<Item*> recovered;
  for (const RoutingStep& step : journal.steps) {
    Item* item = nullptr;
    for (Item& candidate : items_) {
      // A line whose file was missing may well be one whose packet the
      // stopped pass made, and a line that reads as none one that it was
      // taking out.
      bool open = candidate.stage == Stage::kPending || candidate.stage == Stage::kProblem;
      if (open && IsPartlyTakenOut(candidate.text, step.queue_line)) {
        item = &candidate;
        break;
      }
    }
    if (item == nullptr) continue;  // taken out already
    if (item->text != step.queue_line) {
      Item whole;
      whole.index = item->index;
      whole.text = step.queue_line;
      Prepare(whole);
      whole.text = item->text;
      *item = std::move(whole);
      if (item->line.path.empty()) continue;  // no line this router ever wrote
    }
    if (FlowFilesName(fs_, place, step.packet)) {
      item->stage = Stage::kListed;
    } else if (fs_.IsFile(step.packet)) {
      item->stage = Stage::kProduced;
    } else if (mailer_may_have_sent &&
               fs_.FindEntry(item->line.path) == platform::EntryState::kFree) {
      // Its packet gone, and its file gone from HOLD, which only a named
      // packet leaves: sent by the mailer, which deleted it.
      item->stage = Stage::kListed;
    } else {
      continue;  // its packet was never made: routed afresh below
    }
    item->problem.clear();
    item->target = step.packet;
    item->place = place;
    if (item->packet() && !item->in_routed) {
      // A move that a crash cut between its two names leaves the packet
      // under both.
      RemoveFromHold(*item);
      item->moved = true;
    }
    recovered.push_back(item);
  }
  if (Commit(place, recovered)) {
    LetGo(place, recovered);
    return false;
  }
  return Finish(place);
}

bool Router::RouteNode(const std::vector<Item*>& items) {
  const OutboundPlace& place = items.front()->place;
  auto fail_all = [&](const std::string& why) {
    for (Item* item : items) {
      if (item->stage == Stage::kPending) Fail(*item, why);
    }
  };
  std::string flag = place.base + std::string(kBusyExtension);
  switch (LookAtBusyFlag(fs_, place, owner_)) {
    case BusyState::kFree:
      break;
    case BusyState::kMailer:
      for (Item* item : items) item->stage = Stage::kWaiting;
      return true;
    case BusyState::kError:
      fail_all("its node's busy flag " + flag + " cannot be looked at");
      return true;
    case BusyState::kOurs:
      // A flag of this robot without its note: the pass that raised it
      // has ended (this one holds the queue's lock).
      if (!LowerBusyFlag(fs_, place)) {
        fail_all("this robot's old busy flag " + flag + " cannot be removed");
        return true;
      }
      break;
  }
  if (!outbound_there_) {
    fail_all("the outbound " + outbound_ + " does not exist");
    return true;
  }
  std::string why;
  if (!EnsureFolder(place.zone_folder, &why) ||
      (!place.point_folder.empty() && !EnsureFolder(place.point_folder, &why))) {
    fail_all(
        platform::WithReason("the outbound folder " + place.folder() + " cannot be made", why));
    return true;
  }
  if (!routed_folder_ready_) {
    if (!EnsureFolder(routed_dir_, &why)) {
      fail_all(platform::WithReason("the robot's folder " + routed_dir_ + " cannot be made", why));
      return true;
    }
    routed_folder_ready_ = true;
  }

  Journal journal;
  journal.place = place;
  std::vector<Item*> routing;
  for (Item* item : items) {
    if (item->in_routed && FlowFilesName(fs_, place, item->source())) {
      // Moved and named by a pass that stopped before it took the line
      // out: only that is left to do.
      item->target = item->source();
      item->stage = Stage::kListed;
      chosen_.insert(item->target);
    } else if (!ChooseTarget(*item)) {
      continue;
    }
    journal.steps.push_back({item->target, item->text});
    routing.push_back(item);
  }
  if (routing.empty()) return true;
  if (!WriteJournal(fs_, robot_dir_, journal)) {
    fail_all("the note " + robot_dir_ + std::string(kJournalFileName) + " cannot be written");
    return true;
  }
  switch (RaiseBusyFlag(fs_, place, owner_)) {
    case RaiseResult::kRaised:
      break;
    case RaiseResult::kBusy:
      // The mailer took the node since it was looked at.
      for (Item* item : routing) item->stage = Stage::kWaiting;
      return DropJournal();
    case RaiseResult::kStuck:
      pass_problems_.push_back(flag +
                               ": this robot's busy flag could be neither made durable nor "
                               "removed again; the next pass removes it");
      [[fallthrough]];
    case RaiseResult::kError:
      for (Item* item : routing) Fail(*item, "its node's busy flag " + flag + " cannot be made");
      return DropJournal();
  }

  for (Item* item : routing) {
    if (item->stage == Stage::kPending) Produce(*item);
  }
  bool moved = false;
  for (Item* item : routing) moved = moved || item->moved;
  bool durable = fs_.SyncDirectory(routed_dir_) && (!moved || fs_.SyncDirectory(hold_dir_));
  bool keep = false;
  if (!durable) {
    for (Item* item : routing) {
      if (item->stage != Stage::kProduced) continue;
      if (!Undo(*item)) keep = true;
      Fail(*item, "its packet cannot be made durable in " + routed_dir_);
    }
  } else {
    keep = Commit(place, routing);
  }
  if (keep) {
    LetGo(place, routing);
    return false;
  }
  return Finish(place);
}

void Router::LetGo(const OutboundPlace& place, const std::vector<Item*>& items) {
  // A packet that the mailer sends meanwhile is gone with its file in
  // HOLD, which tells the next pass that it was routed. A named packet
  // whose file still lies in HOLD would be taken for one never made, and
  // sent again: for it the flag stays.
  std::string flag = place.base + std::string(kBusyExtension);
  bool unsure = std::any_of(items.begin(), items.end(), [&](const Item* item) {
    return !item->target.empty() && fs_.FindEntry(item->line.path) != platform::EntryState::kFree &&
           FlowFilesName(fs_, place, item->target);
  });
  if (unsure) {
    pass_problems_.push_back(flag +
                             ": this robot's busy flag stays, so that the mailer sends nothing "
                             "to the node before the next pass finishes routing to it");
  } else if (!LowerBusyFlag(fs_, place)) {
    pass_problems_.push_back(flag + ": this robot's busy flag cannot be removed");
  }
}

bool Router::Finish(const OutboundPlace& place) {
  if (!LowerBusyFlag(fs_, place)) {
    pass_problems_.push_back(place.base + std::string(kBusyExtension) +
                             ": this robot's busy flag cannot be removed");
    return false;
  }
  return DropJournal();
}

bool Router::DropJournal() {
  if (RemoveJournal(fs_, robot_dir_)) return true;
  pass_problems_.push_back(robot_dir_ + std::string(kJournalFileName) + ": cannot be removed");
  return false;
}

void Router::RemoveFromHold(Item& item) {
  if (!fs_.IsFile(item.source())) return;
  if (!fs_.Remove(item.source())) {
    item.left_in_hold = item.source();
  } else {
    fs_.SyncDirectory(item.source_dir);
  }
}

bool Router::Commit(const OutboundPlace& place, const std::vector<Item*>& items) {
  bool keep = false;
  // The flow lines, one write for each flavour.
  for (Flavour flavour : kFlavours) {
    std::vector<Item*> listing;
    std::vector<std::string> packets;
    for (Item* item : items) {
      if (item->stage != Stage::kProduced || item->flavour != flavour) continue;
      listing.push_back(item);
      packets.push_back(item->target);
    }
    if (listing.empty()) continue;
    if (AppendFlowLines(fs_, place, flavour, packets)) {
      for (Item* item : listing) item->stage = Stage::kListed;
      continue;
    }
    for (Item* item : listing) {
      if (Undo(*item)) {
        Fail(*item, "the flow file " + place.base + FlowExtension(flavour) + " cannot be written");
      } else {
        keep = true;
        Fail(*item, "the flow file " + place.base + FlowExtension(flavour) +
                        " cannot be written, and its packet waits in " + routed_dir_ +
                        " for the next pass");
      }
    }
  }

  // A stored message leaves HOLD once its packet is named, before its line
  // is taken out: whatever stops the pass between, it is never sent twice.
  bool removed = false;
  for (Item* item : items) {
    if (item->stage != Stage::kListed || item->packet()) continue;
    if (!fs_.IsFile(item->source())) continue;
    if (fs_.Remove(item->source())) {
      removed = true;
    } else {
      item->left_in_hold = item->source();
    }
  }
  if (removed && !fs_.SyncDirectory(hold_dir_)) {
    // Should the removal be lost, the note of this pass still tells that
    // the message is routed.
    keep = true;
  }

  std::vector<std::size_t> indexes;
  std::vector<Item*> listed;
  for (Item* item : items) {
    if (item->stage != Stage::kListed) continue;
    indexes.push_back(item->index);
    listed.push_back(item);
  }
  if (listed.empty()) return keep;
  if (!keep && queue_.TakeOut(indexes)) {
    for (Item* item : listed) item->stage = Stage::kRouted;
    return false;
  }
  for (Item* item : listed) {
    Fail(*item,
         "its packet is in the outbound, but its line could not be taken out of "
         "queue.dat: the next pass takes it out");
  }
  return true;
}

bool Router::ChooseTarget(Item& item) {
  if (item.packet() && item.in_routed) {
    item.target = item.source();
  } else if (item.packet()) {
    // A plug-in's packet keeps its name where it can.
    std::string candidate = routed_dir_ + item.source_name;
    if (chosen_.count(candidate) == 0 && fs_.FindEntry(candidate) == platform::EntryState::kFree) {
      item.target = candidate;
    } else if (!NewPacketName(&item.target)) {
      Fail(item, "no free name for its packet in " + routed_dir_);
      return false;
    }
  } else if (!NewPacketName(&item.target)) {
    Fail(item, "no free name for its packet in " + routed_dir_);
    return false;
  }
  chosen_.insert(item.target);
  return true;
}

bool Router::NewPacketName(std::string* path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::uint32_t serial = 0;
    bool have = attempt == 0 ? serials_.Next(hold_dir_, &serial)
                             : serials_.NextAfterNewReading(hold_dir_, &serial);
    if (!have) return false;
    std::string candidate = routed_dir_ + fido::SerialText(serial).str() + ".pkt";
    if (chosen_.count(candidate) != 0 || fs_.FindEntry(candidate) != platform::EntryState::kFree) {
      continue;
    }
    serials_.Written(serial);
    *path = candidate;
    return true;
  }
  return false;
}

const std::string& Router::PasswordFor(const fido::FidoAddress& address) const {
  static const std::string kNone;
  for (const LinkPassword& link : settings_.passwords) {
    if (link.address == address) return link.password;
  }
  return kNone;
}

void Router::Produce(Item& item) {
  const std::string& password = PasswordFor(item.destination);
  if (item.packet()) {
    if (!password.empty()) {
      // The link's own password in place of the plug-in's, as the packet
      // writer pads it.
      std::uint8_t header[fido::packet::kSize] = {};
      fido::PutPacketPassword(header, password);
      std::unique_ptr<platform::File> file = fs_.OpenLocked(item.source(), /*create=*/false);
      bool patched =
          file != nullptr &&
          file->WriteAt(fido::packet::kPassword.offset, header + fido::packet::kPassword.offset,
                        fido::packet::kPassword.size) &&
          file->Sync();
      if (file == nullptr || !file->Close() || !patched) {
        Fail(item, "the link's password cannot be written into its packet");
        return;
      }
    }
    if (item.in_routed) {
      item.stage = Stage::kProduced;
      return;
    }
    switch (fs_.Rename(item.source(), item.target)) {
      case platform::PublishResult::kDone:
        item.moved = true;
        item.stage = Stage::kProduced;
        return;
      case platform::PublishResult::kTaken:
        Fail(item, item.target + " is taken");
        return;
      case platform::PublishResult::kError:
        Fail(item, "its packet cannot be moved to " + item.target);
        return;
    }
    return;
  }

  platform::EntryKind kind;
  std::unique_ptr<platform::File> stored =
      fs_.OpenRegular(item.source_dir, item.source_name, &kind);
  if (stored == nullptr) {
    Fail(item, "its file cannot be opened");
    return;
  }
  std::unique_ptr<platform::File> packet = fs_.CreateUnnamed(routed_dir_);
  if (packet == nullptr) {
    Fail(item, "no packet can be made in " + routed_dir_);
    return;
  }
  PacketEnvelope envelope{settings_.own, item.destination, password, clock_.Now()};
  std::string why;
  if (!PackStoredMessage(*stored, envelope, *packet, &why)) {
    Fail(item, "its file " + why);
    return;
  }
  if (!packet->Sync()) {
    Fail(item, "its packet cannot be written in " + routed_dir_);
    return;
  }
  switch (fs_.Publish(*packet, item.target)) {
    case platform::PublishResult::kDone:
      break;
    case platform::PublishResult::kTaken:
      Fail(item, item.target + " is taken");
      return;
    case platform::PublishResult::kError:
      Fail(item, "its packet cannot be named " + item.target);
      return;
  }
  if (!packet->Close()) {
    fs_.Remove(item.target);
    Fail(item, "its packet cannot be written in " + routed_dir_);
    return;
  }
  item.stage = Stage::kProduced;
}

bool Router::Undo(Item& item) {
  if (item.packet()) {
    if (!item.moved) return true;
    if (fs_.Rename(item.target, item.source()) != platform::PublishResult::kDone) return false;
    item.moved = false;
    return fs_.SyncDirectory(item.source_dir) && fs_.SyncDirectory(routed_dir_);
  }
  return fs_.Remove(item.target) && fs_.SyncDirectory(routed_dir_);
}

bool Router::EnsureFolder(const std::string& folder, std::string* why) {
  if (fs_.FindEntry(WithoutSeparator(folder)) == platform::EntryState::kTaken) return true;
  return fs_.MakeDirectory(folder, why) && fs_.SyncDirectory(ParentOf(folder));
}

RouteResult Router::Result() const {
  RouteResult result;
  for (const Item& item : items_) {
    switch (item.stage) {
      case Stage::kRouted:
        result.routed.push_back(item.line);
        // A file of a line not yet routed is removed by the pass that
        // routes it.
        if (!item.left_in_hold.empty()) result.left_in_hold.push_back(item.left_in_hold);
        break;
      case Stage::kWaiting:
        result.waiting.push_back(item.line);
        break;
      case Stage::kPending:
      case Stage::kLeft:
        result.left.push_back(item.line);
        break;
      case Stage::kProduced:
      case Stage::kListed:
        result.problems.push_back(item.text + ": half routed; the next pass finishes it");
        break;
      case Stage::kProblem:
        result.problems.push_back(item.text + ": " + item.problem);
        break;
    }
  }
  for (const std::string& problem : pass_problems_) result.problems.push_back(problem);
  result.stopped = stopped_;
  return result;
}

}  // namespace

RouteResult RouteQueue(const RouteSettings& settings, const platform::Host& host) {
  return Router(settings, host).Run();
}

}  // namespace quorbel::robot
