#ifndef QUORBEL_FIDO_SERIAL_RECORD_H_
#define QUORBEL_FIDO_SERIAL_RECORD_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/stop_signal.h"

namespace quorbel::fido {

// The day of a clock reading, counted from 1 January 1980 and kept modulo
// 65,536 (179 years): the date the record below keeps with each serial.
std::uint16_t DayNumber(const platform::ClockStamp& stamp);

// The MSGID serials that every writer of every run writing into one hold
// directory handed out in the last three years, each with its day, kept in
// the file `quorbel.ser` there. A writer takes a serial only under the
// record's lock and only when it can claim it here, before it writes its
// message: so no two messages from that hold directory, one after the other
// or at the same time, carry one serial within three years (FTS-0009).
// The serial's formula alone gives the same serial again for readings far
// apart: the 31st of a month and the 1st of the next, the last days of
// December and the first of January, a counter step and the next year,
// dates 2^25 seconds (388 days) apart.
//
// The record is a hash table on disk that grows by linear hashing, one
// bucket at a time: when its entries fill 45 % of its buckets' room, the
// next bucket in turn is split in two. So a serial costs reading the header
// and one bucket and writing them back, now and then a split (one bucket
// more read, two written), whatever the size of the record; and the file
// grows with the serials handed out within three years (about 13 bytes
// each), not with time: an entry older than that is free again and the
// next serial of its bucket takes its place.
//
// The file, numbers little-endian:
//   header, the first 24 of the file's first 4,096 bytes:
//     magic     8 bytes  "QBSERIAL"
//     version   2 bytes  2
//     page      2 bytes  4,096: the size of a bucket
//     level     2 bytes  L, at most kMaxLevel
//     reserved  2 bytes  0
//     split     4 bytes  the next bucket to split, below 2^L; the table
//                        has 2^L + split buckets
//     entries   4 bytes  the entries in use in all buckets
//   bucket b, the 4,096 bytes at 4,096 * (b + 1):
//     count     2 bytes  entries in use, at most kBucketEntries
//     reserved  2 bytes  0
//     serials   4 bytes each, kBucketEntries of them
//     days      2 bytes each, the DayNumber() of each serial's day
// A serial belongs to bucket Mix(serial) mod 2^L, or mod 2^(L + 1) where
// that first remainder is below split.
//
// What a crash, a power cut or a stranger's bytes can leave behind costs
// no more than the serials in the bytes lost:
// - A header that is not such a header (a stranger's file, an empty one)
//   starts the record anew at the next claim: the file is cut to a header
//   and one empty bucket, and the serials it held are forgotten.
// - The 4,096-serial ring of version 1 (16,400 bytes) is read into this
//   form at the next claim, each of its serials kept three years from then.
// - A bucket cut short or missing reads as empty beyond what is there; a
//   count above kBucketEntries counts as that many.
// - A split writes the new bucket, then the header, then the old bucket:
//   cut short in between, the old bucket still holds entries that now
//   belong to the new one, which are dropped when the old one is next
//   split or found full.
// - The header's entry count only decides when to split: wrong, the table
//   grows sooner or later, and loses nothing.
class SerialRecord {
 public:
  static constexpr std::string_view kFileName = "quorbel.ser";
  static constexpr std::size_t kPageSize = 4096;
  static constexpr std::size_t kHeaderSize = 24;
  static constexpr std::size_t kBucketEntries = 681;
  static constexpr unsigned kMaxLevel = 22;  // up to 8 million buckets, 32 GiB
  // How long a serial stays claimed: three years of a leap year's length.
  static constexpr std::uint16_t kKeptDays = 3 * 366;
  // How long a writer waits for a lock that another holds before it goes on
  // without the record. An honest holder keeps it for some microseconds,
  // but on a loaded machine it may not run again for a good while: a
  // quarter of a second was seen to pass with sixteen runs on two
  // processors, and a writer that gave up then sent serials that others
  // had taken. Only a stranger keeps it for half a minute.
  static constexpr std::int64_t kLockPatienceMicros = 30'000'000;

  // `stop` ends a wait for the record's lock at once.
  SerialRecord(platform::FileSystem& fs, platform::Clock& clock, platform::StopSignal& stop)
      : fs_(fs), clock_(clock), stop_(stop) {}
  SerialRecord(const SerialRecord&) = delete;
  SerialRecord& operator=(const SerialRecord&) = delete;

  // Opens the record in `hold_dir` (which ends with a separator), creating
  // it when missing, takes its lock and reads its header; waits while
  // another holds the lock, up to kLockPatienceMicros, or `deadline` (in
  // the clock's MonotonicMicros) or a stop if that comes first. False when the record cannot be had
  // now (it cannot be opened, created or read, it is no regular file, it has a second name, or its
  // lock stayed busy); nothing is then held, and a file that is not the record's is left as it is.
  // A lock that stayed busy for the whole patience makes every later call false at once: a stranger
  // may hold it for ever, and every message would wait again.
  bool Take(std::string_view hold_dir, std::int64_t deadline);

  // Claims the serial for a message handed out on `day` (a DayNumber()) in
  // the record taken. False when the record holds it from fewer than
  // kKeptDays before `day` (or from after it: a clock set back), and when
  // its bucket is full of such serials (the table then grows by a bucket,
  // so that a later serial finds room): either way it is not to be used.
  // True when it is claimed, and also when the record's bytes could not be
  // read or written: the serial is then used all the same, as it would be
  // without a record.
  bool Claim(std::uint32_t serial, std::uint16_t day);

  // Closes the record, which lets go of its lock.
  void Release();

  bool given_up() const { return given_up_; }
  // The buckets of the record taken: 2^L + split (1 for a new record).
  std::uint32_t buckets() const { return (std::uint32_t{1} << level_) + split_; }

 private:
  enum class Form { kTable, kNew, kRing };

  // Makes the record a table of one empty bucket (keeping the serials of a
  // version 1 ring, dated `day`); false when that cannot be written.
  bool StartTable(std::uint16_t day);
  std::uint32_t BucketOf(std::uint32_t serial) const;
  // The bucket into page_ (or other_), the bytes past the file's end as
  // zeros; false on a read error.
  bool ReadBucket(std::uint32_t bucket, std::uint8_t* page);
  bool WriteBucket(std::uint32_t bucket, const std::uint8_t* page);
  bool WriteHeader();
  // Drops the entries of the bucket in `page` that are free on `day` or
  // belong to another bucket; true when any went.
  bool Compact(std::uint32_t bucket, std::uint8_t* page, std::uint16_t day);
  // Splits the next bucket in turn in two.
  void Split(std::uint16_t day);
  bool Claim(std::uint32_t serial, std::uint16_t day, bool compacted);

  platform::FileSystem& fs_;
  platform::Clock& clock_;
  platform::StopSignal& stop_;
  std::string path_;
  std::unique_ptr<platform::File> file_;
  bool given_up_ = false;
  Form form_ = Form::kNew;
  std::uint16_t level_ = 0;
  std::uint32_t split_ = 0;
  std::uint32_t entries_ = 0;
  std::vector<std::uint32_t> ring_;  // a version 1 record's serials
  std::array<std::uint8_t, kPageSize> page_{};
  std::array<std::uint8_t, kPageSize> other_{};
};

}  // namespace quorbel::fido

#endif  // QUORBEL_FIDO_SERIAL_RECORD_H_
