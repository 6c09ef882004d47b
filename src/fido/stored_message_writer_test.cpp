/*
 * Checks the stored netmail writer by running it against scratch hold directories and comparing
 * the files left there with bytes built by hand. A test sets up a WriterScene and a clock, hands
 * the scene's request to a writer, then reads back the hold directory and the serial counter.
 * Replacement file systems come between writer and disk where a test needs them: LyingFileSystem
 * fixes the answer of the name search, and FaultFileSystem logs the operations and makes chosen
 * ones fail. The fault tests first record a clean run, then use positions from its log, so they
 * depend on a writer doing the same operations in the same order each time. The last two tests go
 * through MakeMessageWriter() and cover the packet writer as well.
 */
#include "fido/stored_message_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fido/packet_writer.h"
#include "fido/writer_test_support.h"
#include "platform/path.h"
#include "tests/support/fakes.h"
#include "tests/support/fault_file_system.h"
#include "tests/support/forwarding_file_system.h"

namespace quorbel::fido {
namespace {

using testing::FaultFileSystem;
using testing::FixedClock;
using testing::WriteFile;

// The date and the MSGID serial both come from the clock, so a fixed reading makes the whole file
// predictable, down to the serial 61fa9e00.
TEST(StoredMessageWriterTest, GoldenWithoutPoints) {
  testing::StopFlag stop;
  WriterScene scene;
  FixedClock clock({2024, 3, 7, 9, 5, 0, 0});
  StoredMessageWriter writer(platform::HostFileSystem(), clock, stop);
  std::optional<std::string> name = writer.WriteNetmailMessage(scene.request());
  ASSERT_TRUE(name);
  EXPECT_EQ(name, scene.texts.hold_dir + "1.msg");
  EXPECT_EQ(scene.HoldFiles(), std::vector<std::string>{"1.msg"});
  std::string file = scene.Hold("1.msg");

  // Each text field is padded to its full width: 9 + 1 + 26 and 10 + 1 + 25 both give 36 for the
  // names, 9 + 1 + 62 gives 72 for the subject, and the date's 19 characters with their NUL give
  // 20. The words that follow therefore start at offset 164.
  std::string expected = std::string("Night Owl") + '\0' + std::string(26, ' ');
  expected += std::string("John Smith") + '\0' + std::string(25, ' ');
  expected += std::string("faq [1/2]") + '\0' + std::string(62, ' ');
  expected += std::string("07 Mar 24  09:05:00") + '\0';
  // Six 16-bit words, low byte first: times read 0, destination node 1, origin node 9, cost 0,
  // origin net 100 and destination net 100. The destination comes first for the nodes but second
  // for the nets. The explicit length is needed because a string built from the bare literal would
  // stop at its first NUL and be empty.
  expected += std::string(
      "\x00\x00"
      "\x01\x00"
      "\x09\x00"
      "\x00\x00"
      "\x64\x00"
      "\x64\x00",
      12);
  expected += "        ";
  expected += std::string("\x02\x00\x81\x01\x6F\x00", 6);
  // Checks the expectation itself before the text is added: 164 + 12 + 8 + 6 = 190. A miscounted
  // pad is reported here and not as a puzzling difference in the file.
  ASSERT_EQ(expected.size(), 190u);
  expected += kPid + "\x01INTL 2:100/1 2:100/9\r\x01MSGID: 2:100/9 61fa9e00\r" + kBody + "\r" +
              kTear + " * Origin: Night Owl's library (2:100/9)\r";
  expected += std::string("\r\0", 2);
  EXPECT_EQ(file, expected);

  // The same file is taken apart again by offset, which ties each value to its place in the header
  // independently of the long string above.
  ExpectFields(file,
               {
                   {0, std::string("Night Owl\0", 10), "from name"},
                   {36, std::string("John Smith\0", 11), "to name"},
                   {72, std::string("faq [1/2]\0", 10), "subject"},
                   {144, std::string("07 Mar 24  09:05:00\0", 20), "date"},
                   {164, Le16(0), "times read"},
                   {166, Le16(1), "destination node"},
                   {168, Le16(9), "origin node"},
                   {170, Le16(0), "cost"},
                   {172, Le16(100), "origin net"},
                   {174, Le16(100), "destination net"},
                   {176, "        ", "fill"},
                   {184, std::string("\x02\x00\x81\x01\x6F\x00", 6), "reply, attribute, next"},
                   {190, "\x01PID ", "text"},
               });
  // The origin line ends in its own CR and the writer then adds CR NUL, hence two CRs before the
  // final NUL.
  EXPECT_EQ(file.substr(file.size() - 3), std::string("\r\r\0", 3));
  EXPECT_EQ(writer.counter().value(), 1);
}

// The header words have room for net and node only, so the points 7 and 3 must travel in the text
// as FMPT and TOPT. INTL carries both addresses without their points, while MSGID and the origin
// line keep the point of the sender.
TEST(StoredMessageWriterTest, GoldenWithPointsOnBothSides) {
  testing::StopFlag stop;
  WriterScene scene;
  // Both spellings of the own address have to change together: the writer parses own_address for
  // the header numbers, but passes own_address_text on separately for the message text.
  scene.texts.own_address_text = scene.texts.own_address = "2:450/100.7";
  scene.texts.recipient_address = "2:450/200.3";
  FixedClock clock({2024, 3, 7, 9, 5, 0, 0});
  StoredMessageWriter writer(platform::HostFileSystem(), clock, stop);
  std::optional<std::string> name = writer.WriteNetmailMessage(scene.request());
  ASSERT_TRUE(name);
  std::string file = scene.Hold("1.msg");
  ExpectFields(file,
               {
                   {166, Le16(200), "destination node"},
                   {168, Le16(100), "origin node"},
                   {172, Le16(450), "origin net"},
                   {174, Le16(450), "destination net"},
                   {184, std::string("\x02\x00\x81\x01\x6F\x00", 6), "reply, attribute, next"},
               });
  // The literal is split before FMPT because F is a hex digit: written in one piece, \x01F would
  // be read as a single longer escape. TOPT and MSGID start with letters that are not hex digits,
  // so they can follow \x01 directly.
  std::string text = kPid +
                     "\x01INTL 2:450/200 2:450/100\r\x01"
                     "FMPT 7\r\x01TOPT 3\r" +
                     "\x01MSGID: 2:450/100.7 61fa9e00\r" + kBody + "\r" + kTear +
                     " * Origin: Night Owl's library (2:450/100.7)\r" + std::string("\r\0", 2);
  EXPECT_EQ(file.substr(190), text);
}

TEST(StoredMessageWriterTest, HeaderTextFields) {
  testing::StopFlag stop;
  // The cases sit around the limit of width minus one. A name of 35 characters fills its field
  // exactly, with the NUL as byte 36 and no blanks. One of 50 is cut to the same 35. In the last
  // case the NUL inside the name becomes a blank, so the field's first NUL is still the one that
  // ends the text.
  static const struct {
    std::string from_name;
    std::string subject;
    std::string from_field;     // 36 bytes
    std::string subject_field;  // 72 bytes
  } kCases[] = {
      {"Robot", "s", std::string("Robot\0", 6) + std::string(30, ' '),
       std::string("s\0", 2) + std::string(70, ' ')},
      {std::string(35, 'f'), std::string(71, 's'), std::string(35, 'f') + '\0',
       std::string(71, 's') + '\0'},
      // Longer ones are cut so that the field keeps its NUL, as FTS-0001
      // has it and a tosser reads it.
      {std::string(36, 'f'), std::string(72, 's'), std::string(35, 'f') + '\0',
       std::string(71, 's') + '\0'},
      {std::string(50, 'f'), std::string(90, 's'), std::string(35, 'f') + '\0',
       std::string(71, 's') + '\0'},
      {std::string("a\0b", 3), "", std::string("a b\0", 4) + std::string(32, ' '),
       std::string(1, '\0') + std::string(71, ' ')},
  };
  for (const auto& c : kCases) {
    WriterScene scene;
    scene.texts.from_name = c.from_name;
    // The to name gets the same text as the from name, so one expected value serves both 36-byte
    // fields.
    scene.texts.to_name = c.from_name;
    scene.texts.subject = c.subject;
    FixedClock clock;
    StoredMessageWriter writer(platform::HostFileSystem(), clock, stop);
    std::optional<std::string> name = writer.WriteNetmailMessage(scene.request());
    ASSERT_TRUE(name) << c.from_name;
    std::string file = scene.Hold("1.msg");
    EXPECT_EQ(file.substr(0, 36), c.from_field) << "'" << c.from_name << "'";
    EXPECT_EQ(file.substr(36, 36), c.from_field) << "'" << c.from_name << "' as the to name";
    EXPECT_EQ(file.substr(72, 72), c.subject_field) << "'" << c.subject << "'";
  }
}

// Three messages in a row exercise both ways a search can start: the first from lastread, the next
// two behind the number just taken, since lastread does not change. In the "gap" case 10 is taken,
// so the first gets 11; the second starts at 12, finds it taken and gets 13; the third gets 14.
TEST(StoredMessageWriterTest, NumberSearch) {
  testing::StopFlag stop;
  // Only the first two bytes of lastread count, low byte first. The single byte 0x28 is too short
  // to be a number and gives 1, not 40, while the bytes after 300 are ignored. Behind 65535 the
  // 16-bit number wraps to 0, which is a valid name, 0.msg.
  static const struct {
    const char* name;
    std::string lastread;  // "-": no lastread file
    std::vector<std::string> files, directories;
    std::vector<std::string> expected;  // names of three messages in a row
  } kCases[] = {
      {"no lastread", "-", {}, {}, {"1.msg", "2.msg", "3.msg"}},
      {"40 with 40 and 41 taken",
       Le16(40),
       {"40.msg", "41.msg"},
       {},
       {"42.msg", "43.msg", "44.msg"}},
      {"a directory is taken", Le16(5), {}, {"5.msg"}, {"6.msg", "7.msg", "8.msg"}},
      {"zero", Le16(0), {}, {}, {"0.msg", "1.msg", "2.msg"}},
      {"one byte", "\x28", {}, {}, {"1.msg", "2.msg", "3.msg"}},
      {"empty", "", {"2.msg"}, {}, {"1.msg", "3.msg", "4.msg"}},
      {"longer file", Le16(300) + "xyz", {}, {}, {"300.msg", "301.msg", "302.msg"}},
      {"wraps", Le16(65535), {"65535.msg"}, {}, {"0.msg", "1.msg", "2.msg"}},
      {"gap", Le16(10), {"10.msg", "12.msg"}, {}, {"11.msg", "13.msg", "14.msg"}},
      {"case of a-z ignored", "-", {"1.MSG"}, {}, {"2.msg", "3.msg", "4.msg"}},
  };
  for (const auto& c : kCases) {
    WriterScene scene;
    if (c.lastread != "-") WriteFile(scene.hold() / "lastread", c.lastread);
    for (const auto& f : c.files) WriteFile(scene.hold() / f, "theirs");
    for (const auto& d : c.directories) std::filesystem::create_directory(scene.hold() / d);
    FixedClock clock;
    // One writer draws three serials here, so the clock is let run on; the tests above, with one
    // message per writer, leave it standing.
    clock.set_ticking(true);
    StoredMessageWriter writer(platform::HostFileSystem(), clock, stop);
    for (const std::string& expected : c.expected) {
      std::optional<std::string> name = writer.WriteNetmailMessage(scene.request());
      ASSERT_TRUE(name) << c.name;
      EXPECT_EQ(name, scene.texts.hold_dir + expected) << c.name;
    }
    // Files already present must keep their content, and lastread must stay as it was: the writer
    // reads it but does not record the numbers it takes.
    for (const auto& f : c.files) EXPECT_EQ(scene.Hold(f), "theirs") << c.name << ": " << f;
    if (c.lastread != "-") {
      EXPECT_EQ(testing::ReadFile(scene.hold() / "lastread"), c.lastread) << c.name;
    }
  }
}

// The remembered search result may shorten a search but must not hide changes made by others.
// After 40.msg the writer starts at 41 without looking at 40 again, finds the foreign file and
// takes 42. Once lastread holds 7 instead of 40, the remembered number no longer applies and the
// search starts at 7.
TEST(StoredMessageWriterTest, SearchFollowsTheDirectoryBetweenMessages) {
  testing::StopFlag stop;
  WriterScene scene;
  WriteFile(scene.hold() / "lastread", Le16(40));
  FixedClock clock;
  clock.set_ticking(true);
  StoredMessageWriter writer(platform::HostFileSystem(), clock, stop);
  std::optional<std::string> name = writer.WriteNetmailMessage(scene.request());
  ASSERT_TRUE(name);
  EXPECT_EQ(name, scene.texts.hold_dir + "40.msg");
  // Another program took the next number meanwhile.
  WriteFile(scene.hold() / "41.msg", "theirs");
  name = writer.WriteNetmailMessage(scene.request());
  ASSERT_TRUE(name);
  EXPECT_EQ(name, scene.texts.hold_dir + "42.msg");
  // The robot moved lastread on: the search starts there again.
  WriteFile(scene.hold() / "lastread", Le16(7));
  name = writer.WriteNetmailMessage(scene.request());
  ASSERT_TRUE(name);
  EXPECT_EQ(name, scene.texts.hold_dir + "7.msg");
  EXPECT_EQ(scene.Hold("41.msg"), "theirs");
}

// Reports every name as taken, or as free, whatever is on disk.
class LyingFileSystem : public testing::ForwardingFileSystem {
 public:
  LyingFileSystem(platform::FileSystem& inner, platform::EntryState answer)
      : ForwardingFileSystem(inner), answer_(answer) {}
  // The real lookup is still made, but its result is dropped in favour of the fixed answer.
  // Counting the calls shows how many names a search looked at.
  platform::EntryState FindEntry(std::string_view path) override {
    ++searches;
    ForwardingFileSystem::FindEntry(path);
    return answer_;
  }
  int searches = 0;

