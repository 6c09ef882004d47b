#ifndef QUORBEL_FIDO_SERIAL_RECORD_H_
#define QUORBEL_FIDO_SERIAL_RECORD_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/file_system.h"

namespace quorbel::fido {

// The MSGID serials lately handed out by every writer of every run that
// writes into one hold directory, kept in the file `quorbel.ser` there. A
// writer takes a serial only under the record's lock and only when the
// record does not hold it, and adds it before it writes its message: so no
// two runs, one after the other or at the same time, hand out one serial
// (a tosser takes a repeated MSGID for a duplicate and drops the message).
//
// A serial comes back only with the same clock reading and counter step,
// and every writer reads the clock while it holds the lock, so the readings
// of the serials in the record only grow while the clock runs forward: the
// newest 4,096 cover every collision of a forward clock (at most 20 serials
// per hundredth, robot-wide) and a clock set back by a second or more.
//
// The file, 16,400 bytes, numbers little-endian:
//   magic      8 bytes  "QBSERIAL"
//   version    2 bytes  1
//   slots      2 bytes  4,096
//   next slot  4 bytes  where the next serial goes, 0 to 4,095
//   serials    4 bytes each, a ring: the oldest is overwritten first
// Bytes that are not such a record (a stranger's, a write cut short by a
// crash) only make it say less: they are written over with a new record.
class SerialRecord {
 public:
  static constexpr std::string_view kFileName = "quorbel.ser";
  static constexpr std::size_t kSlots = 4096;
  static constexpr std::size_t kHeaderSize = 16;
  static constexpr std::size_t kSize = kHeaderSize + 4 * kSlots;
  // How long a writer waits for a lock that another holds before it goes on
  // without the record. An honest holder keeps it for some microseconds.
  static constexpr std::int64_t kLockPatienceMicros = 250'000;

  SerialRecord(platform::FileSystem& fs, platform::Clock& clock) : fs_(fs), clock_(clock) {}
  SerialRecord(const SerialRecord&) = delete;
  SerialRecord& operator=(const SerialRecord&) = delete;

  // Opens the record in `hold_dir` (which ends with a separator), creating
  // it when missing, takes its lock and reads it; waits while another
  // holds the lock, up to kLockPatienceMicros or `deadline` (in the
  // clock's MonotonicMicros) if that comes first. False when the record
  // cannot be had now (it cannot be opened, created or read, it is no
  // regular file, or its lock stayed busy); nothing is then held. A lock
  // that stayed busy for the whole patience makes every later call false
  // at once: a stranger may hold it for ever, and every message would
  // wait again.
  bool Take(std::string_view hold_dir, std::int64_t deadline);

  // Whether the record taken holds the serial.
  bool Holds(std::uint32_t serial) const;

  // Adds the serial to the record taken as its newest (a record that held
  // no record is written anew). A write that fails is not reported: the
  // serial is used all the same, as it would be without a record.
  void Add(std::uint32_t serial);

  // Closes the record, which lets go of its lock.
  void Release();

  bool given_up() const { return given_up_; }

 private:
  platform::FileSystem& fs_;
  platform::Clock& clock_;
  std::string path_;
  std::unique_ptr<platform::File> file_;
  bool given_up_ = false;
  bool well_formed_ = false;
  std::uint32_t next_slot_ = 0;
  std::size_t length_ = 0;  // of the file, up to kSize + 1
  // One byte more than a record, to see a file that is longer.
  std::array<std::uint8_t, kSize + 1> bytes_{};
};

}  // namespace quorbel::fido

#endif  // QUORBEL_FIDO_SERIAL_RECORD_H_
