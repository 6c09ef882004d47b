#ifndef QUORBEL_ROBOT_SEND_LIMIT_H_
#define QUORBEL_ROBOT_SEND_LIMIT_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "fido/address.h"
#include "platform/clock.h"
#include "platform/file_system.h"

namespace quorbel::robot {

// The record of what the plug-ins sent to each requester today, in the
// robot directory: the day ("2026-12-26"), then a line "ADDRESS BYTES" per
// requester, CR LF each. A record of another day, or none, says nothing
// was sent today; lines that are not such lines are passed over.
inline constexpr std::string_view kSentFileName = "sent.dat";

// The day of a clock reading as the record writes it.
std::string DayText(const platform::ClockStamp& stamp);

class SendLimit {
 public:
  // Reads the record at `path` for the day `today`.
  void Load(platform::FileSystem& fs, std::string_view path, std::string_view today);

  std::uint64_t SentToday(const fido::FidoAddress& requester) const;
  void Add(const fido::FidoAddress& requester, std::uint64_t bytes);
  bool changed() const { return changed_; }

  // Writes the record anew into `directory` under `name`: complete and
  // synced under a temporary name, then in place of the old one in one
  // step. False when that fails, with *why, when given, the system's
  // reason where it gives one; the old record then stands.
  bool Save(platform::FileSystem& fs, std::string_view directory, std::string_view name,
            std::string* why = nullptr);

 private:
  std::string today_;
  std::map<std::string, std::uint64_t> sent_;  // by address text
  bool changed_ = false;
};

}  // namespace quorbel::robot

#endif  // QUORBEL_ROBOT_SEND_LIMIT_H_
