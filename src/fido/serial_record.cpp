#include "fido/serial_record.h"

#include <cstring>

#include "fido/layout.h"

namespace quorbel::fido {
namespace {

constexpr Field kMagic{0, 8};
constexpr Field kVersion{8, 2};
constexpr Field kSlotCount{10, 2};
constexpr Field kNextSlot{12, 4};
static_assert(FieldsCover({kMagic, kVersion, kSlotCount, kNextSlot}, SerialRecord::kHeaderSize));

constexpr char kMagicBytes[] = "QBSERIAL";
static_assert(sizeof kMagicBytes - 1 == kMagic.size);
constexpr std::uint16_t kVersionValue = 1;
static_assert(SerialRecord::kSlots <= 0xFFFF);

// A busy lock is let go of within microseconds; a short sleep between tries
// keeps the wait cheap without adding much to it.
constexpr std::int64_t kLockPollMicros = 100;

}  // namespace

bool SerialRecord::Take(std::string_view hold_dir, std::int64_t deadline) {
  Release();
  if (given_up_) return false;
  if (path_.size() != hold_dir.size() + kFileName.size() ||
      std::string_view(path_).substr(0, hold_dir.size()) != hold_dir) {
    path_.assign(hold_dir);
    path_ += kFileName;
  }
  std::int64_t patience_end = -1;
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
    if (now >= deadline) return false;
    clock_.SleepMicros(kLockPollMicros);
  }

  length_ = 0;
  while (length_ < bytes_.size()) {
    std::int64_t got = file_->Read(bytes_.data() + length_, bytes_.size() - length_);
    if (got < 0) {
      Release();
      return false;
    }
    if (got == 0) break;
    length_ += static_cast<std::size_t>(got);
  }
  well_formed_ = length_ == kSize &&
                 std::memcmp(bytes_.data() + kMagic.offset, kMagicBytes, kMagic.size) == 0 &&
                 Get16(bytes_.data() + kVersion.offset) == kVersionValue &&
                 Get16(bytes_.data() + kSlotCount.offset) == kSlots;
  next_slot_ = well_formed_ ? Get32(bytes_.data() + kNextSlot.offset) : 0;
  // A next slot out of range (a torn write of it): the serials still count.
  if (next_slot_ >= kSlots) next_slot_ = 0;
  return true;
}

bool SerialRecord::Holds(std::uint32_t serial) const {
  if (file_ == nullptr || !well_formed_) return false;
  // The serial's bytes as the record stores them, compared as one word per
  // slot: the same bytes are the same word in any byte order. No early
  // exit, so that the compiler can compare several slots at a time.
  std::uint8_t stored[4];
  Put32(stored, serial);
  std::uint32_t wanted;
  std::memcpy(&wanted, stored, 4);
  const std::uint8_t* slots = bytes_.data() + kHeaderSize;
  bool found = false;
  for (std::size_t i = 0; i < kSlots; ++i) {
    std::uint32_t word;
    std::memcpy(&word, slots + 4 * i, 4);
    found |= word == wanted;
  }
  return found;
}

void SerialRecord::Add(std::uint32_t serial) {
  if (file_ == nullptr) return;
  std::uint8_t* record = bytes_.data();
  if (!well_formed_) {
    // Missing, empty, a stranger's bytes or cut short: a new record whose
    // only serial is this one.
    std::memset(record, 0, kSize);
    std::memcpy(record + kMagic.offset, kMagicBytes, kMagic.size);
    Put16<kVersion>(record, kVersionValue);
    Put16<kSlotCount>(record, static_cast<std::uint16_t>(kSlots));
    Put32<kNextSlot>(record, 1);
    Put32(record + kHeaderSize, serial);
    if (file_->WriteAt(0, record, kSize) && length_ > kSize) file_->Truncate(kSize);
    return;
  }
  // The serial first, then the slot that says it is the newest: a write
  // cut short between the two only loses this serial again.
  const std::size_t offset = kHeaderSize + 4 * std::size_t{next_slot_};
  Put32(record + offset, serial);
  next_slot_ = static_cast<std::uint32_t>((next_slot_ + 1) % kSlots);
  Put32<kNextSlot>(record, next_slot_);
  if (file_->WriteAt(offset, record + offset, 4)) {
    file_->WriteAt(kNextSlot.offset, record + kNextSlot.offset, kNextSlot.size);
  }
}

void SerialRecord::Release() {
  if (file_ == nullptr) return;
  file_->Close();  // nothing to lose: every write is done or given up
  file_.reset();
}

}  // namespace quorbel::fido
