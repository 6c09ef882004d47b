/*
 * Checks packets byte by byte, and what is left behind when writing fails. Each test pairs a
 * scene, which holds the hold directory and the message texts, with a fixed clock and a writer,
 * then looks at the returned path, the files on disk, their bytes or the counter. The fixed clock
 * makes the serial, and with it the file name and the MSGID line, predictable; a ticking one lets
 * the writer reach another serial when a name is taken. Substitute file systems count operations,
 * fail one of them or misreport a name. The stop flag is passed to each writer but never raised.
 */
#include "fido/packet_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fido/msgid_serial.h"
#include "fido/writer_test_support.h"
#include "tests/support/fakes.h"
#include "tests/support/fault_file_system.h"
#include "tests/support/forwarding_file_system.h"

namespace quorbel::fido {
namespace {

using testing::FaultFileSystem;
using testing::FixedClock;
using testing::WriteFile;

TEST(PacketWriterTest, GoldenWithoutPoints) {
  testing::StopFlag stop;
  WriterScene scene;
  // Six characters, so the eight-byte password field expected below ends in two blanks.
  scene.texts.packet_password = "secret";
  FixedClock clock({2024, 3, 7, 9, 5, 0, 0});
  PacketWriter writer(platform::HostFileSystem(), clock, stop);
  std::optional<std::string> name = writer.WritePacket(scene.request());
  ASSERT_TRUE(name);
  // The file name is joined straight to hold_dir, so hold_dir must end with a separator.
  EXPECT_EQ(name, scene.texts.hold_dir + "61fa9e00.pkt");
  ASSERT_EQ(scene.HoldFiles(), std::vector<std::string>{"61fa9e00.pkt"});
  std::string file = scene.Hold("61fa9e00.pkt");

  // Twelve 16-bit fields take 24 bytes and two zero bytes follow, which puts the password at
  // offset 26. The month is counted from 0, so March is 2. Strings holding NULs are built with an
  // explicit length, as the literal would otherwise end at its first NUL.
  std::string header = Le16(9) + Le16(1) + Le16(2024) + Le16(2) + Le16(7) + Le16(9) + Le16(5) +
                       Le16(0) + Le16(0) + Le16(2) + Le16(100) + Le16(100) + std::string(2, '\0') +
                       "secret  " + Le16(2) + Le16(2) + Le16(0) + std::string("\x00\x01", 2) +
                       std::string(2, '\0') + std::string("\x01\x00", 2) + Le16(2) + Le16(2) +
                       Le16(0) + Le16(0) + std::string(4, '\0');
  ASSERT_EQ(header.size(), 58u);
  // The packed message follows the header directly, so its first byte is at offset 58 of the file.
  // Its attribute 0x0181 is stored low byte first, as 81 01.
  std::string packed = Le16(2) + Le16(9) + Le16(1) + Le16(100) + Le16(100) + Le16(0x0181) + Le16(0);
  ASSERT_EQ(packed.size(), 14u);
  // The lengths count the NUL that ends each field: the date is 19 characters plus one, "John
  // Smith" ten plus one. Of the three NULs at the end, the first closes the message text and the
  // other two close the packet.
  std::string variable =
      std::string("07 Mar 24  09:05:00\0", 20) + std::string("John Smith\0", 11) +
      std::string("Night Owl\0", 10) + std::string("faq [1/2]\0", 10) + kPid +
      "\x01INTL 2:100/1 2:100/9\r\x01MSGID: 2:100/9 61fa9e00\r" + kBody + "\r" + kTear +
      " * Origin: Night Owl's library (2:100/9)\r" + std::string(3, '\0');
  EXPECT_EQ(file, header + packed + variable);
  EXPECT_EQ(file.size(), 58u + 14u + variable.size());

  // The same bytes again, by offset and with a name, so that a mismatch points at a field. Offsets
  // written as 58 + n count from the start of the packed message.
  ExpectFields(file, {
                         {0, Le16(9), "origin node"},
                         {2, Le16(1), "destination node"},
                         {4, Le16(2024), "year"},
                         {6, Le16(2), "month - 1"},
                         {18, Le16(2), "packet type"},
                         {20, Le16(100), "origin net"},
                         {22, Le16(100), "destination net"},
                         {26, "secret  ", "password"},
                         {38, Le16(0), "auxiliary net"},
                         {40, std::string("\x00\x01", 2), "capability swapped"},
                         {44, std::string("\x01\x00", 2), "capability"},
                         {50, Le16(0), "origin point"},
                         {52, Le16(0), "destination point"},
                         {58 + 6, Le16(100), "packed origin net"},
                         {58 + 10, std::string("\x81\x01", 2), "attribute"},
                     });
  EXPECT_EQ(file.substr(file.size() - 4), std::string("\r\0\0\0", 4));
  EXPECT_EQ(writer.counter().value(), 1);
}

TEST(PacketWriterTest, GoldenWithPointsOnBothSides) {
  testing::StopFlag stop;
  WriterScene scene;
  // Own and recipient address both carry a point, which brings in the point fields of the header
  // and the FMPT and TOPT lines of the text.
  scene.texts.own_address_text = scene.texts.own_address = "2:450/100.7";
  scene.texts.recipient_address = "2:450/200.3";
  FixedClock clock({2024, 3, 7, 9, 5, 0, 0});
  PacketWriter writer(platform::HostFileSystem(), clock, stop);
  std::optional<std::string> name = writer.WritePacket(scene.request());
  ASSERT_TRUE(name);
  std::string file = scene.Hold("61fa9e00.pkt");
  // With a point as origin, the origin net at offset 20 holds 0xFFFF and the real net, 450, stands
  // in the auxiliary field at 38. The packed message still carries 450 at 58 + 6.
  ExpectFields(file, {
                         {0, Le16(100), "origin node"},
                         {2, Le16(200), "destination node"},
                         {20, Le16(0xFFFF), "origin net of a point"},
                         {22, Le16(450), "destination net"},
                         {26, "        ", "empty password"},
                         {34, Le16(2), "origin zone (QMail)"},
                         {36, Le16(2), "destination zone (QMail)"},
                         {38, Le16(450), "auxiliary net"},
                         {46, Le16(2), "origin zone"},
                         {48, Le16(2), "destination zone"},
                         {50, Le16(7), "origin point"},
                         {52, Le16(3), "destination point"},
                         {58 + 2, Le16(100), "packed origin node"},
                         {58 + 4, Le16(200), "packed destination node"},
                         {58 + 6, Le16(450), "packed origin net: the real one"},
                         {58 + 8, Le16(450), "packed destination net"},
                     });
  // The literal is split after "\x01" because a hex escape takes in every hex digit that follows:
  // "\x01FMPT" would begin with the single character 0x1F. The "T" of TOPT is no hex digit and
  // needs no split.
  std::string text = kPid +
                     "\x01INTL 2:450/200 2:450/100\r\x01"
                     "FMPT 7\r\x01TOPT 3\r" +
                     "\x01MSGID: 2:450/100.7 61fa9e00\r" + kBody + "\r" + kTear +
                     " * Origin: Night Owl's library (2:450/100.7)\r" + std::string(3, '\0');
  // Only the end of the file is compared, from the PID line on. Checking the size first keeps the
  // unsigned subtraction below from wrapping.
  ASSERT_GE(file.size(), text.size());
  EXPECT_EQ(file.substr(file.size() - text.size()), text);
}

TEST(PacketWriterTest, Passwords) {
  testing::StopFlag stop;
  // A short password is filled up with blanks, a long one is cut after eight characters, and
  // letter case and inner blanks are kept: "longerthan8" gives "longerth".
  static const struct {
    std::string password;
    std::string field;
  } kCases[] = {
      {"", "        "},         {"a", "a       "},           {"Secret", "Secret  "},
      {"EIGHTCHR", "EIGHTCHR"}, {"longerthan8", "longerth"}, {"a b", "a b     "},
  };
  for (const auto& c : kCases) {
    // A new scene for each password keeps the hold directory at one file, which the size check
    // below relies on.
    WriterScene scene;
    scene.texts.packet_password = c.password;
    FixedClock clock;
    PacketWriter writer(platform::HostFileSystem(), clock, stop);
    std::optional<std::string> name = writer.WritePacket(scene.request());
    ASSERT_TRUE(name) << c.password;
    std::vector<std::string> files = scene.HoldFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(scene.Hold(files[0]).substr(26, 8), c.field) << "'" << c.password << "'";
  }
}

TEST(PacketWriterTest, MonthsAndNames) {
  testing::StopFlag stop;
  // The two ends of the year: December is stored as 11 and January as 0, while the date text keeps
  // the usual day, month name and two-digit year.
  static const struct {
    ClockStamp stamp;
    unsigned month_field;
    const char* date;
  } kCases[] = {
      {{2024, 12, 31, 23, 59, 59, 0}, 11, "31 Dec 24  23:59:59"},
      {{2025, 1, 1, 0, 0, 0, 0}, 0, "01 Jan 25  00:00:00"},
  };
  for (const auto& c : kCases) {
    WriterScene scene;
    scene.texts.to_name = std::string(40, 't');
    // The explicit length 9 keeps the NUL inside the name; without it the string would end at
    // "Night". The blank that replaces it counts towards the 35 characters, so 9 + 26 of the 'f's
    // remain.
    scene.texts.from_name = std::string("Night\0Owl", 9) + std::string(40, 'f');
    scene.texts.subject = std::string(80, 's');
    FixedClock clock(c.stamp);
    PacketWriter writer(platform::HostFileSystem(), clock, stop);
    std::optional<std::string> name = writer.WritePacket(scene.request());
    ASSERT_TRUE(name) << c.date;
    std::string file = scene.Hold(scene.HoldFiles().at(0));
    EXPECT_EQ(file.substr(6, 2), Le16(c.month_field)) << c.date;
    // The names cut to 35 characters and the subject to 71, NUL as blank.
    std::string expected = std::string(c.date) + '\0' + std::string(35, 't') + '\0' + "Night Owl" +
                           std::string(26, 'f') + '\0' + std::string(71, 's') + '\0' + "\x01PID";
    // Offset 72 is the 58-byte header plus the 14 fixed bytes of the packed message. Ending the
    // expected text with "\x01PID" also shows that nothing stands between the subject's NUL and
    // the message text.
    EXPECT_EQ(file.substr(72, expected.size()), expected) << c.date;
  }
}

TEST(PacketWriterTest, NameAndMsgidAgree) {
  testing::StopFlag stop;
  WriterScene scene;
  FixedClock clock({2024, 5, 17, 13, 45, 30, 25});
  // With the clock moving, one writer makes five packets in a row, and each must get a name of its
  // own.
  clock.set_ticking(true);
  PacketWriter writer(platform::HostFileSystem(), clock, stop);
  for (int i = 0; i < 5; ++i) {
    std::optional<std::string> name = writer.WritePacket(scene.request());
    ASSERT_TRUE(name);
    // The eight characters after the hold directory are the serial, which must stand unchanged in
    // the MSGID line.
    std::string base = name->substr(scene.texts.hold_dir.size(), 8);
    std::string file = scene.Hold(base + ".pkt");
    EXPECT_NE(file.find("\x01MSGID: 2:100/9 " + base + "\r"), std::string::npos) << base;
  }
  EXPECT_EQ(scene.HoldFiles().size(), 5u);
}

TEST(PacketWriterTest, TwoPacketsInOneHundredth) {
  testing::StopFlag stop;
  WriterScene scene;
  // Stands still: both packets are written within one reading.
  FixedClock clock({2024, 5, 17, 13, 45, 30, 25});
  PacketWriter writer(platform::HostFileSystem(), clock, stop);
  std::optional<std::string> first, second;
  first = writer.WritePacket(scene.request());
  ASSERT_TRUE(first);
  second = writer.WritePacket(scene.request());
  ASSERT_TRUE(second);
  // The reading is the same for both, so what the writer keeps from the first packet has to make
  // the second serial differ.
  EXPECT_EQ(first, scene.texts.hold_dir + "903ffd19.pkt");
  EXPECT_EQ(second, scene.texts.hold_dir + "7a423d19.pkt");
}

TEST(PacketWriterTest, TakenNameWaitsForTheNextHundredth) {
  testing::StopFlag stop;
  WriterScene scene;
  // Occupies the name that the first serial of this reading would give, the one the previous test
  // gets for its first packet.
  WriteFile(scene.hold() / "903ffd19.pkt", "theirs");
  FixedClock clock({2024, 5, 17, 13, 45, 30, 25});
  clock.set_ticking(true);
  PacketWriter writer(platform::HostFileSystem(), clock, stop);
  std::optional<std::string> name = writer.WritePacket(scene.request());
  ASSERT_TRUE(name);
  EXPECT_EQ(scene.Hold("903ffd19.pkt"), "theirs");
  std::string base = name->substr(scene.texts.hold_dir.size(), 8);
  EXPECT_NE(base, "903ffd19");
  EXPECT_NE(scene.Hold(base + ".pkt").find("MSGID: 2:100/9 " + base + "\r"), std::string::npos);
  // Only the packet that was written counts; the serial passed over for its taken name does not
  // move the counter.
  EXPECT_EQ(writer.counter().value(), 1);
}

TEST(PacketWriterTest, StoppedClockWithTakenNameFailsCleanly) {
  testing::StopFlag stop;
  WriterScene scene;
  WriteFile(scene.hold() / "903ffd19.pkt", "theirs");
  FixedClock clock({2024, 5, 17, 13, 45, 30, 25});
  // The counter moves only once a packet is written whole, so while the clock stands still a new
  // try has no new serial to offer. The writer has to give up and leave the other file alone.
  PacketWriter writer(platform::HostFileSystem(), clock, stop);
  std::optional<std::string> name = writer.WritePacket(scene.request());
  EXPECT_FALSE(name);
  EXPECT_EQ(scene.HoldFiles(), std::vector<std::string>{"903ffd19.pkt"});
  EXPECT_EQ(scene.Hold("903ffd19.pkt"), "theirs");
  EXPECT_EQ(writer.counter().value(), 0);
}

// Reports every name as free, whatever is on disk.
class FreeSayingFileSystem : public testing::ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  // The real lookup is still made and only its answer is replaced. A taken name therefore shows
  // itself no earlier than when the packet is given its name.
  platform::EntryState FindEntry(std::string_view path) override {
    ForwardingFileSystem::FindEntry(path);
    return platform::EntryState::kFree;
  }
};

TEST(PacketWriterTest, NameTakenAtTheLastMomentRewritesWithTheNewSerial) {
  testing::StopFlag stop;
  WriterScene scene;
  WriteFile(scene.hold() / "903ffd19.pkt", "theirs");
  // The look beforehand finds 903ffd19 free, so the packet is first written with that serial and
  // the clash comes at naming.
  FreeSayingFileSystem fs(platform::HostFileSystem());
  FixedClock clock({2024, 5, 17, 13, 45, 30, 25});
  clock.set_ticking(true);
  PacketWriter writer(fs, clock, stop);
  std::optional<std::string> name = writer.WritePacket(scene.request());
  ASSERT_TRUE(name);
  EXPECT_EQ(scene.Hold("903ffd19.pkt"), "theirs");
  std::string base = name->substr(scene.texts.hold_dir.size(), 8);
  std::string file = scene.Hold(base + ".pkt");
  EXPECT_NE(file.find("MSGID: 2:100/9 " + base + "\r"), std::string::npos);
  // The serial of the first attempt must be gone from the whole file, not only from the place
  // where MSGID is looked for.
  EXPECT_EQ(file.find("903ffd19"), std::string::npos);
  // The second writing replaced the first, not appended to it.
  EXPECT_EQ(file.substr(file.size() - 4), std::string("\r\0\0\0", 4));
  // The first and the last match are the same one, so the text was not written twice.
  EXPECT_EQ(file.find("\x01PID"), file.rfind("\x01PID"));
}

// Between the two steps of a batch another program takes the packet's
// name: the packet takes a new serial, and is byte for byte the packet
// first written but for that serial in its MSGID line.
TEST(PacketWriterTest, NameTakenBetweenWritingAndNaming) {
  testing::StopFlag stop;
  WriterScene scene;
  FixedClock clock({2024, 5, 17, 13, 45, 30, 25});
  clock.set_ticking(true);
  PacketWriter writer(platform::HostFileSystem(), clock, stop);
  std::optional<WrittenMessage> written = writer.Write(scene.request());
  ASSERT_TRUE(written);
  ASSERT_NE(written->file, nullptr);
  // Copied before Name() runs, since Name() may give the message another serial.
  const std::string first = std::string(SerialText(written->serial));
  std::string original(4096, '\0');
  // The message has no name yet, so its bytes are read through the open file; the buffer is then
  // cut to the length actually read.
  std::int64_t got = written->file->ReadAt(0, original.data(), original.size());
  ASSERT_GT(got, 0);
  original.resize(static_cast<std::size_t>(got));
  // Takes the name after Write() has looked at it and before Name() uses it.
  WriteFile(scene.hold() / (first + ".pkt"), "theirs");

  std::optional<std::string> name = writer.Name(*written);
  ASSERT_TRUE(name);
  EXPECT_EQ(scene.Hold(first + ".pkt"), "theirs");
  std::string base = name->substr(scene.texts.hold_dir.size(), 8);
  ASSERT_NE(base, first);
  std::size_t at = original.find("\x01MSGID: 2:100/9 " + first + "\r");
  ASSERT_NE(at, std::string::npos);
  std::string expected = original;
  // The serial starts 16 characters into the match: one for "\x01", six for "MSGID:", a blank,
  // seven for "2:100/9" and a blank. Old and new serial are both eight characters long, so no
  // other byte moves.
  expected.replace(at + 16, 8, base);
  EXPECT_EQ(scene.Hold(base + ".pkt"), expected);
  EXPECT_EQ(writer.counter().value(), 2);  // both serials counted as used
}

TEST(PacketWriterTest, Failures) {
  testing::StopFlag stop;
  // A refused address, a character outside the address set or no zone
  // (0:0/0, which no mailer delivers): no file work at all.
  for (const auto& [own, recipient] :
       std::vector<std::pair<std::string, std::string>>{{"2:100/9", "2:100/1a"},
                                                        {"2:100/9", "5020/1234"},
                                                        {"100/9", "2:100/1"},
                                                        {"0:100/9", "2:100/1"},
                                                        {"2:100/9", "2:5020/1234@fidonet"}}) {
    WriterScene scene;
    scene.texts.own_address = own;
    scene.texts.recipient_address = recipient;
    FaultFileSystem fs(platform::HostFileSystem());
    FixedClock clock;
    PacketWriter writer(fs, clock, stop);
    EXPECT_FALSE(writer.WritePacket(scene.request())) << own << " " << recipient;
    // No fault is set here; the file system only counts. Zero operations means that the addresses
    // are checked before the section file is opened.
    EXPECT_EQ(fs.operations(), 0u) << own << " " << recipient;
    EXPECT_TRUE(scene.HoldFiles().empty());
  }
  {
    WriterScene scene;
    // Without its section file there is nothing to write: no packet may appear and no serial may
    // be counted.
    std::filesystem::remove(scene.section());
    FixedClock clock;
    PacketWriter writer(platform::HostFileSystem(), clock, stop);
    std::optional<std::string> name = writer.WritePacket(scene.request());
    EXPECT_FALSE(name);
    EXPECT_TRUE(scene.HoldFiles().empty());
    EXPECT_EQ(writer.counter().value(), 0);
  }
  {
    WriterScene scene;
    std::filesystem::remove_all(scene.hold());
    FixedClock clock;
    PacketWriter writer(platform::HostFileSystem(), clock, stop);
    std::optional<std::string> name = writer.WritePacket(scene.request());
    EXPECT_FALSE(name);
    // The writer must not create a missing hold directory.
    EXPECT_FALSE(std::filesystem::exists(scene.hold()));
  }
}

TEST(PacketWriterTest, EveryFailingOperation) {
  testing::StopFlag stop;
  std::string clean;
  // Operations are numbered from 1, so first_sync == 0 means that no sync was found.
  std::uint64_t count = 0, first_sync = 0;
  {
    WriterScene scene;
    FaultFileSystem fs(platform::HostFileSystem());
    FixedClock clock;
    PacketWriter writer(fs, clock, stop);
    std::optional<std::string> name = writer.WritePacket(scene.request());
    ASSERT_TRUE(name);
    clean = scene.Hold("61fa9e00.pkt");
    // A run without faults gives the number of operations and the expected bytes for the runs
    // below.
    count = fs.operations();
    // From its first sync on, the message is written whole.
    for (std::uint64_t k = count; k >= 1; --k) {
      const std::string what = fs.Describe(k);
      if (what.find("(sync") != std::string::npos && what.find("<unnamed>") != std::string::npos) {
        // The loop goes downwards and overwrites, so the value left at the end is the earliest
        // sync of the unnamed file.
        first_sync = k;
      }
    }
  }
  ASSERT_GE(count, 6u);
  ASSERT_NE(first_sync, 0u);
  // Fails each operation in turn. Scene, clock and writer are new each time, so a run follows the
  // clean one up to its fault and operation k is the same step in both. The last value, count + 1,
  // lies beyond the clean run's operations.
  for (std::uint64_t k = 1; k <= count + 1; ++k) {
    WriterScene scene;
    FaultFileSystem fs(platform::HostFileSystem());
    fs.FailAt(k);
    FixedClock clock;
    PacketWriter writer(fs, clock, stop);
    std::optional<std::string> name = writer.WritePacket(scene.request());
    bool ok = name.has_value();
    std::string what = fs.Describe(k);
    std::vector<std::string> files = scene.HoldFiles();
    // Some faults may be survived, but then the packet must equal the clean one byte for byte;
    // otherwise no file may remain.
    if (ok) {
      ASSERT_EQ(files, std::vector<std::string>{"61fa9e00.pkt"}) << what;
      EXPECT_EQ(scene.Hold(files[0]), clean) << what;
      EXPECT_EQ(writer.counter().value(), 1) << what;
    } else {
      EXPECT_TRUE(files.empty()) << what << " left " << (files.empty() ? "" : files.front());
      // A message written whole keeps its serial counted, even when its
      // sync, its name or its close then fails.
      EXPECT_EQ(writer.counter().value(), k >= first_sync ? 1 : 0) << what;
    }
    // The record of serials only says less when it fails.
    bool record = what.find(SerialRecord::kFileName) != std::string::npos;
    // The record must not fail the packet, while a failed sync below must. Both rules can hold
    // only as long as the record file is not synced.
    if (record) {
      EXPECT_TRUE(ok) << what;
    }
    if (what.find("(write") != std::string::npos && !record) {
      EXPECT_FALSE(ok) << what;
    }
    // A sync that fails is a failed write: the message is not on the disk.
    if (what.find("(sync") != std::string::npos) {
      EXPECT_FALSE(ok) << what;
    }
  }
}

}  // namespace
}  // namespace quorbel::fido
