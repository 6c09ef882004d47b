#include "fido/serial_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "fido/msgid_serial.h"
#include "fido/packet_writer.h"
#include "fido/writer_test_support.h"
#include "tests/support/fakes.h"
#include "tests/support/fault_file_system.h"
#include "tests/support/sanitized.h"

namespace quorbel::fido {
namespace {

namespace fs = std::filesystem;

using testing::AddHundredths;
using testing::FaultFileSystem;
using testing::FixedClock;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

constexpr ClockStamp kStart{2024, 3, 7, 9, 5, 0, 0};
constexpr std::size_t kPage = SerialRecord::kPageSize;

std::string Le(std::uint32_t value, int bytes) {
  std::string text;
  for (int i = 0; i < bytes; ++i) text += static_cast<char>((value >> (8 * i)) & 0xFF);
  return text;
}

// A record as version 1 wrote it: a ring of 4,096 serials, these oldest
// first, and the next slot behind them (or `next` when given).
std::string Ring(const std::vector<std::uint32_t>& serials, std::uint32_t next = 0xFFFFFFFF) {
  std::string bytes = "QBSERIAL" + Le(1, 2) + Le(4096, 2) +
                      Le(next == 0xFFFFFFFF ? static_cast<std::uint32_t>(serials.size()) : next, 4);
  for (std::uint32_t serial : serials) bytes += Le(serial, 4);
  bytes.resize(16 + 4 * 4096, '\0');
  return bytes;
}

// A header of the table.
std::string Header(std::uint16_t level, std::uint32_t split, std::uint32_t entries,
                   std::uint16_t version = 2, std::uint16_t page = 4096) {
  return "QBSERIAL" + Le(version, 2) + Le(page, 2) + Le(level, 2) + Le(0, 2) + Le(split, 4) +
         Le(entries, 4);
}

// A bucket holding these serials, each of `day`, with `count` said (or
// their number).
std::string Bucket(const std::vector<std::uint32_t>& serials, std::uint16_t day,
                   std::uint32_t count = 0xFFFFFFFF) {
  std::string page(kPage, '\0');
  std::string n = Le(count == 0xFFFFFFFF ? static_cast<std::uint32_t>(serials.size()) : count, 2);
  page.replace(0, 2, n);
  for (std::size_t i = 0; i < serials.size(); ++i) {
    page.replace(4 + 4 * i, 4, Le(serials[i], 4));
    page.replace(4 + 4 * SerialRecord::kBucketEntries + 2 * i, 2, Le(day, 2));
  }
  return page;
}

// A record file: the header page, then the buckets.
std::string Table(const std::string& header, const std::vector<std::string>& buckets) {
  std::string bytes = header;
  bytes.resize(kPage, '\0');
  for (const std::string& bucket : buckets) bytes += bucket;
  return bytes;
}

// One file in memory that every TryOpenLocked() opens, as the record's
// file on a disk, counting the calls a disk would get for it. Everything
// else goes to the host.
class MemoryRecordFileSystem : public testing::ForwardingFileSystem {
 public:
  MemoryRecordFileSystem() : ForwardingFileSystem(platform::HostFileSystem()) {}

  std::unique_ptr<platform::File> TryOpenLocked(std::string_view, bool* busy,
                                                std::string*) override {
    *busy = false;
    ++calls;
    return std::make_unique<BytesFile>(*this);
  }

  std::string bytes;
  std::uint64_t calls = 0;  // opens, reads, writes, cuts, sizes and closes

 private:
  class BytesFile : public platform::File {
   public:
    explicit BytesFile(MemoryRecordFileSystem& fs) : fs_(fs) {}
    std::int64_t Read(void* buffer, std::size_t n, std::string* = nullptr) override {
      std::int64_t got = ReadAt(at_, buffer, n);
      if (got > 0) at_ += static_cast<std::uint64_t>(got);
      return got;
    }
    bool Write(const void* data, std::size_t n, std::string* = nullptr) override {
      if (!WriteAt(at_, data, n)) return false;
      at_ += n;
      return true;
    }
    bool Seek(std::uint64_t offset) override {
      ++fs_.calls;
      at_ = offset;
      return true;
    }
    std::int64_t ReadAt(std::uint64_t offset, void* buffer, std::size_t n,
                        std::string* = nullptr) override {
      ++fs_.calls;
      if (offset >= fs_.bytes.size()) return 0;
      n = std::min<std::size_t>(n, fs_.bytes.size() - offset);
      std::memcpy(buffer, fs_.bytes.data() + offset, n);
      return static_cast<std::int64_t>(n);
    }
    bool WriteAt(std::uint64_t offset, const void* data, std::size_t n,
                 std::string* = nullptr) override {
      ++fs_.calls;
      if (fs_.bytes.size() < offset + n) fs_.bytes.resize(offset + n, '\0');
      std::memcpy(fs_.bytes.data() + offset, data, n);
      return true;
    }
    bool Truncate(std::uint64_t length) override {
      ++fs_.calls;
      fs_.bytes.resize(length);
      return true;
    }
    bool Size(std::uint64_t* size) override {
      ++fs_.calls;
      *size = fs_.bytes.size();
      return true;
    }
    bool Sync(std::string* = nullptr) override { return true; }
    void StartSync() override {}
    bool Close(std::string* = nullptr) override {
      ++fs_.calls;
      return true;
    }

