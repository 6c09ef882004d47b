/*
 * Keeps the router's note as CRLF-ended text: a mark, three lines of place, then two lines per
 * step. Writing and reading must agree on that order, since fields are known by position alone.
 * Reading rejects a note that breaks the layout rather than salvaging part of it.
 */
#include "robot/route_journal.h"

#include <cstdint>
#include <memory>

namespace quorbel::robot {
namespace {

// The first line of every note, so that a stranger's file of that name is
// not read for one.
constexpr std::string_view kJournalMark = "quorbel-robot routing";

// A note holds some lines per queue line; more than this is none.
constexpr std::size_t kMaxJournalSize = 64 * 1024 * 1024;

std::string JournalPath(std::string_view robot_dir) {
  return std::string(robot_dir) + std::string(kJournalFileName);
}

}  // namespace

// No field may hold a CRLF itself, as it would shift every line after it. Two steps give 1 + 3 + 2
// * 2 = 8 lines.
bool WriteJournal(platform::FileSystem& fs, std::string_view robot_dir, const Journal& journal) {
  std::string text(kJournalMark);
  text += "\r\n" + journal.place.base + "\r\n" + journal.place.zone_folder + "\r\n" +
          journal.place.point_folder + "\r\n";
  for (const RoutingStep& step : journal.steps) {
    text += step.packet + "\r\n" + step.queue_line + "\r\n";
  }
  // The text is written and synced before the file gets its name, so a failure up to here leaves
  // nothing under the note's path.
  std::unique_ptr<platform::File> file = fs.CreateUnnamed(robot_dir);
  if (file == nullptr || !file->Write(text.data(), text.size()) || !file->Sync()) return false;
  std::string path = JournalPath(robot_dir);
  if (fs.Publish(*file, path) != platform::PublishResult::kDone) return false;
  if (!file->Close() || !fs.SyncDirectory(robot_dir)) {
    fs.Remove(path);
    return false;
  }
  return true;
}

JournalState ReadJournal(platform::FileSystem& fs, std::string_view robot_dir, Journal* journal) {
  platform::EntryKind kind = platform::EntryKind::kMissing;
  std::unique_ptr<platform::File> file = fs.OpenRegular(robot_dir, kJournalFileName, &kind);
  if (file == nullptr) {
    return kind == platform::EntryKind::kMissing ? JournalState::kNone : JournalState::kUnreadable;
  }
  std::string bytes;
  char buffer[16 * 1024];
  for (;;) {
    std::int64_t got = file->Read(buffer, sizeof buffer);
    if (got < 0) return JournalState::kUnreadable;
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
    if (bytes.size() > kMaxJournalSize) return JournalState::kUnreadable;
  }
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find("\r\n", at);
    // An empty field still counts as a line; only a tail without CRLF is refused.
    if (end == std::string::npos) return JournalState::kUnreadable;  // not written by a pass
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  // Four lines are a note without steps; five would be a packet lacking its queue line.
  if (lines.size() < 4 || lines.size() % 2 != 0 || lines[0] != kJournalMark) {
    return JournalState::kUnreadable;
  }
  // Filled apart, so the caller's journal changes only on kRead.
  Journal read;
  read.place.base = lines[1];
  read.place.zone_folder = lines[2];
  read.place.point_folder = lines[3];
  for (std::size_t i = 4; i + 1 < lines.size(); i += 2) {
    read.steps.push_back({lines[i], lines[i + 1]});
  }
  *journal = std::move(read);
  return JournalState::kRead;
}

// False can also mean that the note is removed but the directory sync failed.
bool RemoveJournal(platform::FileSystem& fs, std::string_view robot_dir) {
  return fs.Remove(JournalPath(robot_dir)) && fs.SyncDirectory(robot_dir);
}

}  // namespace quorbel::robot
