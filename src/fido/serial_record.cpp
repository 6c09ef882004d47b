#include "fido/serial_record.h"

#include <algorithm>
#include <cstring>

#include "fido/layout.h"

namespace quorbel::fido {
namespace {

constexpr Field kMagic{0, 8};
constexpr Field kVersion{8, 2};
constexpr Field kPageBytes{10, 2};
constexpr Field kLevel{12, 2};
constexpr Field kReserved{14, 2};
constexpr Field kSplit{16, 4};
constexpr Field kEntries{20, 4};
static_assert(FieldsCover({kMagic, kVersion, kPageBytes, kLevel, kReserved, kSplit, kEntries},
                          SerialRecord::kHeaderSize));

constexpr Field kCount{0, 2};
constexpr Field kBucketReserved{2, 2};
constexpr Field kSerials{4, 4 * SerialRecord::kBucketEntries};
constexpr Field kDays{kSerials.offset + kSerials.size, 2 * SerialRecord::kBucketEntries};
static_assert(kDays.offset + kDays.size <= SerialRecord::kPageSize);
static_assert(FieldsCover({kCount, kBucketReserved, kSerials, kDays},
                          4 + 6 * SerialRecord::kBucketEntries));

constexpr char kMagicBytes[] = "QBSERIAL";
static_assert(sizeof kMagicBytes - 1 == kMagic.size);
constexpr std::uint16_t kVersionValue = 2;

// The ring of version 1: the same magic, version 1, 4,096 slots of 4 bytes
// after a header of 16, the oldest overwritten first.
constexpr std::uint16_t kRingVersion = 1;
constexpr Field kRingSlotCount{10, 2};
constexpr std::size_t kRingSlots = 4096;
constexpr std::size_t kRingHeaderSize = 16;

// A split is due when the entries fill more than 9/20 of the buckets'
// room. The buckets not yet split in a round hold about twice as many as
// those split, so this keeps even those short of full (a year of 10,000
// serials a day, simulated, found no full bucket; at half the room, some).
constexpr std::uint64_t kFillNumerator = 9;
constexpr std::uint64_t kFillDenominator = 20;

// A busy lock is let go of within microseconds: the first tries come soon.
// The sleeps then grow, so that many writers waiting on few processors do
// not keep the holder itself from running to its release.
constexpr std::int64_t kFirstLockPollMicros = 100;
constexpr std::int64_t kLastLockPollMicros = 10'000;

// Serials follow the clock and share their low bits (the hundredths): the
// bucket comes from a mix of all 32 bits, one for one, so that equal
// serials, and only they, meet in one bucket whatever the table's size.
std::uint32_t Mix(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

// Whether an entry of `entry_day` still holds its serial on `day`: for
// kKeptDays, and for ever while its day lies ahead (a clock set back).
bool Kept(std::uint16_t entry_day, std::uint16_t day) {
  const std::uint16_t age = static_cast<std::uint16_t>(day - entry_day);
  return age <= SerialRecord::kKeptDays || age >= 0x8000;
}

std::size_t CountOf(const std::uint8_t* page) {
  return std::min<std::size_t>(Get16<kCount>(page), SerialRecord::kBucketEntries);
}

std::uint32_t SerialAt(const std::uint8_t* page, std::size_t i) {
  return Get32(page + kSerials.offset + 4 * i);
}

std::uint16_t DayAt(const std::uint8_t* page, std::size_t i) {
  return Get16(page + kDays.offset + 2 * i);
}

void PutEntry(std::uint8_t* page, std::size_t i, std::uint32_t serial, std::uint16_t day) {
  Put32(page + kSerials.offset + 4 * i, serial);
  Put16(page + kDays.offset + 2 * i, day);
}

// The place of the serial among the first `count` of the page, or `count`.
std::size_t Find(const std::uint8_t* page, std::size_t count, std::uint32_t serial) {
  // The serial's bytes as the page stores them, compared as one word: the
  // same bytes are the same word in any byte order.
  std::uint8_t stored[4];
  Put32(stored, serial);
  std::uint32_t wanted;
  std::memcpy(&wanted, stored, 4);
  const std::uint8_t* serials = page + kSerials.offset;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t word;
    std::memcpy(&word, serials + 4 * i, 4);
    if (word == wanted) return i;
  }
  return count;
}

}  // namespace

std::uint16_t DayNumber(const platform::ClockStamp& stamp) {
  // Days from the civil date (the proleptic Gregorian calendar), counted
  // from 1 March of year 0 and moved to 1 January 1980.
  const std::int64_t month = std::clamp<std::int64_t>(stamp.month, 1, 12);
  const std::int64_t day = std::clamp<std::int64_t>(stamp.day, 1, 31);
  const std::int64_t year = std::int64_t{stamp.year} - (month <= 2 ? 1 : 0);
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;
  const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // 723,120 days lie between 1 March of year 0 and 1 January 1980.
  const std::int64_t days_from_1980 = era * 146097 + day_of_era - 723120;
  return static_cast<std::uint16_t>(days_from_1980 & 0xFFFF);
}

bool SerialRecord::Take(std::string_view hold_dir, std::int64_t deadline) {
  Release();
  if (given_up_) return false;
  if (path_.size() != hold_dir.size() + kFileName.size() ||
      std::string_view(path_).substr(0, hold_dir.size()) != hold_dir) {
    path_.assign(hold_dir);
    path_ += kFileName;
  }
  std::int64_t patience_end = -1;
  std::int64_t pause = kFirstLockPollMicros;
  for (;;) {
    bool busy = false;
    file_ = fs_.TryOpenLocked(path_, &busy);
    if (file_ != nullptr) break;
    if (!busy) return false;
    std::int64_t now = clock_.MonotonicMicros();
    if (patience_end < 0) patience_end = now + kLockPatienceMicros;
    if (now >= patience_end) {
      given_up_ = true;
      return false;
    }
    if (now >= deadline || stop_.StopRequested()) return false;
    clock_.SleepMicros(std::min({pause, patience_end - now, deadline - now}));
    pause = std::min(2 * pause, kLastLockPollMicros);
  }

  std::uint8_t header[kHeaderSize];
  std::int64_t got = file_->ReadAt(0, header, sizeof header);
  if (got < 0) {
    Release();
    return false;
  }
  ring_.clear();
  level_ = 0;
  split_ = 0;
  entries_ = 0;
  form_ = Form::kNew;
  const bool magic = static_cast<std::size_t>(got) >= kRingHeaderSize &&
                     std::memcmp(header + kMagic.offset, kMagicBytes, kMagic.size) == 0;
  const std::uint16_t version = magic ? Get16<kVersion>(header) : 0;
  if (version == kVersionValue && static_cast<std::size_t>(got) == kHeaderSize) {
    const std::uint16_t level = Get16<kLevel>(header);
    const std::uint32_t split = Get32<kSplit>(header);
    if (Get16<kPageBytes>(header) == kPageSize && level <= kMaxLevel &&
        split < (std::uint32_t{1} << level)) {
      form_ = Form::kTable;
      level_ = level;
      split_ = split;
      entries_ = Get32<kEntries>(header);
    }
  } else if (version == kRingVersion && Get16<kRingSlotCount>(header) == kRingSlots) {
    // Read once, whole, and only if it is exactly a ring: one byte more
    // tells a longer file, which is a stranger's.
    std::vector<std::uint8_t> slots(4 * kRingSlots + 1);
    got = file_->ReadAt(kRingHeaderSize, slots.data(), slots.size());
    if (got < 0) {
      Release();
      return false;
    }
    if (static_cast<std::size_t>(got) == 4 * kRingSlots) {
      form_ = Form::kRing;
      for (std::size_t i = 0; i < kRingSlots; ++i) {
        // A slot never written holds 0.
        const std::uint32_t serial = Get32(slots.data() + 4 * i);
        if (serial != 0) ring_.push_back(serial);
      }
    }
  }
  return true;
}

std::uint32_t SerialRecord::BucketOf(std::uint32_t serial) const {
  const std::uint32_t hash = Mix(serial);
  const std::uint32_t low = hash & ((std::uint32_t{1} << level_) - 1);
  return low < split_ ? hash & ((std::uint32_t{2} << level_) - 1) : low;
}

bool SerialRecord::ReadBucket(std::uint32_t bucket, std::uint8_t* page) {
  const std::uint64_t offset = kPageSize * (std::uint64_t{bucket} + 1);
  std::size_t have = 0;
  while (have < kPageSize) {
    std::int64_t got = file_->ReadAt(offset + have, page + have, kPageSize - have);
    if (got < 0) return false;
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  std::memset(page + have, 0, kPageSize - have);
  return true;
}

bool SerialRecord::WriteBucket(std::uint32_t bucket, const std::uint8_t* page) {
  return file_->WriteAt(kPageSize * (std::uint64_t{bucket} + 1), page, kPageSize);
}

bool SerialRecord::WriteHeader() {
  std::uint8_t header[kHeaderSize] = {};
  std::memcpy(header + kMagic.offset, kMagicBytes, kMagic.size);
  Put16<kVersion>(header, kVersionValue);
  Put16<kPageBytes>(header, static_cast<std::uint16_t>(kPageSize));
  Put16<kLevel>(header, level_);
  Put32<kSplit>(header, split_);
  Put32<kEntries>(header, entries_);
  return file_->WriteAt(0, header, sizeof header);
}

bool SerialRecord::StartTable(std::uint16_t day) {
  std::vector<std::uint32_t> ring = std::move(ring_);
  ring_.clear();
  level_ = 0;
  split_ = 0;
  entries_ = 0;
  page_.fill(0);
  // The header first: a record cut short here is a table of one bucket.
  if (!WriteHeader() || !WriteBucket(0, page_.data())) return false;
  std::uint64_t size = 0;
  if (file_->Size(&size) && size > 2 * kPageSize) file_->Truncate(2 * kPageSize);
  form_ = Form::kTable;
  for (std::uint32_t serial : ring) Claim(serial, day, false);
  return true;
}

bool SerialRecord::Compact(std::uint32_t bucket, std::uint8_t* page, std::uint16_t day) {
  const std::size_t count = CountOf(page);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t serial = SerialAt(page, i);
    const std::uint16_t entry_day = DayAt(page, i);
    if (!Kept(entry_day, day) || BucketOf(serial) != bucket) continue;
    PutEntry(page, kept++, serial, entry_day);
  }
  Put16<kCount>(page, static_cast<std::uint16_t>(kept));
  const std::size_t dropped = count - kept;
  entries_ -= static_cast<std::uint32_t>(std::min<std::size_t>(dropped, entries_));
  return dropped != 0;
}

void SerialRecord::Split(std::uint16_t day) {
  if (level_ == kMaxLevel && split_ + 1 == (std::uint32_t{1} << level_)) return;
  const std::uint32_t old_bucket = split_;
  const std::uint32_t new_bucket = split_ + (std::uint32_t{1} << level_);
  if (!ReadBucket(old_bucket, page_.data())) return;
  Compact(old_bucket, page_.data(), day);
  // Of the old bucket's serials, those whose next bit of the mix is set
  // move to the new one.
  other_.fill(0);
  const std::size_t count = CountOf(page_.data());
  std::size_t stay = 0, move = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t serial = SerialAt(page_.data(), i);
    const std::uint16_t entry_day = DayAt(page_.data(), i);
    if ((Mix(serial) >> level_) & 1) {
      PutEntry(other_.data(), move++, serial, entry_day);
    } else {
      PutEntry(page_.data(), stay++, serial, entry_day);
    }
  }
  Put16<kCount>(page_.data(), static_cast<std::uint16_t>(stay));
  Put16<kCount>(other_.data(), static_cast<std::uint16_t>(move));
  if (!WriteBucket(new_bucket, other_.data())) return;
  if (++split_ == (std::uint32_t{1} << level_)) {
    ++level_;
    split_ = 0;
  }
  if (!WriteHeader()) return;
  WriteBucket(old_bucket, page_.data());
}