   private:
    MemoryRecordFileSystem& fs_;
    std::uint64_t at_ = 0;
  };
};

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

// Distinct serials from a mix of `seed` and i, none 0.
std::vector<std::uint32_t> Distinct(std::size_t count, std::uint32_t seed) {
  std::vector<std::uint32_t> serials;
  for (std::uint32_t i = 1; serials.size() < count; ++i) {
    serials.push_back((i * 0x9E3779B1U) ^ seed);
  }
  return serials;
}

TEST(SerialRecordTest, DayNumberCountsCalendarDays) {
  static const struct {
    ClockStamp stamp;
    std::uint16_t day;
  } kCases[] = {
      {{1980, 1, 1, 0, 0, 0, 0}, 0},
      {{1980, 3, 1, 23, 59, 59, 99}, 60},  // 1980 is a leap year
      {{2000, 2, 29, 0, 0, 0, 0}, 7364},
      {{2000, 3, 1, 0, 0, 0, 0}, 7365},
      {{2024, 3, 7, 9, 5, 0, 0}, 16137},
      {{2024, 12, 26, 0, 0, 0, 0}, 16431},
      {{2025, 1, 1, 0, 0, 0, 0}, 16437},
      {{2100, 3, 1, 0, 0, 0, 0}, 43889},  // 2100 is no leap year
      {{2159, 6, 6, 0, 0, 0, 0}, 65535},
      {{2159, 6, 7, 0, 0, 0, 0}, 0},  // kept modulo 65,536
      // A clock that says nonsense still gives a day.
      {{2024, 0, 0, 0, 0, 0, 0}, DayNumber({2024, 1, 1, 0, 0, 0, 0})},
      {{2024, 13, 40, 0, 0, 0, 0}, DayNumber({2024, 12, 31, 0, 0, 0, 0})},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.stamp.year) + "-" + std::to_string(c.stamp.month) + "-" +
                 std::to_string(c.stamp.day));
    EXPECT_EQ(DayNumber(c.stamp), c.day);
  }
}

TEST(SerialRecordTest, WritersOfOneHoldNeverShareASerial) {
  testing::StopFlag stop;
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
    SCOPED_TRACE(c.name);
    TempDir dir;
    FixedClock clock_a(kStart), clock_b(kStart);
    clock_a.set_ticking(true);
    clock_b.set_ticking(true);
    auto source = [&](FixedClock& clock) {
      return c.shared ? std::make_unique<SerialSource>(clock, platform::HostFileSystem(), stop)
                      : std::make_unique<SerialSource>(clock, stop);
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
      EXPECT_EQ(Repeats(serials), 0);
    } else {
      EXPECT_EQ(Repeats(serials), c.messages) << "the fault the record mends";
    }
  }
}

TEST(SerialRecordTest, FileLayout) {
  testing::StopFlag stop;
  TempDir dir;
  const fs::path file = dir.path() / SerialRecord::kFileName;
  FixedClock clock;
  SerialRecord record(platform::HostFileSystem(), clock, stop);
  ASSERT_TRUE(record.Take(dir.dir(), 1'000'000));
  EXPECT_TRUE(record.Claim(0x903ffd19, 16137));
  EXPECT_FALSE(record.Claim(0x903ffd19, 16137)) << "claimed once";
  record.Release();
  // The header and one bucket: the serial and its day.
  EXPECT_EQ(ReadFile(file), Table(Header(0, 0, 1), {Bucket({0x903ffd19}, 16137)}));
  EXPECT_EQ(record.buckets(), 1u);
}

