#include "fido/serial_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fido/msgid_serial.h"
#include "tests/support/fakes.h"
#include "tests/support/fault_file_system.h"

namespace quorbel::fido {
namespace {

using testing::FaultFileSystem;
using testing::FixedClock;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

constexpr ClockStamp kStart{2024, 3, 7, 9, 5, 0, 0};

std::string Le(std::uint32_t value, int bytes) {
  std::string text;
  for (int i = 0; i < bytes; ++i) text += static_cast<char>((value >> (8 * i)) & 0xFF);
  return text;
}

// A record as the program writes it: these serials, oldest first, and the
// next slot behind them (or `next` when given).
std::string Record(const std::vector<std::uint32_t>& serials, std::uint32_t next = 0xFFFFFFFF) {
  std::string bytes = "QBSERIAL" + Le(1, 2) + Le(SerialRecord::kSlots, 2) +
                      Le(next == 0xFFFFFFFF ? static_cast<std::uint32_t>(serials.size()) : next, 4);
  for (std::uint32_t serial : serials) bytes += Le(serial, 4);
  bytes.resize(SerialRecord::kSize, '\0');
  return bytes;
}

// Serials handed out by `source` for `count` messages written.
std::vector<std::uint32_t> Take(SerialSource& source, const std::string& hold, int count) {
  std::vector<std::uint32_t> serials;
  for (int i = 0; i < count; ++i) {
    std::uint32_t serial = 0;
    EXPECT_TRUE(source.Next(hold, &serial)) << "message " << i;
    source.Written(serial);
    serials.push_back(serial);
  }
  return serials;
}

int Repeats(const std::vector<std::uint32_t>& serials) {
  std::set<std::uint32_t> distinct(serials.begin(), serials.end());
  return static_cast<int>(serials.size() - distinct.size());
}

TEST(SerialRecordTest, WritersOfOneHoldNeverShareASerial) {
  // Two writers whose clocks give the same readings in the same order, as
  // two runs do that start in one hundredth: alone, each would hand out
  // the other's serials one for one.
  static const struct {
    const char* name;
    bool shared;       // with the record of the hold directory
    bool interleaved;  // at the same time, else one after the other
    int messages;      // per writer
  } kCases[] = {
      {"one after the other", true, false, 45},
      {"at the same time, past the counter's wrap", true, true, 300},
      {"one after the other, no record", false, false, 45},
  };
  for (const auto& c : kCases) {
    TempDir dir;
    FixedClock clock_a(kStart), clock_b(kStart);
    clock_a.set_ticking(true);
    clock_b.set_ticking(true);
    auto source = [&](FixedClock& clock) {
      return c.shared ? std::make_unique<SerialSource>(clock, platform::HostFileSystem())
                      : std::make_unique<SerialSource>(clock);
    };
    std::unique_ptr<SerialSource> a = source(clock_a), b = source(clock_b);
    std::vector<std::uint32_t> serials;
    if (c.interleaved) {
      for (int i = 0; i < c.messages; ++i) {
        for (SerialSource* writer : {a.get(), b.get()}) {
          std::vector<std::uint32_t> one = Take(*writer, dir.dir(), 1);
          serials.insert(serials.end(), one.begin(), one.end());
        }
      }
    } else {
      serials = Take(*a, dir.dir(), c.messages);
      std::vector<std::uint32_t> later = Take(*b, dir.dir(), c.messages);
      serials.insert(serials.end(), later.begin(), later.end());
    }
    if (c.shared) {
      EXPECT_EQ(Repeats(serials), 0) << c.name;
    } else {
      EXPECT_EQ(Repeats(serials), c.messages) << c.name << ": the fault the record mends";
    }
  }
}

TEST(SerialRecordTest, FileLayoutAndRing) {
  TempDir dir;
  const std::filesystem::path file = dir.path() / SerialRecord::kFileName;
  FixedClock clock;
  SerialRecord record(platform::HostFileSystem(), clock);
  ASSERT_TRUE(record.Take(dir.dir(), 1'000'000));
  EXPECT_FALSE(record.Holds(0x903ffd19));
  record.Add(0x903ffd19);
  record.Release();
  EXPECT_EQ(ReadFile(file), Record({0x903ffd19}));

  // One more than the ring holds: the oldest goes, the next slot wraps.
  std::vector<std::uint32_t> serials;
  for (std::uint32_t i = 1; i <= SerialRecord::kSlots; ++i) {
    serials.push_back(0x10000000 + i);
    ASSERT_TRUE(record.Take(dir.dir(), 1'000'000));
    record.Add(serials.back());
    record.Release();
  }
  std::string bytes = ReadFile(file);
  ASSERT_EQ(bytes.size(), SerialRecord::kSize);
  EXPECT_EQ(bytes.substr(12, 4), Le(1, 4)) << "next slot";
  EXPECT_EQ(bytes.substr(16, 4), Le(serials.back(), 4)) << "the newest in the oldest's slot";
  ASSERT_TRUE(record.Take(dir.dir(), 1'000'000));
  EXPECT_FALSE(record.Holds(0x903ffd19));
  EXPECT_TRUE(record.Holds(serials.front()));
  EXPECT_TRUE(record.Holds(serials.back()));
  record.Release();
}

TEST(SerialRecordTest, GarbageSaysLess) {
  // Whatever the file holds, writers go on, never repeat a serial among
  // themselves, and leave a record behind that works.
  const std::uint32_t kKept = 0x61fa9e00;  // MsgIdNumber(0, kStart)
  std::string wrong_magic = Record({kKept});
  wrong_magic[0] = 'X';
  std::string wrong_version = Record({kKept});
  wrong_version[8] = 2;
  static const struct {
    const char* name;
    std::string bytes;
    bool keeps;  // kKept still counts: the first serial avoids it
  } kCases[] = {
      {"empty", "", false},
      {"random bytes of a record's size", testing::RandomBytes(SerialRecord::kSize, 1), false},
      {"random bytes, short", testing::RandomBytes(100, 2), false},
      {"random bytes, longer", testing::RandomBytes(3 * SerialRecord::kSize, 3), false},
      {"wrong magic", wrong_magic, false},
      {"wrong version", wrong_version, false},
      {"torn: cut short", Record({kKept}).substr(0, 8000), false},
      {"next slot out of range", Record({kKept}, 70000), true},
      {"well formed", Record({kKept}), true},
  };
  for (const auto& c : kCases) {
    TempDir dir;
    WriteFile(dir.path() / SerialRecord::kFileName, c.bytes);
    FixedClock clock(kStart);
    clock.set_ticking(true);
    SerialSource source(clock, platform::HostFileSystem());
    std::vector<std::uint32_t> serials = Take(source, dir.dir(), 30);
    EXPECT_EQ(Repeats(serials), 0) << c.name;
    EXPECT_EQ(serials.front() == kKept, !c.keeps) << c.name;
    EXPECT_EQ(ReadFile(dir.path() / SerialRecord::kFileName).size(), SerialRecord::kSize) << c.name;
    SerialRecord record(platform::HostFileSystem(), clock);
    ASSERT_TRUE(record.Take(dir.dir(), 1'000'000)) << c.name;
    for (std::uint32_t serial : serials) EXPECT_TRUE(record.Holds(serial)) << c.name;
  }
  {
    // Not a file at all: the writer goes on by its own window.
    TempDir dir;
    std::filesystem::create_directories(dir.path() / SerialRecord::kFileName);
    FixedClock clock(kStart);
    SerialSource source(clock, platform::HostFileSystem());
    EXPECT_EQ(Repeats(Take(source, dir.dir(), 20)), 0);
    EXPECT_FALSE(source.record()->given_up());
  }
}

TEST(SerialRecordTest, EveryFailingOperationOfTheRecord) {
  // Each operation on the record fails in turn (once, for good, and as a
  // full disk): every message still gets a serial, none twice, and what is
  // left on disk is a record or says less.
  constexpr int kMessages = 3;
  std::uint64_t count = 0;
  {
    TempDir dir;
    FaultFileSystem fs(platform::HostFileSystem());
    FixedClock clock(kStart);
    clock.set_ticking(true);
    SerialSource source(clock, fs);
    Take(source, dir.dir(), kMessages);
    count = fs.operations();
    for (const char* operation : {"try-open-locked", "read", "seek", "write", "close"}) {
      bool seen = false;
      for (const std::string& entry : fs.log()) seen |= entry.starts_with(operation);
      EXPECT_TRUE(seen) << operation;
    }
  }
  for (FaultFileSystem::Mode mode : {FaultFileSystem::Mode::kOnce, FaultFileSystem::Mode::kFromThen,
                                     FaultFileSystem::Mode::kDiskFull}) {
    for (std::uint64_t k = 1; k <= count; ++k) {
      TempDir dir;
      FaultFileSystem fs(platform::HostFileSystem());
      fs.FailAt(k, mode);
      FixedClock clock(kStart);
      clock.set_ticking(true);
      SerialSource source(clock, fs);
      std::vector<std::uint32_t> serials = Take(source, dir.dir(), kMessages);
      std::string what = fs.Describe(k) + " mode " + std::to_string(static_cast<int>(mode));
      EXPECT_EQ(Repeats(serials), 0) << what;
      EXPECT_FALSE(source.record()->given_up()) << what;
      // Whatever was left, the next writer reads it without trouble.
      FixedClock later(kStart);
      later.set_ticking(true);
      SerialSource next(later, platform::HostFileSystem());
      EXPECT_EQ(Repeats(Take(next, dir.dir(), kMessages)), 0) << what;
    }
  }
}

TEST(SerialRecordTest, RecordThatCannotBeWrittenIsStillRead) {
  // A record that cannot be written (a full disk, whose writes stop half
  // way): its serials are kept clear of, and they stay in it.
  TempDir dir;
  FixedClock first_clock(kStart);
  first_clock.set_ticking(true);
  SerialSource first(first_clock, platform::HostFileSystem());
  std::vector<std::uint32_t> serials = Take(first, dir.dir(), 25);
  const std::string before = ReadFile(dir.path() / SerialRecord::kFileName);

  FaultFileSystem read_only(platform::HostFileSystem());
  read_only.FailAt(1, FaultFileSystem::Mode::kDiskFull);
  FixedClock clock(kStart);
  clock.set_ticking(true);
  SerialSource second(clock, read_only);
  std::vector<std::uint32_t> more = Take(second, dir.dir(), 25);
  serials.insert(serials.end(), more.begin(), more.end());
  EXPECT_EQ(Repeats(serials), 0);
  EXPECT_GT(read_only.faults(), 0u);
  const std::size_t kept = SerialRecord::kHeaderSize + 4 * 25;
  EXPECT_EQ(ReadFile(dir.path() / SerialRecord::kFileName).substr(0, kept), before.substr(0, kept));
}

TEST(SerialRecordTest, LockHeldByAnother) {
  TempDir dir;
  const std::string path = dir.dir() + std::string(SerialRecord::kFileName);
  platform::FileSystem& fs = platform::HostFileSystem();
  bool busy = false;
  {
    // Let go of during the wait, as another run does: the writer waits for
    // it and then keeps to the record.
    auto held = fs.TryOpenLocked(path, &busy);
    ASSERT_NE(held, nullptr);
    FixedClock clock(kStart);
    clock.set_on_sleep([&] { held.reset(); });
    SerialSource source(clock, fs);
    std::uint32_t serial = 0;
    EXPECT_TRUE(source.Next(dir.dir(), &serial));
    EXPECT_EQ(clock.sleeps(), 1);
    EXPECT_FALSE(source.record()->given_up());
    EXPECT_EQ(ReadFile(dir.path() / SerialRecord::kFileName), Record({serial}));
  }
  {
    // Held for ever by a stranger: after one wait the writer goes on by its
    // own window for the rest of the run, without waiting again.
    const std::string before = ReadFile(dir.path() / SerialRecord::kFileName);
    auto held = fs.TryOpenLocked(path, &busy);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(fs.TryOpenLocked(path, &busy), nullptr);
    EXPECT_TRUE(busy);
    FixedClock clock({2024, 3, 7, 9, 5, 1, 0});
    SerialSource source(clock, fs);
    std::vector<std::uint32_t> serials = Take(source, dir.dir(), 20);
    EXPECT_EQ(Repeats(serials), 0);
    EXPECT_TRUE(source.record()->given_up());
    EXPECT_EQ(clock.MonotonicMicros(), SerialRecord::kLockPatienceMicros);
    EXPECT_EQ(ReadFile(dir.path() / SerialRecord::kFileName), before);
  }
}

}  // namespace
}  // namespace quorbel::fido
