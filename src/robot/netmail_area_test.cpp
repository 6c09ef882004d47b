/*
 * Tests reading a netmail area and marking its messages received, on real files in a temporary
 * folder, for both stored messages and JAM bases. Each case starts from one request the robot
 * accepts and changes one thing in copies of it, so that a message left out points to the rule
 * that left it out. Marking uses the messages returned by an earlier read, since they carry the
 * header bytes that are compared with the file; a second read then shows what is still unanswered.
 */
#include "robot/netmail_area.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/file_system.h"
#include "tests/support/fakes.h"
#include "tests/support/netmail.h"

namespace quorbel::robot {
namespace {

using testing::JamBaseBuilder;
using testing::NetmailSpec;
using testing::ReadFile;
using testing::StoredMessageBytes;
using testing::TempDir;
using testing::WriteFile;

// Two names, so that a match on the second one is tested too; the address has point 0, so mail to
// a point of the same node is not for the robot.
const Addressee kRobot{{2, 100, 9, 0}, {"Night Owl", "File Robot"}};

// Reduces a read area to its labels, so that one comparison checks both which messages were taken
// and their order.
std::vector<std::string> Labels(const AreaRead& area) {
  std::vector<std::string> labels;
  for (const NetmailMessage& m : area.messages) labels.push_back(m.label);
  return labels;
}

// The bytes of two versions of a file that differ, as "offset" each.
std::vector<std::size_t> Differences(const std::string& a, const std::string& b) {
  std::vector<std::size_t> at;
  // Runs to the longer of the two lengths, so bytes added or cut off at the end count as
  // differences: "ab" against "abc" gives offset 2.
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    if (i >= a.size() || i >= b.size() || a[i] != b[i]) at.push_back(i);
  }
  return at;
}

TEST(NetmailAreaTest, StoredMessagesForTheRobot) {
  TempDir dir;
  auto put = [&dir](const std::string& name, const NetmailSpec& spec) {
    WriteFile(dir.path() / name, StoredMessageBytes(spec));
  };
  NetmailSpec request;
  request.lines = {"LIB faq", "", "\x01PID: GoldED", "HELP"};
  put("2.msg", request);
  NetmailSpec other_case = request;
  // Matches "File Robot" although the case differs and a blank follows, because names are trimmed
  // and compared without regard to case. The upper-case extension in 3.MSG is accepted likewise.
  other_case.to = "FILE robot ";
  put("3.MSG", other_case);
  NetmailSpec other_name = request;
  other_name.to = "Sysop";
  put("4.msg", other_name);
  NetmailSpec other_node = request;
  other_node.to_address = {2, 100, 10, 0};
  put("5.msg", other_node);
  NetmailSpec received = request;
  // 0x0005 contains the received bit 0x0004, so the message is declined before its text is read.
  received.attributes = 0x0005;
  put("6.msg", received);
  NetmailSpec other_zone = request;
  other_zone.to_address = {3, 100, 9, 0};
  put("7.msg", other_zone);
  // Without INTL: the robot's zone for both, the MSGID's zone for the
  // sender where it names the header's net and node.
  NetmailSpec no_intl = request;
  no_intl.intl = false;
  no_intl.from_address = {1, 100, 1, 0};
  put("8.msg", no_intl);
  NetmailSpec to_point = request;
  // Net and node are the robot's own; point 5 alone makes this another address.
  to_point.to_address = {2, 100, 9, 5};
  put("9.msg", to_point);
  NetmailSpec from_point = request;
  from_point.from_address = {2, 100, 1, 7};
  from_point.kludges = {"AUTOREPLY: quorbel-robot 1.0.0"};
  put("10.msg", from_point);
  // The name has the form of a message, but the 15 bytes end before the header does. No name was
  // read that could rule the message out, so its problem is reported.
  WriteFile(dir.path() / "1.msg", "high-water mark");
  // A well-formed request, left out without a problem because the file's name is not a number
  // followed by ".msg".
  WriteFile(dir.path() / "readme.txt", StoredMessageBytes(request));

  AreaRead area = ReadNetmailArea(platform::HostFileSystem(), NetmailFormat::kStoredMessages,
                                  dir.dir(), kRobot);
  ASSERT_TRUE(area.readable);
  // The order is by number, not by text: as strings, "10.msg" would come before "2.msg".
  EXPECT_EQ(Labels(area), (std::vector<std::string>{"2.msg", "3.MSG", "8.msg", "10.msg"}));
  // What is too short to tell whether it is a request is named.
  EXPECT_EQ(area.problems, std::vector<std::string>{
                               "1.msg: is shorter than the 190-byte header of a stored message"});
  ASSERT_EQ(area.messages.size(), 4u);
  const NetmailMessage& first = area.messages[0];
  EXPECT_EQ(first.from_name, "John Smith");
  EXPECT_EQ(first.to_name, "Night Owl");
  EXPECT_EQ(first.subject, "LIB faq");
  EXPECT_EQ(first.msgid, "2:100/1 1a2b3c4d");
  EXPECT_EQ(first.from, (fido::FidoAddress{2, 100, 1, 0}));
  EXPECT_EQ(first.to, kRobot.address);
  EXPECT_FALSE(first.robot_mail);
  EXPECT_EQ(first.lines, (std::vector<std::string>{"LIB faq", "", "HELP"}));
  EXPECT_EQ(std::filesystem::path(first.file), dir.path() / "2.msg");
  // The header holds no zone, so the sender would get the robot's zone 2; zone 1 comes from the
  // MSGID.
  EXPECT_EQ(area.messages[2].from, (fido::FidoAddress{1, 100, 1, 0}));
  EXPECT_EQ(area.messages[3].from, (fido::FidoAddress{2, 100, 1, 7}));
  EXPECT_TRUE(area.messages[3].robot_mail);
}

TEST(NetmailAreaTest, MarkingAStoredMessageWritesItsAttributeAlone) {
  TempDir dir;
  NetmailSpec request;
  request.lines = {"LIB faq"};
  WriteFile(dir.path() / "2.msg", StoredMessageBytes(request));
  WriteFile(dir.path() / "3.msg", StoredMessageBytes(request));
  platform::FileSystem& fs = platform::HostFileSystem();
  AreaRead area = ReadNetmailArea(fs, NetmailFormat::kStoredMessages, dir.dir(), kRobot);
  ASSERT_EQ(area.messages.size(), 2u);

  std::string before = ReadFile(dir.path() / "2.msg");
  // A reader counted a reading meanwhile: still the same message.
  before[fido::stored::kTimesRead.offset] = 3;
  WriteFile(dir.path() / "2.msg", before);
  EXPECT_EQ(MarkReceived(fs, NetmailFormat::kStoredMessages, area.messages[0]),
            MarkResult::kMarked);
  std::string after = ReadFile(dir.path() / "2.msg");
  EXPECT_EQ(Differences(before, after), std::vector<std::size_t>{fido::stored::kAttribute.offset});
  // Only bit 0x04 was added: 0x01 was set before and must survive, as the new word is the one read
  // from the file combined with the flag.
  EXPECT_EQ(static_cast<unsigned char>(after[fido::stored::kAttribute.offset]), 0x05);

  // Another message took 3.msg's place: it is not marked.
  NetmailSpec other = request;
  // The subject is among the header bytes kept at reading, so this change alone tells the two
  // messages apart.
  other.subject = "LIB rules";
  WriteFile(dir.path() / "3.msg", StoredMessageBytes(other));
  EXPECT_EQ(MarkReceived(fs, NetmailFormat::kStoredMessages, area.messages[1]),
            MarkResult::kChanged);
  std::filesystem::remove(dir.path() / "3.msg");
  // Marking opens the file without creating it, so a message deleted meanwhile is a failure and no
  // empty file appears in its place.
  EXPECT_EQ(MarkReceived(fs, NetmailFormat::kStoredMessages, area.messages[1]),
            MarkResult::kFailed);

  // 2.msg now carries the received flag and 3.msg is gone, so nothing is left to answer.
  area = ReadNetmailArea(fs, NetmailFormat::kStoredMessages, dir.dir(), kRobot);
  EXPECT_TRUE(area.messages.empty());
}

TEST(NetmailAreaTest, JamMessagesForTheRobotAndTheirMarking) {
  TempDir dir;
  JamBaseBuilder base;
  NetmailSpec request;
  // The middle line begins with ^A, so it is read as a control line even inside the text and is
  // missing from the lines expected below.
  request.lines = {"LIB faq", "\x01SOMETHING in the text", "HELP"};
  base.Add(request);  // message 1
  NetmailSpec other_name = request;
  other_name.to = "Sysop";
  base.Add(other_name);
  NetmailSpec read = request;
  read.jam_attributes |= fido::jam::header::kRead;
  base.Add(read);
  NetmailSpec deleted = request;
  deleted.jam_attributes |= fido::jam::header::kDeleted;
  base.Add(deleted);
  // Without the address subfields: INTL, FMPT and TOPT as kludge subfields.
  NetmailSpec by_kludges = request;
  by_kludges.intl = false;
  by_kludges.from_address = {2, 100, 1, 7};
  // "2:100/9" is the destination and "2:100/1" the origin; FMPT adds point 7, which gives the
  // sender 2:100/1.7. The marker makes it robot mail, which is still returned, with its flag set.
  by_kludges.kludges = {"INTL 2:100/9 2:100/1", "FMPT 7", "AUTOREPLY: another robot"};
  base.Add(by_kludges);  // message 5
  NetmailSpec other_point = request;
  other_point.to_address = {2, 100, 9, 1};
  base.Add(other_point);
  base.WriteTo(dir.path() / "netmail");

  platform::FileSystem& fs = platform::HostFileSystem();
  AreaRead area = ReadNetmailArea(fs, NetmailFormat::kJam, dir.dir() + "netmail", kRobot);
  ASSERT_TRUE(area.readable);
  EXPECT_TRUE(area.problems.empty());
  EXPECT_EQ(Labels(area), (std::vector<std::string>{"message 1", "message 5"}));
  ASSERT_EQ(area.messages.size(), 2u);
  const NetmailMessage& first = area.messages[0];
  EXPECT_EQ(first.from, (fido::FidoAddress{2, 100, 1, 0}));
  EXPECT_EQ(first.msgid, "2:100/1 1a2b3c4d");
  EXPECT_EQ(first.lines, (std::vector<std::string>{"LIB faq", "HELP"}));
  EXPECT_FALSE(first.robot_mail);
  EXPECT_EQ(area.messages[1].from, (fido::FidoAddress{2, 100, 1, 7}));
  EXPECT_TRUE(area.messages[1].robot_mail);

  std::string before = ReadFile(dir.path() / "netmail.jhr");
  EXPECT_EQ(MarkReceived(fs, NetmailFormat::kJam, first), MarkResult::kMarked);
  std::string after = ReadFile(dir.path() / "netmail.jhr");
  // A JAM base keeps its headers in one file, so the attribute's place is the message's own header
  // offset plus the field's offset in the header.
  std::size_t attribute = first.header_offset + fido::jam::header::kAttribute.offset;
  // MSG_READ is the attribute's lowest byte: that byte alone changes.
  EXPECT_EQ(Differences(before, after), std::vector<std::size_t>{attribute});
  EXPECT_EQ(static_cast<unsigned char>(after[attribute]), 0x04 | 0x08);

  area = ReadNetmailArea(fs, NetmailFormat::kJam, dir.dir() + "netmail", kRobot);
  // Message 5 was read but not marked, so it is found again.
  EXPECT_EQ(Labels(area), std::vector<std::string>{"message 5"});
}

TEST(NetmailAreaTest, AreasThatAreNotThere) {
  TempDir dir;
  platform::FileSystem& fs = platform::HostFileSystem();
  AreaRead folder =
      ReadNetmailArea(fs, NetmailFormat::kStoredMessages, dir.dir() + "missing/", kRobot);
  EXPECT_FALSE(folder.readable);
  ASSERT_EQ(folder.problems.size(), 1u);
  // A tosser makes a JAM base with its first message: none yet is no fault.
  AreaRead base = ReadNetmailArea(fs, NetmailFormat::kJam, dir.dir() + "netmail", kRobot);
  EXPECT_TRUE(base.readable);
  EXPECT_TRUE(base.messages.empty());
  EXPECT_TRUE(base.problems.empty());
  // With the header file there and the text file missing, the base no longer counts as one not yet
  // made, so it is unreadable.
  WriteFile(dir.path() / "netmail.jhr", "JAM");
  base = ReadNetmailArea(fs, NetmailFormat::kJam, dir.dir() + "netmail", kRobot);
  EXPECT_FALSE(base.readable);
}

}  // namespace
}  // namespace quorbel::robot