TEST(SerialRecordTest, GrowsOneBucketAtATimeAtABoundedCost) {
  testing::StopFlag stop;
  // 20,000 serials: the table splits a bucket whenever the entries fill
  // 45 % of its room, never two at once; each serial costs a few calls
  // whatever the size, and every one stays claimed.
  MemoryRecordFileSystem memory;
  FixedClock clock;
  SerialRecord record(memory, clock, stop);
  const std::vector<std::uint32_t> serials = Distinct(20000, 0x5eed);
  std::uint32_t buckets = 1;
  std::uint64_t most_calls = 0;
  for (std::size_t i = 0; i < serials.size(); ++i) {
    const std::uint64_t before = memory.calls;
    ASSERT_TRUE(record.Take("HOLD/", 1'000'000));
    ASSERT_TRUE(record.Claim(serials[i], 16137)) << i;
    record.Release();
    most_calls = std::max(most_calls, memory.calls - before);
    ASSERT_LE(record.buckets(), buckets + 1) << i;
    buckets = record.buckets();
    ASSERT_EQ(memory.bytes.size(), kPage * (buckets + 1)) << i;
  }
  // Open, header, bucket, bucket, header and close; a split reads one more
  // bucket and writes two.
  EXPECT_LE(most_calls, 9u);
  const double fill = static_cast<double>(serials.size()) /
                      (static_cast<double>(buckets) * SerialRecord::kBucketEntries);
  EXPECT_GT(fill, 0.40);
  EXPECT_LE(fill, 0.45);
  ASSERT_TRUE(record.Take("HOLD/", 1'000'000));
  for (std::uint32_t serial : serials) EXPECT_FALSE(record.Claim(serial, 16140)) << serial;
  record.Release();
}

