#include "robot/run_mail.h"

#include <memory>
#include <set>

#include "fido/queue_line.h"
#include "platform/path.h"
#include "robot/route_queue_file.h"

namespace quorbel::robot {
namespace {

std::string WithSeparator(std::string path) {
  if (path.empty() || !platform::IsPathSeparator(path.back())) path += platform::PathSeparator();
  return path;
}

// The indexes of the lines of `after` that a run added to `before`: those
// behind the lines that were there, or where the run cut the file at a
// Ctrl-Z first, those that were not there at all (of two alike, the later).
std::vector<std::size_t> AddedIndexes(const std::vector<std::string>& before,
                                      const std::vector<QueueFile::Line>& after) {
  std::vector<std::size_t> added;
  bool appended = after.size() >= before.size();
  for (std::size_t i = 0; appended && i < before.size(); ++i) appended = after[i].text == before[i];
  if (appended) {
    for (std::size_t i = before.size(); i < after.size(); ++i) added.push_back(i);
    return added;
  }
  std::multiset<std::string> old(before.begin(), before.end());
  for (std::size_t i = 0; i < after.size(); ++i) {
    auto found = old.find(after[i].text);
    if (found != old.end()) {
      old.erase(found);
    } else {
      added.push_back(i);
    }
  }
  return added;
}

// A file of HOLD that a queue line names.
struct HeldFile {
  std::string path;  // as the line names it
  std::uint64_t bytes = 0;
  bool in_hold = false;  // a regular file of HOLD
};

HeldFile LookAt(platform::FileSystem& fs, const std::string& resolved_hold, std::string_view text) {
  HeldFile held;
  fido::QueueLine line;
  if (!fido::ParseQueueLine(text, &line)) return held;
  held.path = line.path;
  std::size_t last = line.path.find_last_of("/\\");
  if (last == std::string::npos) return held;
  std::string dir = line.path.substr(0, last + 1);
  std::string name = line.path.substr(last + 1);
  if (name.empty() || name == "." || name == ".." ||
      WithSeparator(fs.Resolve(dir)) != resolved_hold) {
    return held;
  }
  // Never a link, a FIFO or a device: opening one could wait for ever.
  platform::EntryKind kind = platform::EntryKind::kMissing;
  std::unique_ptr<platform::File> file = fs.OpenRegular(dir, name, &kind);
  if (file == nullptr || !file->Size(&held.bytes)) return held;
  held.in_hold = true;
  return held;
}

}  // namespace

bool ReadQueueTexts(platform::FileSystem& fs, std::string_view queue,
                    std::vector<std::string>* lines, std::string* why) {
  QueueFile file(fs);
  if (!file.Open(queue, why)) return false;
  lines->clear();
  for (const QueueFile::Line& line : file.lines()) lines->push_back(line.text);
  file.Close();
  return true;
}

RunMail TakeStockOfRun(platform::FileSystem& fs, std::string_view queue, std::string_view hold_dir,
                       const std::vector<std::string>& before,
                       const std::function<bool(std::uint64_t)>& fits) {
  RunMail mail;
  QueueFile file(fs);
  if (!file.Open(queue, &mail.why)) return mail;
  mail.known = true;
  const std::string resolved_hold = WithSeparator(fs.Resolve(hold_dir));
  std::vector<std::size_t> added = AddedIndexes(before, file.lines());
  std::vector<HeldFile> files;
  for (std::size_t i : added) {
    files.push_back(LookAt(fs, resolved_hold, file.lines()[i].text));
    mail.bytes += files.back().bytes;
    if (files.back().bytes > mail.largest) mail.largest = files.back().bytes;
  }
  mail.messages = added.size();
  if (added.empty() || fits(mail.bytes)) {
    file.Close();
    return mail;
  }
  if (!file.TakeOut(added)) {
    // Some of the lines may still be whole, or be there again after a
    // power cut: their files stay for them.
    mail.hold_failed = true;
    file.Close();
    return mail;
  }
  mail.held_back = true;
  file.Close();
  bool removed = false;
  for (const HeldFile& held : files) {
    if (!held.in_hold) continue;
    if (fs.Remove(held.path)) {
      removed = true;
    } else {
      mail.left_in_hold.push_back(held.path);
    }
  }
  // Should the removals be lost, the files lie in HOLD named by no line,
  // and nothing sends them.
  if (removed) fs.SyncDirectory(resolved_hold);
  return mail;
}

}  // namespace quorbel::robot
