#ifndef QUORBEL_FIDO_MSGID_SERIAL_H_
#define QUORBEL_FIDO_MSGID_SERIAL_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "fido/serial_record.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/stop_signal.h"
#include "text/short_text.h"

namespace quorbel::fido {

using platform::ClockStamp;

// The MSGID serial as a number: in unsigned 32-bit arithmetic,
// T = (year + counter % 20) * 355 days + month * 30 days + day days + the
// time of day in seconds, then (T << 7) | (hundredths & 0x7F).
std::uint32_t MsgIdNumber(std::uint8_t counter, const ClockStamp& stamp);

// A serial number as 8 lower-case hexadecimal digits.
text::ShortText SerialText(std::uint32_t serial);

// The MSGID serial text of a clock reading and a counter value.
inline text::ShortText MsgIdSerial(std::uint8_t counter, const ClockStamp& stamp) {
  return SerialText(MsgIdNumber(counter, stamp));
}

// How long a wait for the clock's next hundredth sleeps before it reads the
// clock again: the `micros_left` of the last reading (a little more, and
// at most a hundredth), never past `deadline`; `now` and `deadline` in the
// clock's MonotonicMicros. One sleep per hundredth, not a poll.
std::int64_t SleepBeforeNextReading(std::int64_t micros_left, std::int64_t now,
                                    std::int64_t deadline);

// A writer's count of the messages it wrote completely, 8 bits, wrapping
// after 255.
class MessageCounter {
 public:
  std::uint8_t value() const { return value_; }
  void Raise() { value_ = static_cast<std::uint8_t>(value_ + 1); }

 private:
  std::uint8_t value_ = 0;
};

// The serials of one writer: its MessageCounter, and the serials of the
// last kRemembered messages it wrote, none of which it hands out again (a
// tosser takes a repeated MSGID for a duplicate and drops the message).
// Serials handed out for a message that then failed are not remembered
// here, so the next message may take the same one.
//
// A serial can only come back with the same counter step (counter modulo
// 20) and the same reading of hundredths and seconds, so while the clock
// runs forward a writer's own repeat is only possible within its last 20
// messages, or after a day or more (the formula gives the 31st of a month
// and the 1st of the next one serial, and so on); the window covers the
// first with room for a clock set back by some seconds, and keeps the
// memory of a run fixed whatever the number of its sections.
//
// With a file system, the source also keeps to the SerialRecord of the hold
// directory, which every writer that writes there shares (every run of
// every plug-in, and the robot): a serial that any of them handed out in the
// last three years (also for a message that then failed) is not taken
// again, and each serial taken goes into the record at once. When the
// record cannot be had, the window alone decides, as it does without one.
class SerialSource {
 public:
  // How long one call may wait in all while the clock moves and each
  // serial it gives is taken (other writers at the same moment, a clock
  // set back): some minutes, then the call fails.
  static constexpr std::int64_t kMaxWaitMicros = 3 * 60 * 1'000'000;
  // How long a clock that shows no new reading is waited for: a clock that
  // stands still gives no new serial.
  static constexpr std::int64_t kStillClockMicros = 1'000'000;
  // Serials remembered: 64 KiB, some seconds of messages at the fastest.
  static constexpr std::size_t kRemembered = 16384;

  // Without a shared record: the window alone. `stop` ends any wait at
  // once.
  SerialSource(platform::Clock& clock, platform::StopSignal& stop);
  // With the SerialRecord of the hold directory each call is given.
  SerialSource(platform::Clock& clock, platform::FileSystem& fs, platform::StopSignal& stop);
  ~SerialSource();

  // Reads the clock and sets *serial from that reading and the counter. When
  // the serial belongs to a message already written (or stands in the
  // record of `hold_dir`), waits for the clock's next hundredth and
  // computes again. False when no unused serial came: the clock showed no
  // new reading for kStillClockMicros, every serial was taken for
  // kMaxWaitMicros, or a stop was asked for. `hold_dir` ends with a
  // separator.
  bool Next(std::string_view hold_dir, std::uint32_t* serial);

  // As Next(), but first waits until the clock has moved on from the
  // reading of the last Next() or NextAfterNewReading(): a further try
  // for a name that was taken.
  bool NextAfterNewReading(std::string_view hold_dir, std::uint32_t* serial);

  // The message with this serial was written completely: the serial is
  // not handed out again (within the window above), and the counter is
  // raised.
  void Written(std::uint32_t serial);

  const MessageCounter& counter() const { return counter_; }
  // Null without a file system.
  const SerialRecord* record() const { return record_.get(); }

 private:
  bool Take(std::string_view hold_dir, bool after_new_reading, std::uint32_t* serial);
  // Waits for a reading other than last_reading_ and keeps it there; false
  // when none came within kStillClockMicros, when `give_up_at` (in the
  // clock's MonotonicMicros) passed, or on a stop.
  bool WaitForNewReading(std::int64_t give_up_at);
  bool WasWritten(std::uint32_t serial) const;
  platform::Clock& clock_;
  platform::StopSignal& stop_;
  std::unique_ptr<SerialRecord> record_;
  MessageCounter counter_;
  ClockStamp last_reading_;
  // A ring of the serials written, the oldest overwritten first.
  std::array<std::uint32_t, kRemembered> written_{};
  std::size_t written_count_ = 0;
  std::size_t next_written_ = 0;
};

}  // namespace quorbel::fido

#endif  // QUORBEL_FIDO_MSGID_SERIAL_H_