TEST(SerialRecordTest, SerialsAreKeptThreeYears) {
  testing::StopFlag stop;
  MemoryRecordFileSystem memory;
  FixedClock clock;
  SerialRecord record(memory, clock, stop);
  constexpr std::uint16_t kDay = 16137;
  const std::vector<std::uint32_t> first = Distinct(10000, 1);
  ASSERT_TRUE(record.Take("HOLD/", 1'000'000));
  for (std::uint32_t serial : first) ASSERT_TRUE(record.Claim(serial, kDay));
  const std::uint32_t buckets = record.buckets();
  static const struct {
    const char* name;
    std::uint16_t day;
    bool free;
  } kCases[] = {
      {"the same day", kDay, false},
      {"three years of leap years later", kDay + SerialRecord::kKeptDays, false},
      {"a day more", kDay + SerialRecord::kKeptDays + 1, true},
      {"a clock set back a year", kDay - 366, false},
      {"so far on that it reads as a day ahead", static_cast<std::uint16_t>(kDay + 40000), false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(record.Claim(first[0], c.day), c.free);
    EXPECT_EQ(record.Claim(first[1], c.day), c.free);
  }
  // Three years on, the same volume again takes the places of the old
  // serials instead of growing the file (a little, where a bucket gets
  // more than it had).
  const std::uint16_t later = kDay + SerialRecord::kKeptDays + 1;
  for (std::uint32_t serial : Distinct(10000, 2)) ASSERT_TRUE(record.Claim(serial, later));
  EXPECT_LE(record.buckets(), buckets + buckets / 10);
  // Those are kept from their day on, and the old ones are free.
  EXPECT_FALSE(record.Claim(Distinct(1, 2)[0], later + 1));
  EXPECT_TRUE(record.Claim(first[9999], later));
  record.Release();
}

TEST(SerialRecordTest, FullBucketRefusesAndTheTableGrows) {
  testing::StopFlag stop;
  // A header whose entry count is far too low (a torn write) and a bucket
  // full of serials kept: a new serial of that bucket is not used, and
  // the table grows, so that the next serials find room.
  constexpr std::uint16_t kDay = 16137;
  const std::vector<std::uint32_t> full = Distinct(SerialRecord::kBucketEntries, 7);
  MemoryRecordFileSystem memory;
  memory.bytes = Table(Header(0, 0, 1), {Bucket(full, kDay)});
  FixedClock clock;
  SerialRecord record(memory, clock, stop);
  ASSERT_TRUE(record.Take("HOLD/", 1'000'000));
  EXPECT_FALSE(record.Claim(0x12345678, kDay));
  EXPECT_EQ(record.buckets(), 2u);
  int claimed = 0;
  for (std::uint32_t serial : Distinct(50, 8)) claimed += record.Claim(serial, kDay) ? 1 : 0;
  EXPECT_GE(claimed, 40);
  for (std::uint32_t serial : full) EXPECT_FALSE(record.Claim(serial, kDay)) << serial;
  record.Release();
}

TEST(SerialRecordTest, DamagedRecordsAreStartedAnewOrSayLess) {
  testing::StopFlag stop;
  // Whatever the file holds, writers go on, never repeat a serial among
  // themselves, and leave a record behind that works. Where the bytes
  // still say something, the serial in them stays claimed.
  const std::uint32_t kKept = 0x61fa9e00;  // MsgIdNumber(0, kStart)
  const std::uint16_t kToday = DayNumber(kStart);
  const std::string one_bucket = Table(Header(0, 0, 1), {Bucket({kKept}, kToday)});
  std::string foreign = Bucket({kKept}, kToday);
  static const struct {
    const char* name;
    std::string bytes;
    bool keeps;  // kKept still counts: the first serial avoids it
  } kCases[] = {
      {"empty", "", false},
      {"random bytes, a page", testing::RandomBytes(kPage, 1), false},
      {"random bytes, short", testing::RandomBytes(100, 2), false},
      {"random bytes, long", testing::RandomBytes(5 * kPage, 3), false},
      {"wrong magic", "XBSERIAL" + one_bucket.substr(8), false},
      {"wrong version", one_bucket.substr(0, 8) + Le(3, 2) + one_bucket.substr(10), false},
      {"wrong page size", Table(Header(0, 0, 1, 2, 512), {Bucket({kKept}, kToday)}), false},
      {"level too high", Table(Header(23, 0, 1), {Bucket({kKept}, kToday)}), false},
      {"split beyond the level", Table(Header(1, 2, 1), {Bucket({kKept}, kToday)}), false},
      {"header cut short", one_bucket.substr(0, 20), false},
      {"a ring cut short", Ring({kKept}).substr(0, 8000), false},
      {"a ring too long", Ring({kKept}) + "x", false},
      {"well formed", one_bucket, true},
      {"bucket cut short after the first day", one_bucket.substr(0, kPage + 3000), true},
      {"bucket cut short before the first day", one_bucket.substr(0, kPage + 40), false},
      {"bucket missing", Table(Header(0, 0, 1), {}), false},
      {"count beyond the room", Table(Header(0, 0, 1), {Bucket({kKept}, kToday, 60000)}), true},
      {"a version 1 ring", Ring({kKept}), true},
      {"a version 1 ring, next slot out of range", Ring({kKept}, 70000), true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir.path() / SerialRecord::kFileName, c.bytes);
    FixedClock clock(kStart);
    clock.set_ticking(true);
    SerialSource source(clock, platform::HostFileSystem(), stop);
    std::vector<std::uint32_t> serials = Take(source, dir.dir(), 30);
    EXPECT_EQ(Repeats(serials), 0);
    EXPECT_EQ(serials.front() == kKept, !c.keeps);
    // What is left is a table, which holds them all.
    const std::string left = ReadFile(dir.path() / SerialRecord::kFileName);
    EXPECT_EQ(left.substr(0, 10), "QBSERIAL" + Le(2, 2));
    EXPECT_EQ(left.size() % kPage, 0u);
    FixedClock later(kStart);
    SerialRecord record(platform::HostFileSystem(), later, stop);
    ASSERT_TRUE(record.Take(dir.dir(), 1'000'000));
    for (std::uint32_t serial : serials) EXPECT_FALSE(record.Claim(serial, kToday)) << serial;
    record.Release();
  }
  {
    // Not a file at all: the writer goes on by its own window.
    TempDir dir;
    fs::create_directories(dir.path() / SerialRecord::kFileName);
    FixedClock clock(kStart);
    SerialSource source(clock, platform::HostFileSystem(), stop);
    EXPECT_EQ(Repeats(Take(source, dir.dir(), 20)), 0);
    EXPECT_FALSE(source.record()->given_up());
  }
}

TEST(SerialRecordTest, SplitCutShortLosesNothing) {
  testing::StopFlag stop;
  // A split that wrote the new bucket and the header but not the old
  // bucket: the old one still holds the entries that moved. Every serial
  // stays claimed, and the old bucket sheds the copies before it refuses
  // anything for want of room.
  constexpr std::uint16_t kDay = 16137;
  MemoryRecordFileSystem memory;
  FixedClock clock;
  SerialRecord record(memory, clock, stop);
  ASSERT_TRUE(record.Take("HOLD/", 1'000'000));
  // 45 % of a bucket is 306.45 entries: the 307th splits the first bucket.
  const std::vector<std::uint32_t> serials = Distinct(307, 11);
  for (std::uint32_t serial : serials) ASSERT_TRUE(record.Claim(serial, kDay));
  record.Release();
  ASSERT_EQ(record.buckets(), 2u);
  ASSERT_EQ(memory.bytes.size(), 3 * kPage);
  // The old bucket as it was before the split: all 307, in their order.
  memory.bytes.replace(kPage, kPage, Bucket(serials, kDay));
  ASSERT_TRUE(record.Take("HOLD/", 1'000'000));
  for (std::uint32_t serial : serials) EXPECT_FALSE(record.Claim(serial, kDay)) << serial;
  int refused = 0;
  for (std::uint32_t serial : Distinct(3000, 13)) refused += record.Claim(serial, kDay) ? 0 : 1;
  EXPECT_EQ(refused, 0);
  for (std::uint32_t serial : serials) EXPECT_FALSE(record.Claim(serial, kDay)) << serial;
  record.Release();
}

TEST(SerialRecordTest, EveryFailingOperationOfTheRecord) {
  testing::StopFlag stop;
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
    SerialSource source(clock, fs, stop);
    Take(source, dir.dir(), kMessages);
    count = fs.operations();
    for (const char* operation : {"try-open-locked", "read", "write", "close"}) {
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
      SerialSource source(clock, fs, stop);
      std::vector<std::uint32_t> serials = Take(source, dir.dir(), kMessages);
      SCOPED_TRACE(fs.Describe(k) + " mode " + std::to_string(static_cast<int>(mode)));
      EXPECT_EQ(Repeats(serials), 0);
      EXPECT_FALSE(source.record()->given_up());
      // Whatever was left, the next writer reads it without trouble.
      FixedClock later(kStart);
      later.set_ticking(true);
      SerialSource next(later, platform::HostFileSystem(), stop);
      EXPECT_EQ(Repeats(Take(next, dir.dir(), kMessages)), 0);
    }
  }
}

