#include "fido/msgid_serial.h"

#include <algorithm>
#include <charconv>

namespace quorbel::fido {

std::uint32_t MsgIdNumber(std::uint8_t counter, const ClockStamp& stamp) {
  constexpr std::uint32_t kDay = 24 * 60 * 60;
  std::uint32_t t = (static_cast<std::uint32_t>(stamp.year) + counter % 20u) * 355u * kDay;
  t += static_cast<std::uint32_t>(stamp.month) * 30u * kDay;
  t += static_cast<std::uint32_t>(stamp.day) * kDay;
  t += static_cast<std::uint32_t>(stamp.hour) * 60u * 60u;
  t += static_cast<std::uint32_t>(stamp.minute) * 60u;
  t += stamp.second;
  return (t << 7) | (stamp.hundredths & 0x7Fu);
}

text::ShortText SerialText(std::uint32_t serial) {
  char digits[8];
  std::size_t n =
      static_cast<std::size_t>(std::to_chars(digits, digits + 8, serial, 16).ptr - digits);
  text::ShortText text(std::string_view("00000000", 8 - n));
  text += std::string_view(digits, n);
  return text;
}

SerialSource::SerialSource(platform::Clock& clock, platform::StopSignal& stop)
    : clock_(clock), stop_(stop) {}

SerialSource::SerialSource(platform::Clock& clock, platform::FileSystem& fs,
                           platform::StopSignal& stop)
    : clock_(clock), stop_(stop), record_(std::make_unique<SerialRecord>(fs, clock, stop)) {}

SerialSource::~SerialSource() = default;

std::int64_t SleepBeforeNextReading(std::int64_t micros_left, std::int64_t now,
                                    std::int64_t deadline) {
  // The sleep ends a little late rather than early: a wake-up just before
  // the hundredth would only find the old reading and sleep again.
  constexpr std::int64_t kMargin = 20;
  const std::int64_t sleep = std::min(micros_left, platform::kMicrosPerHundredth) + kMargin;
  return std::max<std::int64_t>(0, std::min(sleep, deadline - now));
}

bool SerialSource::WaitForNewReading(std::int64_t give_up_at) {
  const std::int64_t deadline = std::min(clock_.MonotonicMicros() + kStillClockMicros, give_up_at);
  for (;;) {
    std::int64_t micros_left = 0;
    ClockStamp now = clock_.NowWithRemainder(&micros_left);
    if (!(now == last_reading_)) {
      last_reading_ = now;
      return true;
    }
    if (stop_.StopRequested()) return false;
    std::int64_t at = clock_.MonotonicMicros();
    if (at >= deadline) return false;
    clock_.SleepMicros(SleepBeforeNextReading(micros_left, at, deadline));
  }
}

bool SerialSource::Take(std::string_view hold_dir, bool after_new_reading, std::uint32_t* serial) {
  // Other writers may take each serial the clock gives for a while: the
  // call waits on as long as the clock moves, up to this bound.
  const std::int64_t give_up_at = clock_.MonotonicMicros() + kMaxWaitMicros;
  const ClockStamp used_reading = last_reading_;
  bool have_reading = false;
  if (after_new_reading) {
    if (!WaitForNewReading(give_up_at)) return false;
    have_reading = true;
  }
  for (;;) {
    bool shared = record_ != nullptr && record_->Take(hold_dir, give_up_at);
    // Read under the lock, the reading is no earlier than that of any serial
    // that another writer claimed while the clock ran forward.
    if (shared || !have_reading) last_reading_ = clock_.Now();
    std::uint32_t candidate = MsgIdNumber(counter_.value(), last_reading_);
    bool taken = (after_new_reading && last_reading_ == used_reading) || WasWritten(candidate);
    if (shared) {
      if (!taken) taken = !record_->Claim(candidate, DayNumber(last_reading_));
      record_->Release();
    }
    if (!taken) {
      *serial = candidate;
      return true;
    }
    if (!WaitForNewReading(give_up_at)) return false;
    have_reading = true;
  }
}

bool SerialSource::Next(std::string_view hold_dir, std::uint32_t* serial) {
  return Take(hold_dir, false, serial);
}

bool SerialSource::NextAfterNewReading(std::string_view hold_dir, std::uint32_t* serial) {
  return Take(hold_dir, true, serial);
}

bool SerialSource::WasWritten(std::uint32_t serial) const {
  // No early exit: a plain sweep over the ring is cheaper than a branch
  // per entry, since the compiler can do it several entries at a time.
  bool found = false;
  for (std::size_t i = 0; i < written_count_; ++i) found |= written_[i] == serial;
  return found;
}

void SerialSource::Written(std::uint32_t serial) {
  written_[next_written_] = serial;
  next_written_ = (next_written_ + 1) % kRemembered;
  if (written_count_ < kRemembered) ++written_count_;
  counter_.Raise();
}

}  // namespace quorbel::fido
