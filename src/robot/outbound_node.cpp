#include "robot/outbound_node.h"

#include <cstdint>
#include <memory>

#include "platform/path.h"

namespace quorbel::robot {
namespace {

// More than any flag or flow file of a node holds; what lies beyond is
// not read.
constexpr std::size_t kMaxRead = 4 * 1024 * 1024;

// The last part of a path.
std::string_view NameOf(std::string_view path) {
  std::size_t last = path.find_last_of("/\\");
  return last == std::string_view::npos ? path : path.substr(last + 1);
}

// The regular file `name` of `folder`, whole (up to kMaxRead); false when
// there is none or it cannot be read. *kind tells what stood there.
bool ReadSmallFile(platform::FileSystem& fs, const std::string& folder, std::string_view name,
                   std::string* bytes, platform::EntryKind* kind) {
  std::unique_ptr<platform::File> file = fs.OpenRegular(folder, name, kind);
  if (file == nullptr) return false;
  bytes->clear();
  char buffer[16 * 1024];
  while (bytes->size() < kMaxRead) {
    std::int64_t got = file->Read(buffer, sizeof buffer);
    if (got < 0) return false;
    if (got == 0) break;
    bytes->append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

// The lines of a text, split at CR, LF or CR LF.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find_first_of("\r\n");
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string BusyFlagPath(const OutboundPlace& place) {
  return place.base + std::string(kBusyExtension);
}

}  // namespace

std::string BusyFlagOwner(std::string_view robot_dir) {
  return "quorbel-robot " + std::string(robot_dir);
}

BusyState LookAtBusyFlag(platform::FileSystem& fs, const OutboundPlace& place,
                         std::string_view owner) {
  std::string path = BusyFlagPath(place);
  switch (fs.FindEntry(path)) {
    case platform::EntryState::kFree:
      return BusyState::kFree;
    case platform::EntryState::kError:
      return BusyState::kError;
    case platform::EntryState::kTaken:
      break;
  }
  std::string bytes;
  platform::EntryKind kind = platform::EntryKind::kMissing;
  if (!ReadSmallFile(fs, place.folder(), NameOf(path), &bytes, &kind)) {
    // Gone since it was seen: the mailer has let go of the node. Anything
    // else in its place is no flag of this robot.
    if (kind == platform::EntryKind::kMissing) return BusyState::kFree;
    return kind == platform::EntryKind::kRegular ? BusyState::kError : BusyState::kMailer;
  }
  std::vector<std::string_view> lines = SplitLines(bytes);
  return !lines.empty() && lines[0] == owner ? BusyState::kOurs : BusyState::kMailer;
}

RaiseResult RaiseBusyFlag(platform::FileSystem& fs, const OutboundPlace& place,
                          std::string_view owner) {
  std::string text(owner);
  text += "\r\n";
  // Named only once its text is in it: a flag of this robot is never
  // seen empty, and so never taken for the mailer's.
  std::unique_ptr<platform::File> file = fs.CreateUnnamed(place.folder());
  if (file == nullptr || !file->Write(text.data(), text.size()) || !file->Sync()) {
    return RaiseResult::kError;
  }
  std::string path = BusyFlagPath(place);
  switch (fs.Publish(*file, path)) {
    case platform::PublishResult::kDone:
      break;
    case platform::PublishResult::kTaken:
      return RaiseResult::kBusy;
    case platform::PublishResult::kError:
      return RaiseResult::kError;
  }
  if (file->Close() && fs.SyncDirectory(place.folder())) return RaiseResult::kRaised;
  if (!fs.Remove(path)) return RaiseResult::kStuck;
  // Should the removal be lost, a later pass knows the flag for its own.
  fs.SyncDirectory(place.folder());
  return RaiseResult::kError;
}

bool LowerBusyFlag(platform::FileSystem& fs, const OutboundPlace& place) {
  return fs.Remove(BusyFlagPath(place)) && fs.SyncDirectory(place.folder());
}

bool AppendFlowLines(platform::FileSystem& fs, const OutboundPlace& place, Flavour flavour,
                     const std::vector<std::string>& packets) {
  std::unique_ptr<platform::File> file =
      fs.OpenLocked(place.base + FlowExtension(flavour), /*create=*/true);
  if (file == nullptr) return false;
  std::uint64_t size = 0;
  if (!file->Size(&size)) return false;
  std::string text;
  if (size > 0) {
    char last = 0;
    if (file->ReadAt(size - 1, &last, 1) != 1) return false;
    if (last != '\n' && last != '\r') text = "\r\n";
  }
  for (const std::string& packet : packets) text += "^" + packet + "\r\n";
  if (!file->WriteAt(size, text.data(), text.size()) || !file->Sync() ||
      !fs.SyncDirectory(place.folder())) {
    // Lines that might not last are taken back, so that the caller can
    // take its packets back too: none is named by a line it does not know
    // of.
    if (file->Truncate(size)) file->Sync();
    return false;
  }
  // Synced: a close that reports an error cannot lose the lines any more.
  file->Close();
  return true;
}

bool FlowFilesName(platform::FileSystem& fs, const OutboundPlace& place, std::string_view packet) {
  std::string base(NameOf(place.base));
  for (Flavour flavour : kFlavours) {
    std::string bytes;
    if (!ReadSmallFile(fs, place.folder(), base + FlowExtension(flavour), &bytes, nullptr)) {
      continue;
    }
    for (std::string_view line : SplitLines(bytes)) {
      if (!line.empty() &&
          std::string_view("^#~-!@").find(line.front()) != std::string_view::npos) {
        line.remove_prefix(1);
      }
      while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
      if (line == packet) return true;
    }
  }
  return false;
}

}  // namespace quorbel::robot