TEST(SerialRecordTest, RecordThatCannotBeWrittenIsStillRead) {
  testing::StopFlag stop;
  // A record that cannot be written (a full disk, whose writes stop half
  // way): its serials are kept clear of, and stay in it.
  TempDir dir;
  FixedClock first_clock(kStart);
  first_clock.set_ticking(true);
  SerialSource first(first_clock, platform::HostFileSystem(), stop);
  std::vector<std::uint32_t> serials = Take(first, dir.dir(), 25);

  FaultFileSystem full(platform::HostFileSystem());
  full.FailWhere([](const FaultFileSystem::Entry& entry) {
    return entry.operation == FaultFileSystem::Operation::kWrite;
  });
  FixedClock clock(kStart);
  clock.set_ticking(true);
  SerialSource second(clock, full, stop);
  std::vector<std::uint32_t> more = Take(second, dir.dir(), 25);
  serials.insert(serials.end(), more.begin(), more.end());
  EXPECT_EQ(Repeats(serials), 0);
  EXPECT_GT(full.faults(), 0u);
  FixedClock later(kStart);
  SerialRecord record(platform::HostFileSystem(), later, stop);
  ASSERT_TRUE(record.Take(dir.dir(), 1'000'000));
  for (std::size_t i = 0; i < 25; ++i) {
    EXPECT_FALSE(record.Claim(serials[i], DayNumber(kStart))) << i;
  }
  record.Release();
}

TEST(SerialRecordTest, SecondNameIsLeftAlone) {
  testing::StopFlag stop;
  // A hard link at the record's name to a file elsewhere (anyone who can
  // write HOLD can make one; backups made with `cp -al` share files so):
  // that file is never written, and the writer keeps to its own window.
  TempDir dir;
  fs::create_directories(dir.path() / "HOLD");
  const std::string notes = testing::RandomBytes(108894, 4);
  WriteFile(dir.path() / "notes.txt", notes);
  fs::create_hard_link(dir.path() / "notes.txt", dir.path() / "HOLD" / SerialRecord::kFileName);
  FixedClock clock(kStart);
  clock.set_ticking(true);
  SerialSource source(clock, platform::HostFileSystem(), stop);
  EXPECT_EQ(Repeats(Take(source, dir.dir() + "HOLD/", 300)), 0);
  EXPECT_FALSE(source.record()->given_up());
  EXPECT_EQ(ReadFile(dir.path() / "notes.txt"), notes);
  EXPECT_EQ(ReadFile(dir.path() / "HOLD" / SerialRecord::kFileName), notes);
}

