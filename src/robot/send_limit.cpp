/*
 * Keeps one day's tally of bytes per requester in memory and on disk. Load fills the map from a
 * record of the same day, Add raises a sum and marks the tally changed, and Save writes the whole
 * map out again under the day text that Load was given, so Load has to come first. The map's keys
 * are address texts formed the same way everywhere, which lets a sum read from disk and one added
 * later meet.
 */
#include "robot/send_limit.h"

#include <cstdio>
#include <memory>

#include "platform/path.h"
#include "robot/plain_address.h"
#include "text/numbers.h"
#include "text/text_file.h"

namespace quorbel::robot {

std::string DayText(const platform::ClockStamp& stamp) {
  char text[16];
  // The remainders bound the widths: four digits, two and two with two hyphens make ten
  // characters, within the 16 bytes. A year 12026 would print as 2026.
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", static_cast<unsigned>(stamp.year % 10000),
                static_cast<unsigned>(stamp.month % 100), static_cast<unsigned>(stamp.day % 100));
  return text;
}

void SendLimit::Load(platform::FileSystem& fs, std::string_view path, std::string_view today) {
  today_ = std::string(today);
  sent_.clear();
  changed_ = false;
  std::unique_ptr<platform::File> file = fs.OpenRead(path);
  if (file == nullptr) return;
  text::LineReader reader(file.get());
  std::string_view line;
  // The map is already empty here, so a record of another day leaves every requester at 0.
  if (!reader.ReadLine(&line) || line != today_) return;
  while (reader.ReadLine(&line)) {
    std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) continue;
    fido::FidoAddress address;
    std::uint64_t bytes = 0;
    if (!ParsePlainAddress(line.substr(0, blank), &address) ||
        !text::ParseWholeNumber(line.substr(blank + 1), 10, &bytes)) {
      continue;
    }
    // Two lines for one address are summed: 100 and 50 give 150.
    sent_[fido::AddressText(address, true)] += bytes;
  }
}

std::uint64_t SendLimit::SentToday(const fido::FidoAddress& requester) const {
  auto found = sent_.find(fido::AddressText(requester, true));
  return found == sent_.end() ? 0 : found->second;
}

void SendLimit::Add(const fido::FidoAddress& requester, std::uint64_t bytes) {
  if (bytes == 0) return;
  sent_[fido::AddressText(requester, true)] += bytes;
  changed_ = true;
}

bool SendLimit::Save(platform::FileSystem& fs, std::string_view directory, std::string_view name,
                     std::string* why) {
  std::unique_ptr<platform::File> file = fs.CreateUnnamed(directory, why);
  if (file == nullptr) return false;
  text::BufferedWriter out(file.get());
  out.AppendLine(today_);
  for (const auto& [address, bytes] : sent_) out.AppendLine(address + " " + std::to_string(bytes));
  if (!out.Flush()) {
    if (why != nullptr) *why = out.why();
    return false;
  }
  // The bytes must be durable before the name points at them, or a power cut could leave the
  // record's name on incomplete content.
  if (!file->Sync(why)) return false;
  std::string path = platform::JoinPath(std::string(directory), std::string(name));
  if (fs.PublishReplacing(*file, path, why) != platform::PublishResult::kDone) return false;
  if (!file->Close(why)) return false;
  // Cleared only once the new record is in place: after an earlier failure changed() still tells
  // the caller there is something to save.
  changed_ = false;
  return fs.SyncDirectory(directory);
}

}  // namespace quorbel::robot