 private:
  platform::EntryState answer_;
};

// With no lastread the search starts at 1, runs up to 65535, wraps to 0 and stops there, having
// looked at each of the 65,536 numbers once. Without that bound it would circle for ever.
TEST(StoredMessageWriterTest, AllNamesTakenEndsTheSearch) {
  testing::StopFlag stop;
  WriterScene scene;
  LyingFileSystem fs(platform::HostFileSystem(), platform::EntryState::kTaken);
  FixedClock clock;
  StoredMessageWriter writer(fs, clock, stop);
  std::optional<std::string> name;
  EXPECT_FALSE(writer.OutOfNames());
  name = writer.WriteNetmailMessage(scene.request());
  EXPECT_FALSE(name);
  EXPECT_EQ(fs.searches, 65536);
  EXPECT_TRUE(scene.HoldFiles().empty());
  EXPECT_EQ(writer.counter().value(), 1);  // written whole before the search
  // The rest of the run knows it: later sections fail without a search.
  EXPECT_TRUE(writer.OutOfNames());
  // The second call is refused in Write(), before a serial is drawn or a file is created, so the
  // count of searches stays where it was.
  name = writer.WriteNetmailMessage(scene.request());
  EXPECT_FALSE(name);
  EXPECT_EQ(fs.searches, 65536);
  EXPECT_TRUE(scene.HoldFiles().empty());
}

// The lookup and the publishing are separate steps, so a name can be taken between them. Publish()
// must refuse an existing name and the loop must then go on: here 1 and 2 look free but are
// refused, and 3 is accepted.
TEST(StoredMessageWriterTest, NameTakenAtTheLastMomentIsNotReplaced) {
  testing::StopFlag stop;
  // The search says free, yet the names exist (another run was quicker).
  WriterScene scene;
  WriteFile(scene.hold() / "1.msg", "first");
  WriteFile(scene.hold() / "2.msg", "second");
  LyingFileSystem fs(platform::HostFileSystem(), platform::EntryState::kFree);
  FixedClock clock;
  StoredMessageWriter writer(fs, clock, stop);
  std::optional<std::string> name = writer.WriteNetmailMessage(scene.request());
  ASSERT_TRUE(name);
  EXPECT_EQ(name, scene.texts.hold_dir + "3.msg");
  EXPECT_EQ(scene.Hold("1.msg"), "first");
  EXPECT_EQ(scene.Hold("2.msg"), "second");
  EXPECT_EQ(scene.HoldFiles(), (std::vector<std::string>{"1.msg", "2.msg", "3.msg"}));
}

// Both addresses are parsed before anything else in Write(), so a bad one costs no serial and no
// file. A trailing blank, a domain after @ or a zone of 0 is refused just like plain nonsense.
TEST(StoredMessageWriterTest, RefusedAddressTouchesNothing) {
  testing::StopFlag stop;
  static const struct {
    const char* own;
    const char* recipient;
  } kCases[] = {
      {"2:100/9", "2:100/1 "},
      {"2:100/9", "2:100/x"},
      {"2:100/9 ", "2:100/1"},
      {"f9.n100.z2", "2:100/1"},
      {"2:100/9", "-1"},
      // No zone: 0:0/0, which no mailer delivers.
      {"2:100/9", "5020/1234"},
      {"100/9", "2:100/1"},
      {"2:100/9", "0:100/1"},
      {"2:100/9", ""},
      {"2:100/9", "2:5020/1234@fidonet"},
  };
  for (const auto& c : kCases) {
    WriterScene scene;
    WriteFile(scene.hold() / "lastread", Le16(40));
    scene.texts.own_address = c.own;
    scene.texts.recipient_address = c.recipient;
    // No fault is set; the wrapper serves only to count operations.
    FaultFileSystem fs(platform::HostFileSystem());
    FixedClock clock;
    StoredMessageWriter writer(fs, clock, stop);
    EXPECT_FALSE(writer.WriteNetmailMessage(scene.request())) << c.own << " " << c.recipient;
    EXPECT_EQ(fs.operations(), 0u) << "no file work (lastread not opened): " << c.recipient;
    // HoldFiles() has to leave lastread out of its list for this to hold, as that file was written
    // above.
    EXPECT_TRUE(scene.HoldFiles().empty());
  }
}

// The section file is missed only while the text is being written, after the serial has been drawn
// and the unnamed file created. Write() then returns before it counts the serial, so the counter
// stays at 0, and Name() is not reached, so lastread is not opened.
TEST(StoredMessageWriterTest, MissingSectionFile) {
  testing::StopFlag stop;
  WriterScene scene;
  std::filesystem::remove(scene.section());
  FaultFileSystem fs(platform::HostFileSystem());
  FixedClock clock;
  StoredMessageWriter writer(fs, clock, stop);
  std::optional<std::string> name = writer.WriteNetmailMessage(scene.request());
  EXPECT_FALSE(name);
  EXPECT_TRUE(scene.HoldFiles().empty());
  EXPECT_EQ(writer.counter().value(), 0);
  for (const std::string& op : fs.log()) EXPECT_EQ(op.find("lastread"), std::string::npos) << op;
  // The next message takes the serial step the failed one did not use, at
  // a later reading: the failed one's serial stays reserved in the record.
  WriteFile(scene.section(), "x\r\n");
  clock.set_ticking(true);
  name = writer.WriteNetmailMessage(scene.request());
  ASSERT_TRUE(name);
  std::string message = scene.Hold("1.msg");
  std::size_t at = message.find("MSGID: 2:100/9 ");
  ASSERT_NE(at, std::string::npos);
  // "MSGID: 2:100/9 " is 15 characters long, and the serial behind it has 8.
  std::string serial = message.substr(at + 15, 8);
  EXPECT_NE(serial, "61fa9e00");
  bool step_zero = false;
  // The exact clock reading of the second message is not known here, so the serials of step 0 for
  // the last time field from 1 to 99 are all tried. A match shows that the step was used again at
  // a later time; the value 0 is left out because that serial belongs to the failed message.
  for (std::uint16_t h = 1; h < 100; ++h) {
    step_zero |= serial == MsgIdSerial(0, {2024, 3, 7, 9, 5, 0, h}).view();
  }
  EXPECT_TRUE(step_zero) << serial;
}

TEST(StoredMessageWriterTest, HoldDirectoryMissingOrReadOnly) {
  testing::StopFlag stop;
  {
    WriterScene scene;
    std::filesystem::remove_all(scene.hold());
    FixedClock clock;
    StoredMessageWriter writer(platform::HostFileSystem(), clock, stop);
    std::optional<std::string> name = writer.WriteNetmailMessage(scene.request());
    EXPECT_FALSE(name);
    // The writer must not create a missing hold directory itself.
    EXPECT_FALSE(std::filesystem::exists(scene.hold()));
  }
  {
    // A directory the program may not write to refuses the new file.
    WriterScene scene;
    FaultFileSystem fs(platform::HostFileSystem());
    std::uint64_t create = 0;
    {
      // A clean run in a scene of its own finds out which operation creates the unnamed file. The
      // log is indexed from 0 but FailAt() counts from 1, hence i + 1.
      WriterScene clean;
      FixedClock clock;
      StoredMessageWriter writer(fs, clock, stop);
      std::optional<std::string> name = writer.WriteNetmailMessage(clean.request());
      ASSERT_TRUE(name);
      for (std::size_t i = 0; i < fs.log().size() && create == 0; ++i) {
        if (fs.log()[i].starts_with("create-unnamed")) create = i + 1;
      }
      ASSERT_NE(create, 0u);
    }
    // The file system has already carried out the clean run, so this relies on FailAt() starting
    // its count afresh: the position then refers to the next writer's operations.
    fs.FailAt(create);
    FixedClock clock;
    StoredMessageWriter writer(fs, clock, stop);
    std::optional<std::string> name = writer.WriteNetmailMessage(scene.request());
    EXPECT_FALSE(name);
    EXPECT_TRUE(scene.HoldFiles().empty());
  }
  {
    // And really so wherever the permission bits bind us (not as root).
    WriterScene scene;
    std::filesystem::permissions(
        scene.hold(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // Trying to create a file tells whether the permissions hold for this user; where they do not,
    // the check is skipped. The probe is removed with an error code so that its absence does not
    // throw.
    bool binding = !std::ofstream(scene.hold() / "probe").good();
    std::error_code ignored;
    std::filesystem::remove(scene.hold() / "probe", ignored);
    if (binding) {
      FixedClock clock;
      StoredMessageWriter writer(platform::HostFileSystem(), clock, stop);
      std::optional<std::string> name = writer.WriteNetmailMessage(scene.request());
      EXPECT_FALSE(name);
      EXPECT_TRUE(scene.HoldFiles().empty());
    }
  }
}

// Runs on the system clock and goes past the counter's range: after 256 messages the counter is
// back at 0, and it ends at 300 - 256 = 44. The steps 0 to 43 thus come round twice, and the time
// has to keep those serials apart.
TEST(StoredMessageWriterTest, ThreeHundredMessagesCarryDifferentMsgids) {
  testing::StopFlag stop;
  WriterScene scene;
  StoredMessageWriter writer(platform::HostFileSystem(), platform::SystemClock(), stop);
  std::set<std::string> serials;
  for (int i = 1; i <= 300; ++i) {
    std::optional<std::string> name = writer.WriteNetmailMessage(scene.request());
    ASSERT_TRUE(name) << i;
    ASSERT_EQ(name, scene.texts.hold_dir + std::to_string(i) + ".msg");
    std::string file = scene.Hold(std::to_string(i) + ".msg");
    std::size_t at = file.find("\x01MSGID: 2:100/9 ");
    ASSERT_NE(at, std::string::npos) << i;
    // Nine characters are taken, the serial and the CR behind it, so that a serial of any other
    // length fails the next check.
    std::string serial = file.substr(at + 16, 9);
    ASSERT_EQ(serial.back(), '\r');
    EXPECT_TRUE(serials.insert(serial).second) << "message " << i << " repeats " << serial;
  }
  EXPECT_EQ(writer.counter().value(), 300 % 256);
}

TEST(StoredMessageWriterTest, CounterWrapsAfter256Messages) {
  testing::StopFlag stop;
  WriterScene scene;
  FixedClock clock;
  clock.set_ticking(true);
  StoredMessageWriter writer(platform::HostFileSystem(), clock, stop);
  for (int i = 0; i < 256; ++i) {
    std::optional<std::string> name = writer.WriteNetmailMessage(scene.request());
    ASSERT_TRUE(name) << i;
  }
  EXPECT_EQ(writer.counter().value(), 0);
}

// Every operation of one message made to fail in turn: the call either fails
// and leaves nothing, or succeeds with the very bytes of a clean run.
TEST(StoredMessageWriterTest, EveryFailingOperation) {
  testing::StopFlag stop;
  std::string clean;
  std::uint64_t count = 0, first_sync = 0;
  {
    WriterScene scene;
    // The value 1 is also what the writer falls back to when lastread cannot be read. The file's
    // operations are thus among those made to fail, yet a failed read still leads to the same
    // number.
    WriteFile(scene.hold() / "lastread", Le16(1));
    FaultFileSystem fs(platform::HostFileSystem());
    FixedClock clock;
    StoredMessageWriter writer(fs, clock, stop);
    std::optional<std::string> name = writer.WriteNetmailMessage(scene.request());
    ASSERT_TRUE(name);
    clean = scene.Hold("1.msg");
    count = fs.operations();
    ASSERT_EQ(fs.faults(), 0u);
    // From its first sync on, the message is written whole.
    for (std::uint64_t k = count; k >= 1; --k) {
      const std::string what = fs.Describe(k);
      if (what.find("(sync") != std::string::npos && what.find("<unnamed>") != std::string::npos) {
        first_sync = k;
      }
    }
  }
  ASSERT_GE(count, 8u);
  ASSERT_NE(first_sync, 0u);
  // The last round, count + 1, lies behind the final operation, so no fault strikes and the
  // message must succeed; that is why the number of faults is checked only up to count.
  for (std::uint64_t k = 1; k <= count + 1; ++k) {
    WriterScene scene;
    WriteFile(scene.hold() / "lastread", Le16(1));
    FaultFileSystem fs(platform::HostFileSystem());
    fs.FailAt(k);
    FixedClock clock;
    StoredMessageWriter writer(fs, clock, stop);
    std::optional<std::string> name = writer.WriteNetmailMessage(scene.request());
    bool ok = name.has_value();
    std::string what = fs.Describe(k);
    std::vector<std::string> files = scene.HoldFiles();
    if (ok) {
      ASSERT_EQ(files.size(), 1u) << what;
      EXPECT_EQ(scene.Hold(files[0]), clean) << what;
      EXPECT_EQ(writer.counter().value(), 1) << what;
    } else {
      EXPECT_TRUE(files.empty()) << what << " left " << (files.empty() ? "" : files.front());
      // A message written whole keeps its serial counted, even when its
      // sync, its name or its close then fails.
      EXPECT_EQ(writer.counter().value(), k >= first_sync ? 1 : 0) << what;
    }
    if (k <= count) {
      EXPECT_EQ(fs.faults(), 1u) << what;
    }
    // A write that fails must fail the message; the record of serials
    // only says less then.
    bool record = what.find(SerialRecord::kFileName) != std::string::npos;
    if (record) {
      EXPECT_TRUE(ok) << what;
    }
    if (what.find("(write") != std::string::npos && !record) {
      EXPECT_FALSE(ok) << what;
    }
    // The close comes after the name has been published, so on failure Name() has to remove the
    // name again. Only the message's own file matters here: the result of closing lastread is
    // ignored, as it was only read.
    if (what.find("(close") != std::string::npos && what.find("<unnamed>") != std::string::npos) {
      EXPECT_FALSE(ok) << what;
    }
    // A sync that fails is a failed write: the message is not on the disk.
    if (what.find("(sync") != std::string::npos) {
      EXPECT_FALSE(ok) << what;
    }
  }
}

TEST(StoredMessageWriterTest, WriteFailingHalfWayInALongBody) {
  testing::StopFlag stop;
  // A body larger than the output buffer: the failing write is one of
  // several, after part of the message reached the disk.
  WriterScene scene;
  std::string body;
  // 3000 lines of 63 bytes make a body of 189,000 bytes.
  for (int i = 0; i < 3000; ++i) body += "M" + std::string(60, 'x') + "\r\n";
  WriteFile(scene.section(), body);
  FaultFileSystem fs(platform::HostFileSystem());
  FixedClock clock;
  clock.set_ticking(true);
  StoredMessageWriter writer(fs, clock, stop);
  // The first message also makes the record of serials; the second one's
  // operations are those of every later message.
  std::optional<std::string> name = writer.WriteNetmailMessage(scene.request());
  ASSERT_TRUE(name);
  std::filesystem::remove(scene.hold() / "1.msg");
  // Position 0 matches no operation, as they count from 1; the call only starts a new log for the
  // second message.
  fs.FailAt(0);
  name = writer.WriteNetmailMessage(scene.request());
  ASSERT_TRUE(name);
  // The writes of the message, not of the record.
  std::vector<std::uint64_t> writes;
  for (std::size_t i = 0; i < fs.log().size(); ++i) {
    if (fs.log()[i].rfind("write ", 0) == 0 && !fs.log()[i].ends_with(SerialRecord::kFileName)) {
      writes.push_back(i + 1);
    }
  }
  ASSERT_GE(writes.size(), 3u);  // the buffer fills more than once
  std::filesystem::remove(*name);
  // The second write fails, so the first has already gone out and an incomplete file exists. It
  // has no name yet, so nothing may show in the hold directory.
  fs.FailAt(writes[1]);
  name = writer.WriteNetmailMessage(scene.request());
  EXPECT_FALSE(name);
  EXPECT_TRUE(scene.HoldFiles().empty());
  // The two complete messages are counted and the broken one is not.
  EXPECT_EQ(writer.counter().value(), 2);
  // The same position again, but now the failures go on from there. Dropping the message must
  // therefore not depend on a later operation succeeding; Write() makes no removal call, since the
  // file goes with its handle.
  fs.FailAt(writes[1], FaultFileSystem::Mode::kFromThen);
  name = writer.WriteNetmailMessage(scene.request());
  EXPECT_FALSE(name);
  EXPECT_TRUE(scene.HoldFiles().empty());
}

// A robot's hold directory spelt otherwise than the program builds it: the
// file is made in the directory found, and its path as returned (for the
// queue line) is spelt as on disk, so that a case-sensitive host opens it.
TEST(MessageWriterTest, PathSpeltAsOnDisk) {
  testing::StopFlag stop;
  for (const char* kind : {"N", "P"}) {
    for (const char* folder : {"Hold", "hold"}) {
      WriterScene scene;
      std::filesystem::rename(scene.hold(), scene.dir.path() / folder);
      FixedClock clock;
      clock.set_ticking(true);
      auto writer = MakeMessageWriter(kind, platform::HostFileSystem(), clock, stop);
      // The second message goes through a writer that has already named one, so the spelling must
      // also hold for later messages.
      for (int k = 0; k < 2; ++k) {
        std::optional<WrittenMessage> written = writer->Write(scene.request());
        ASSERT_TRUE(written) << kind << " " << folder;
        std::optional<std::string> name = writer->Name(*written);
        ASSERT_TRUE(name) << kind << " " << folder;
        EXPECT_TRUE(name->starts_with(scene.dir.dir())) << *name;
        // The folder holding the file, as the path names it. Windows opens
        // any spelling (and Wine reports the one asked for).
        std::size_t end = name->find_last_of("/\\");
        // Searching from end - 1 skips the separator before the file name. In "/t/hold/1.msg" end
        // is 7, the separator found is at 2, and the four characters from 3 are "hold".
        std::size_t start = name->find_last_of("/\\", end - 1) + 1;
        if (platform::PathSeparator() == '/') {
          EXPECT_EQ(name->substr(start, end - start), folder) << *name;
        }
        EXPECT_TRUE(std::filesystem::is_regular_file(*name)) << *name;
      }
    }
  }
}

TEST(MessageWriterTest, Factory) {
  testing::StopFlag stop;
  FixedClock clock;
  auto& fs = platform::HostFileSystem();
  auto netmail = MakeMessageWriter("N", fs, clock, stop);
  ASSERT_NE(netmail, nullptr);
  EXPECT_NE(dynamic_cast<StoredMessageWriter*>(netmail.get()), nullptr);
  EXPECT_EQ(netmail->QueueKind(), QueuedKind::kStoredMessage);
  auto packets = MakeMessageWriter("P", fs, clock, stop);
  ASSERT_NE(packets, nullptr);
  EXPECT_NE(dynamic_cast<PacketWriter*>(packets.get()), nullptr);
  EXPECT_EQ(packets->QueueKind(), QueuedKind::kPacket);
  // The kind is matched whole and with its case: "n" is not "N", and "NN" is no kind either. An
  // unknown kind gives a null pointer, which a caller has to check before using the writer.
  for (const char* kind : {"", "X", "n", "p", "NN", "PKT"}) {
    EXPECT_EQ(MakeMessageWriter(kind, fs, clock, stop), nullptr) << "'" << kind << "'";
  }
}

}  // namespace
}  // namespace quorbel::fido