TEST(SerialRecordTest, LockHeldByAnother) {
  testing::StopFlag stop;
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
    SerialSource source(clock, fs, stop);
    std::uint32_t serial = 0;
    EXPECT_TRUE(source.Next(dir.dir(), &serial));
    EXPECT_EQ(clock.sleeps(), 1);
    EXPECT_FALSE(source.record()->given_up());
    EXPECT_EQ(ReadFile(dir.path() / SerialRecord::kFileName),
              Table(Header(0, 0, 1), {Bucket({serial}, DayNumber(kStart))}));
  }
  {
    // Held for two seconds, as a run that a loaded machine does not let
    // run again for that long: the writer waits, sleeping longer and
    // longer (not a poll every tenth of a millisecond), and keeps to the
    // record: giving up then would hand out serials that others took.
    auto held = fs.TryOpenLocked(path, &busy);
    ASSERT_NE(held, nullptr);
    const platform::ClockStamp later = {2024, 3, 7, 9, 5, 0, 50};
    FixedClock clock(later);
    clock.set_on_sleep([&] {
      if (clock.MonotonicMicros() >= 2'000'000) held.reset();
    });
    SerialSource source(clock, fs, stop);
    std::uint32_t serial = 0;
    EXPECT_TRUE(source.Next(dir.dir(), &serial));
    EXPECT_FALSE(source.record()->given_up());
    EXPECT_LT(clock.sleeps(), 250);
    // The serial is in the record: another writer may not claim it.
    SerialRecord check(fs, clock, stop);
    ASSERT_TRUE(check.Take(dir.dir(), clock.MonotonicMicros() + 1'000'000));
    EXPECT_FALSE(check.Claim(serial, DayNumber(later)));
    check.Release();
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
    SerialSource source(clock, fs, stop);
    std::vector<std::uint32_t> serials = Take(source, dir.dir(), 20);
    EXPECT_EQ(Repeats(serials), 0);
    EXPECT_TRUE(source.record()->given_up());
    EXPECT_EQ(clock.MonotonicMicros(), SerialRecord::kLockPatienceMicros);
    EXPECT_EQ(ReadFile(dir.path() / SerialRecord::kFileName), before);
  }
}

// The serial of one message written at `stamp` by a writer of its own (a
// run) that wrote `before` messages earlier that day, so that its counter
// stands at `before`.
std::uint32_t WriteAt(platform::FileSystem& fs, ClockStamp stamp, int before) {
  testing::StopFlag stop;
  FixedClock clock({stamp.year, stamp.month, stamp.day, 0, 0, 0, 0});
  clock.set_ticking(true);
  SerialSource source(clock, fs, stop);
  Take(source, "HOLD/", before);
  clock.Set(stamp);
  clock.set_running(true);
  std::uint32_t serial = 0;
  EXPECT_TRUE(source.Next("HOLD/", &serial));
  source.Written(serial);
  return serial;
}

TEST(SerialRecordTest, AuditCaseDoesNotRepeat) {
  testing::StopFlag stop;
  // A packet on 26 December 2024 at 13:45:30.25, 4,100 packets on 28
  // December (more than the ring of earlier versions held), and a packet
  // on 1 January 2025 at the same time of day: the formula gives the first
  // serial again, and the record refuses it, though the first packet has
  // left HOLD as the robot routed it.
  WriterScene scene;
  const ClockStamp first_stamp{2024, 12, 26, 13, 45, 30, 25};
  const ClockStamp last_stamp{2025, 1, 1, 13, 45, 30, 25};
  ASSERT_EQ(MsgIdSerial(0, first_stamp).str(), "209c3d19");
  ASSERT_EQ(MsgIdSerial(0, last_stamp).str(), "209c3d19");
  FixedClock first_clock(first_stamp);
  PacketWriter first(platform::HostFileSystem(), first_clock, stop);
  std::optional<std::string> name = first.WritePacket(scene.request());
  ASSERT_TRUE(name);
  EXPECT_TRUE(name->ends_with("209c3d19.pkt"));
  fs::remove(*name);

  FixedClock busy_clock({2024, 12, 28, 10, 0, 0, 0});
  busy_clock.set_ticking(true);
  SerialSource busy(busy_clock, platform::HostFileSystem(), stop);
  std::vector<std::uint32_t> serials = Take(busy, scene.texts.hold_dir, 4100);
  serials.push_back(0x209c3d19);

  FixedClock last_clock(last_stamp);
  last_clock.set_running(true);
  PacketWriter last(platform::HostFileSystem(), last_clock, stop);
  name = last.WritePacket(scene.request());
  ASSERT_TRUE(name);
  EXPECT_FALSE(name->ends_with("209c3d19.pkt")) << *name;
  const std::string base = name->substr(name->size() - 12, 8);
  EXPECT_EQ(base, MsgIdSerial(0, AddHundredths(last_stamp, 1)).str()) << "a hundredth later";
  EXPECT_NE(scene.Hold(base + ".pkt").find("MSGID: 2:100/9 " + base + "\r"), std::string::npos);
  serials.push_back(static_cast<std::uint32_t>(std::stoul(base, nullptr, 16)));
  EXPECT_EQ(Repeats(serials), 0);
}

