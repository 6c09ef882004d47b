// What we write, read by a real tosser: Debian's CrashMail II tosses our
// packets into a *.MSG netmail area, and exports our stored messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fido/packet_writer.h"
#include "fido/robot_tree.h"
#include "fido/stored_message_writer.h"
#include "tests/support/crashmail.h"
#include "tests/support/fakes.h"

namespace quorbel::testing {
namespace {

namespace fs = std::filesystem;

// The robot's side: a hold directory, a section file and the request texts.
struct Robot {
  // texts and dir are both constructed before this body runs, so the paths can be filled in here.
  // The section file itself does not exist until WriteSection is called.
  Robot() {
    fs::create_directories(hold());
    texts.section_file = (dir.path() / fido::kSectionFileName).string();
    texts.hold_dir = fido::TreeFolder(dir.dir(), fido::kHoldFolder);
  }
  fs::path hold() const { return dir.path() / fido::kHoldFolder; }
  // Writes to the path that texts.section_file already holds, so successive sections reuse one
  // request setup.
  void WriteSection(const std::string& body) {
    WriteFile(dir.path() / fido::kSectionFileName, body);
  }
  // Assembled from texts at each call, so a test changes texts first and then asks for the
  // request. The fields are positional: two strings swapped here would still compile.
  fido::MessageRequest request() const {
    return {texts.own_address_text, texts.own_address, texts.recipient_address, texts.subject,
            texts.to_name,          texts.from_name,   texts.packet_password,   texts.section_file,
            texts.hold_dir,         texts.origin_text};
  }
  // Both addresses have a point number, 7 and 3, so that ExpectMessage can check the point kludges
  // as well as INTL.
  struct Texts {
    std::string own_address_text = "2:450/100.7";
    std::string own_address = "2:450/100.7";
    std::string recipient_address = "2:450/200.3";
    std::string subject;
    std::string to_name = "John Smith";
    std::string from_name = "Night Owl";
    std::string packet_password = "Secret";
    std::string section_file;
    std::string hold_dir;
    std::string origin_text = "Night Owl's library";
  } texts;
  TempDir dir;
};

std::vector<std::string> SectionLines(int section) {
  std::vector<std::string> lines = {"section " + std::to_string(section) + " of 3 of file faq.txt",
                                    ""};
  for (int i = 0; i < 40; ++i) {
    lines.push_back("M" + std::string(60, static_cast<char>('A' + (i + section) % 26)));
  }
  return lines;
}

// Every line gets CR LF, the last one too; an empty line becomes a bare CR LF.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Compares a message with what Robot's default texts and SectionLines should give. The address
// 2:450/100.7 is expected in pieces: 2:450/100 in INTL and 7 in FMPT, while MSGID has it whole,
// followed by the serial.
void ExpectMessage(const StoredMessage& m, int section, const std::string& serial) {
  SCOPED_TRACE(m.file);
  EXPECT_EQ(m.from, "Night Owl");
  EXPECT_EQ(m.to, "John Smith");
  EXPECT_EQ(m.subject, "faq [" + std::to_string(section) + "/3]");
  EXPECT_EQ(m.Kludge("INTL"), "2:450/200 2:450/100");
  EXPECT_EQ(m.Kludge("FMPT"), "7");
  EXPECT_EQ(m.Kludge("TOPT"), "3");
  EXPECT_EQ(m.Kludge("MSGID"), "2:450/100.7 " + serial);
  EXPECT_EQ(m.Kludge("PID"), "Seddick's Hestrum Quorbel v1.00");
  // After the section's text come an empty line, the tear line and the origin line with the full
  // address.
  std::vector<std::string> expected = SectionLines(section);
  expected.push_back("");
  expected.push_back("--- Seddick's Hestrum Quorbel v1.00");
  expected.push_back(" * Origin: Night Owl's library (2:450/100.7)");
  // A copy, because trailing empty lines are dropped before the comparison; empty lines inside the
  // body still count.
  std::vector<std::string> body = m.lines;
  // The tosser may add lines of its own (a Via kludge goes to kludges).
  while (!body.empty() && body.back().empty()) body.pop_back();
  EXPECT_EQ(body, expected);
}

// Writes three sections as packets, tosses them together and expects three intact messages in
// section order.
TEST(TosserTest, CrashmailTossesOurPackets) {
  ASSERT_TRUE(Crashmail::Available()) << "crashmail is not installed";
  Robot robot;
  StopFlag stop;
  fido::PacketWriter writer(platform::HostFileSystem(), platform::SystemClock(), stop);
  std::vector<fs::path> packets;
  std::vector<std::string> serials;
  for (int section = 1; section <= 3; ++section) {
    robot.texts.subject = "faq [" + std::to_string(section) + "/3]";
    robot.WriteSection(Joined(SectionLines(section)));
    std::optional<std::string> name = writer.WritePacket(robot.request());
    ASSERT_TRUE(name);
    packets.push_back(fs::path(*name));
    // The packet's file name without its extension is the serial expected in the message's MSGID.
    serials.push_back(packets.back().stem().string());
  }
  Crashmail::Options options;
  options.aka = "2:450/200.3";
  // The password is padded with spaces to eight characters: the six of "Secret" and two more.
  options.nodes = {{"2:450/100.7", "Secret  "}};
  Crashmail tosser(options);
  Crashmail::Result result = tosser.Toss(packets);
  EXPECT_TRUE(result.Clean()) << result.log;
  EXPECT_EQ(result.log.find("Wrong password"), std::string::npos) << result.log;
  std::vector<StoredMessage> messages = tosser.Netmail();
  // Stops the test on a wrong count, since the loop below indexes three messages.
  ASSERT_EQ(messages.size(), 3u) << result.log;
  for (int i = 0; i < 3; ++i) ExpectMessage(messages[i], i + 1, serials[i]);
}

TEST(TosserTest, WrongPasswordIsRefused) {
  // The check is real: the same packets with another password are refused.
  ASSERT_TRUE(Crashmail::Available()) << "crashmail is not installed";
  Robot robot;
  robot.texts.subject = "faq [1/3]";
  robot.WriteSection(Joined(SectionLines(1)));
  StopFlag stop;
  fido::PacketWriter writer(platform::HostFileSystem(), platform::SystemClock(), stop);
  std::optional<std::string> name = writer.WritePacket(robot.request());
  ASSERT_TRUE(name);
  Crashmail::Options options;
  options.aka = "2:450/200.3";
  // Same sender address as in the other tests, so the password is the only thing that differs.
  options.nodes = {{"2:450/100.7", "Other   "}};
  Crashmail tosser(options);
  Crashmail::Result result = tosser.Toss({fs::path(*name)});
  EXPECT_FALSE(result.Clean()) << result.log;
  EXPECT_NE(result.log.find("password"), std::string::npos) << result.log;
  EXPECT_TRUE(tosser.Netmail().empty());
}

TEST(TosserTest, LongNamesAndSubjectStillToss) {
  // A tosser refuses a whole packet whose names or subject exceed the
  // FTS-0001 widths; ours are cut to them.
  ASSERT_TRUE(Crashmail::Available()) << "crashmail is not installed";
  Robot robot;
  // All three texts are longer than their fields: 50, 40 and 100 characters come back as 35, 35
  // and 71, which leaves room for the terminating zero in fields of 36 and 72 bytes.
  robot.texts.to_name = std::string(50, 't');
  robot.texts.from_name = std::string(40, 'f');
  robot.texts.subject = std::string(100, 's');
  robot.WriteSection("one line\r\n");
  StopFlag stop;
  fido::PacketWriter writer(platform::HostFileSystem(), platform::SystemClock(), stop);
  std::optional<std::string> name = writer.WritePacket(robot.request());
  ASSERT_TRUE(name);
  Crashmail::Options options;
  options.aka = "2:450/200.3";
  Crashmail tosser(options);
  Crashmail::Result result = tosser.Toss({fs::path(*name)});
  EXPECT_TRUE(result.Clean()) << result.log;
  std::vector<StoredMessage> messages = tosser.Netmail();
  ASSERT_EQ(messages.size(), 1u) << result.log;
  EXPECT_EQ(messages[0].to, std::string(35, 't'));
  EXPECT_EQ(messages[0].from, std::string(35, 'f'));
  EXPECT_EQ(messages[0].subject, std::string(71, 's'));
}

// Takes stored messages the whole way: the writer makes them, one tosser exports them as packets,
// and a second one tosses those into its own netmail area. They are checked before the export and
// again at the end.
TEST(TosserTest, CrashmailExportsOurStoredMessages) {
  ASSERT_TRUE(Crashmail::Available()) << "crashmail is not installed";
  Robot robot;
  StopFlag stop;
  fido::StoredMessageWriter writer(platform::HostFileSystem(), platform::SystemClock(), stop);
  // The robot's side exports, the requester's side tosses what came out.
  Crashmail::Options robot_side;
  // This side has the robot's address and routes to the requester; the second tosser below has the
  // two addresses the other way round.
  robot_side.aka = "2:450/100.7";
  robot_side.nodes = {{"2:450/200.3", "Secret  "}};
  robot_side.route_to = "2:450/200.3";
  Crashmail exporter(robot_side);
  std::vector<std::string> serials;
  for (int section = 1; section <= 3; ++section) {
    robot.texts.subject = "faq [" + std::to_string(section) + "/3]";
    robot.WriteSection(Joined(SectionLines(section)));
    std::optional<std::string> name = writer.WriteNetmailMessage(robot.request());
    ASSERT_TRUE(name);
    StoredMessage ours;
    std::string error;
    ASSERT_TRUE(ReadStoredMessage(*name, &ours, &error)) << error;
    // The prefix "2:450/100.7 " is 12 characters, so substr(12) leaves the serial. It comes from
    // the message itself, so here MSGID is tested for its address; the serial is compared with the
    // tossed copy at the end.
    ExpectMessage(ours, section, ours.Kludge("MSGID").substr(12));
    serials.push_back(ours.Kludge("MSGID").substr(12));
    // Each message must be in the exporter's area before Scan, which is called once for all three.
    exporter.AddToNetmail(*name);
  }
  Crashmail::Result scan = exporter.Scan();
  EXPECT_TRUE(scan.Clean()) << scan.log;
  std::vector<fs::path> packets = exporter.OutboundPackets();
  // The number of packets is left open, as several messages may share one; the messages are
  // counted after tossing.
  ASSERT_FALSE(packets.empty()) << scan.log;

  Crashmail::Options requester_side;
  requester_side.aka = "2:450/200.3";
  // The same padded password as the exporter has for this link, since both ends must agree on it.
  requester_side.nodes = {{"2:450/100.7", "Secret  "}};
  Crashmail tosser(requester_side);
  Crashmail::Result toss = tosser.Toss(packets);
  EXPECT_TRUE(toss.Clean()) << toss.log;
  std::vector<StoredMessage> messages = tosser.Netmail();
  ASSERT_EQ(messages.size(), 3u) << scan.log << toss.log;
  for (int i = 0; i < 3; ++i) ExpectMessage(messages[i], i + 1, serials[i]);
}

}  // namespace
}  // namespace quorbel::testing