bool SerialRecord::Claim(std::uint32_t serial, std::uint16_t day) {
  if (file_ == nullptr) return true;
  if (form_ != Form::kTable && !StartTable(day)) return true;
  return Claim(serial, day, false);
}

bool SerialRecord::Claim(std::uint32_t serial, std::uint16_t day, bool compacted) {
  const std::uint32_t bucket = BucketOf(serial);
  std::uint8_t* page = page_.data();
  if (!ReadBucket(bucket, page)) return true;
  const std::size_t count = CountOf(page);
  std::size_t slot = Find(page, count, serial);
  if (slot < count && Kept(DayAt(page, slot), day)) return false;
  if (slot == count) {
    // The place of a serial no longer kept, else a new one.
    for (slot = 0; slot < count && Kept(DayAt(page, slot), day); ++slot) {
    }
  }
  if (slot < count) {
    PutEntry(page, slot, serial, day);
    WriteBucket(bucket, page);
    return true;
  }
  if (count == kBucketEntries) {
    // Full of serials kept. Entries left by a split cut short may make
    // room; otherwise the table grows, and this serial is not used.
    if (!compacted && Compact(bucket, page, day) && WriteBucket(bucket, page)) {
      return Claim(serial, day, true);
    }
    Split(day);
    return false;
  }
  PutEntry(page, count, serial, day);
  Put16<kCount>(page, static_cast<std::uint16_t>(count + 1));
  if (!WriteBucket(bucket, page)) return true;
  ++entries_;
  if (entries_ * kFillDenominator > kFillNumerator * kBucketEntries * std::uint64_t{buckets()}) {
    Split(day);  // writes the header
  } else {
    WriteHeader();
  }
  return true;
}

void SerialRecord::Release() {
  if (file_ == nullptr) return;
  file_->Close();  // nothing to lose: every write is done or given up
  file_.reset();
}

}  // namespace quorbel::fido