TEST(SerialRecordTest, AliasPairsOfTheFormulaNeverRepeat) {
  testing::StopFlag stop;
  // Readings far apart that the formula gives one serial, with 5,000
  // messages of other writers between them (more than the ring of
  // earlier versions held): the second writer never gets the first's.
  static const struct {
    const char* name;
    ClockStamp first;
    int first_counter;
    ClockStamp between;  // where the 5,000 others go
    ClockStamp second;
    int second_counter;
  } kCases[] = {
      {"the 31st and the 1st",
       {2024, 1, 31, 13, 45, 30, 25},
       0,
       {2024, 1, 31, 20, 0, 0, 0},
       {2024, 2, 1, 13, 45, 30, 25},
       0},
      {"the 31st and the 1st, late",
       {2024, 3, 31, 23, 59, 59, 99},
       3,
       {2024, 4, 1, 10, 0, 0, 0},
       {2024, 4, 1, 23, 59, 59, 99},
       3},
      {"26 December and 1 January",
       {2024, 12, 26, 13, 45, 30, 25},
       0,
       {2024, 12, 28, 10, 0, 0, 0},
       {2025, 1, 1, 13, 45, 30, 25},
       0},
      {"31 December and 6 January",
       {2024, 12, 31, 8, 0, 0, 0},
       7,
       {2025, 1, 2, 10, 0, 0, 0},
       {2025, 1, 6, 8, 0, 0, 0},
       7},
      {"a counter step and the next year",
       {2024, 5, 17, 13, 45, 30, 25},
       1,
       {2024, 11, 2, 10, 0, 0, 0},
       {2025, 5, 17, 13, 45, 30, 25},
       0},
      {"2^25 seconds of the formula, 399 days",
       {2024, 3, 7, 12, 0, 0, 50},
       0,
       {2024, 9, 1, 10, 0, 0, 0},
       {2025, 4, 10, 20, 40, 32, 50},
       0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t alias = MsgIdNumber(static_cast<std::uint8_t>(c.first_counter), c.first);
    ASSERT_EQ(MsgIdNumber(static_cast<std::uint8_t>(c.second_counter), c.second), alias)
        << "the formula repeats";
    MemoryRecordFileSystem memory;
    std::vector<std::uint32_t> serials = {WriteAt(memory, c.first, c.first_counter)};
    ASSERT_EQ(serials[0], alias);
    FixedClock clock(c.between);
    clock.set_ticking(true);
    SerialSource others(clock, memory, stop);
    std::vector<std::uint32_t> between = Take(others, "HOLD/", 5000);
    serials.insert(serials.end(), between.begin(), between.end());
    serials.push_back(WriteAt(memory, c.second, c.second_counter));
    EXPECT_NE(serials.back(), alias);
    EXPECT_EQ(Repeats(serials), 0);
  }
}

TEST(SerialRecordTest, AYearAtTenThousandADayRepeatsNoSerial) {
  testing::StopFlag stop;
  // A year of a busy robot: 10,000 messages a day in runs of 100 (each a
  // writer of its own, its counter from 0), at the same time every day,
  // through one record. The formula's repeats come back each month (the
  // 31st and the 1st) and at the turn of the year; none gets out. The
  // clock's waits cost nothing here, the record lies in memory.
  const int kPerDay = testing::kSanitized ? 1000 : 10000;
  constexpr int kDays = 365;
  constexpr int kPerRun = 100;
  MemoryRecordFileSystem memory;
  ClockStamp day{2024, 7, 1, 8, 0, 0, 0};
  FixedClock clock(day);
  clock.set_running(true);
  std::vector<std::uint32_t> serials;
  serials.reserve(static_cast<std::size_t>(kDays) * kPerDay);
  std::uint32_t buckets = 0;
  const std::int64_t start = platform::SystemClock().MonotonicMicros();
  for (int d = 0; d < kDays; ++d) {
    clock.Set(day);
    for (int run = 0; run < kPerDay / kPerRun; ++run) {
      SerialSource source(clock, memory, stop);
      for (int m = 0; m < kPerRun; ++m) {
        std::uint32_t serial = 0;
        ASSERT_TRUE(source.Next("HOLD/", &serial)) << d << " " << run << " " << m;
        source.Written(serial);
        serials.push_back(serial);
      }
      buckets = source.record()->buckets();
    }
    day = AddHundredths(day, 24 * 60 * 60 * 100);
  }
  const double micros = static_cast<double>(platform::SystemClock().MonotonicMicros() - start);
  ASSERT_EQ(day, (ClockStamp{2025, 7, 1, 8, 0, 0, 0}));
  const std::size_t messages = serials.size();
  std::sort(serials.begin(), serials.end());
  const auto repeat = std::adjacent_find(serials.begin(), serials.end());
  EXPECT_EQ(repeat, serials.end()) << "serial " << (repeat == serials.end() ? 0 : *repeat);
  EXPECT_EQ(memory.bytes.size(), kPage * (buckets + 1));
  std::cout << "a year at " << kPerDay << " messages a day: " << messages << " messages, "
            << "record of " << memory.bytes.size() << " bytes (" << buckets << " buckets, "
            << static_cast<double>(memory.bytes.size()) / static_cast<double>(messages)
            << " bytes a serial), " << static_cast<double>(memory.calls) / messages
            << " file calls a message, " << clock.sleeps() << " waits for a hundredth, "
            << micros / static_cast<double>(messages) << " us a message in memory\n";
}

// Every serial of `seconds` of readings from `from` on, for the counter
// steps from 0 to `steps` - 1, claimed in the record as writers would.
void Plant(platform::FileSystem& fs, ClockStamp from, int seconds, int steps) {
  testing::StopFlag stop;
  FixedClock clock(from);
  SerialRecord record(fs, clock, stop);
  ASSERT_TRUE(record.Take("HOLD/", 1'000'000));
  for (int hundredth = 0; hundredth < 100 * seconds; ++hundredth) {
    const ClockStamp stamp = AddHundredths(from, hundredth);
    for (int step = 0; step < steps; ++step) {
      ASSERT_TRUE(
          record.Claim(MsgIdNumber(static_cast<std::uint8_t>(step), stamp), DayNumber(stamp)));
    }
  }
  record.Release();
}

TEST(SerialRecordTest, WriterWaitsWhileTheClockMovesAndOthersTakeEverySerial) {
  // The serials of the coming seconds all taken (by other writers at the
  // same moment, a clock set back, a planted record): a writer waits while
  // its clock moves, up to some minutes, and for a clock that stands still
  // a second; a stop ends the wait at once. Its clock's time is its own,
  // so that no case waits here.
  static const struct {
    const char* name;
    int planted_seconds;  // from the clock's reading on
    int steps;            // counter steps planted
    bool moves;           // the clock runs, else it stands still
    int stop_at_sleep;    // a stop asked for during this sleep; 0: none
    bool serial;          // one is had
    std::int64_t waited;  // of the clock's time, to the hundredth
  } kCases[] = {
      {"the next minute", 60, 20, true, 0, true, 60'000'000},
      {"beyond the bound", 200, 1, true, 0, false, SerialSource::kMaxWaitMicros},
      {"a clock that stands still", 60, 20, false, 0, false, SerialSource::kStillClockMicros},
      {"a stop", 60, 20, true, 50, false, 500'000},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    MemoryRecordFileSystem memory;
    Plant(memory, kStart, c.planted_seconds, c.steps);
    FixedClock clock(kStart);
    clock.set_running(c.moves);
    testing::StopFlag stop;
    clock.set_on_sleep(
        [&] { stop.stopped = clock.sleeps() >= c.stop_at_sleep && c.stop_at_sleep != 0; });
    SerialSource source(clock, memory, stop);
    std::uint32_t serial = 0;
    EXPECT_EQ(source.Next("HOLD/", &serial), c.serial);
    EXPECT_NEAR(static_cast<double>(clock.MonotonicMicros()), static_cast<double>(c.waited),
                platform::kMicrosPerHundredth);
    if (c.serial) {
      EXPECT_EQ(serial, MsgIdNumber(0, AddHundredths(kStart, 100 * c.planted_seconds)));
    }
    if (c.stop_at_sleep != 0) {
      EXPECT_EQ(clock.sleeps(), c.stop_at_sleep);
    }
  }
}

}  // namespace
}  // namespace quorbel::fido
