// Whole runs read by a real tosser: the packets of a run tossed by Debian's
// CrashMail II into a *.MSG netmail area, and the stored messages of a run
// exported by it and tossed on the requester's side. Both robot and
// requester are points, so every address field and kludge is exercised.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/support/crashmail.h"
#include "tests/support/decoders.h"
#include "tests/support/hold.h"
#include "tests/support/robot.h"

namespace quorbel::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kRobot[] = "2:450/100.7";
constexpr char kRequester[] = "2:450/200.3";
constexpr int kLines = 100;
constexpr std::size_t kSections = 7;  // 30,000 bytes: 667 lines

std::string Original() {
  std::mt19937 random(7);
  std::string bytes(30000, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// A robot tree serving the file, with the given packet password.
struct Served {
  explicit Served(const std::string& kind, const std::string& password) {
    robot.WritePluginFile("files.lst", "data data.bin\r\n");
    robot.WritePluginFile("quorbel.cfg", "ORIGIN Night Owl's library\r\nPASW " + password + "\r\n");
    WriteFile(robot.archives_dir() / "data.bin", Original());
    result = robot.Run({"LIB", "data", std::to_string(kLines), "Night_Owl", kRobot, "John_Smith",
                        kRequester, kind, "A"});
  }
  std::vector<fs::path> QueuedPaths() const {
    std::vector<fs::path> paths;
    for (const fido::QueueLine& line : result.Queued()) paths.push_back(line.path);
    return paths;
  }
  RobotTree robot;
  RobotTree::Result result;
};

// What the requester's tosser put into its netmail area must be what the
// run sent: names, subjects in order, the point kludges, one MSGID each,
// and the body, which decodes to the file.
void ExpectAsSent(const std::vector<StoredMessage>& tossed, const std::vector<std::string>& ids,
                  const std::string& log) {
  ASSERT_EQ(tossed.size(), kSections) << log;
  std::set<std::string> msgids;
  std::vector<StoredMessage> trimmed;
  for (std::size_t i = 0; i < tossed.size(); ++i) {
    const StoredMessage& m = tossed[i];
    SCOPED_TRACE(m.file);
    EXPECT_EQ(m.from, "Night Owl");
    EXPECT_EQ(m.to, "John Smith");
    EXPECT_EQ(m.subject, "data [" + std::to_string(i + 1) + "/" + std::to_string(kSections) + "]");
    EXPECT_EQ(m.Kludge("INTL"), "2:450/200 2:450/100");
    EXPECT_EQ(m.Kludge("FMPT"), "7");
    EXPECT_EQ(m.Kludge("TOPT"), "3");
    EXPECT_EQ(m.Kludge("MSGID"), std::string(kRobot) + " " + ids[i]);
    EXPECT_EQ(m.Kludge("PID"), "Seddick's Hestrum Quorbel v1.00");
    msgids.insert(m.Kludge("MSGID"));
    // The tosser's own message closes differently; compare up to our
    // origin line.
    StoredMessage ours = m;
    while (!ours.lines.empty() && ours.lines.back().rfind(" * Origin: ", 0) != 0) {
      ours.lines.pop_back();
    }
    ASSERT_FALSE(ours.lines.empty()) << "no origin line";
    EXPECT_EQ(ours.lines.back(), std::string(" * Origin: Night Owl's library (") + kRobot + ")");
    ours.file = "tossed.pkt";  // no closing CR of a stored message to strip
    trimmed.push_back(ours);
  }
  EXPECT_EQ(msgids.size(), kSections) << "a MSGID given twice";
  Decoded decoded = Uudecode(PastedParts(trimmed));
  ASSERT_EQ(decoded.names, std::vector<std::string>{"data.bin"}) << decoded.log;
  std::string original = Original();
  EXPECT_TRUE(decoded.files[0] == original) << FirstDifference(original, decoded.files[0]);
}

struct PasswordCase {
  const char* configured;  // PASW in quorbel.cfg
  const char* tosser;      // the NODE password on the requester's side
};

void PrintTo(const PasswordCase& c, std::ostream* out) {
  *out << "PASW '" << c.configured << "', tosser '" << c.tosser << "'";
}

class CrashmailRunTest : public ::testing::TestWithParam<PasswordCase> {};

TEST_P(CrashmailRunTest, PacketsOfARunAreTossed) {
  ASSERT_TRUE(Crashmail::Available()) << "crashmail is not installed";
  Served served("P", GetParam().configured);
  ASSERT_EQ(served.result.exit_code, 254) << served.result.console << served.result.errors;
  std::vector<fs::path> packets = served.QueuedPaths();
  ASSERT_EQ(packets.size(), kSections);
  std::vector<std::string> ids;
  for (const fs::path& packet : packets) ids.push_back(packet.stem().string());

  Crashmail::Options options;
  options.aka = kRequester;
  options.nodes = {{kRobot, GetParam().tosser}};
  Crashmail tosser(options);
  Crashmail::Result toss = tosser.Toss(packets);
  EXPECT_TRUE(toss.Clean()) << toss.log;
  EXPECT_EQ(toss.log.find("Wrong password"), std::string::npos) << toss.log;
  ExpectAsSent(tosser.Netmail(), ids, toss.log);
}

INSTANTIATE_TEST_SUITE_P(Passwords, CrashmailRunTest,
                         // The header holds the password padded with blanks to 8 bytes, and the
                         // tosser compares all 8 bytes, ignoring case: a shorter password is
                         // configured there with its blanks.
                         ::testing::Values(PasswordCase{"Secret", "Secret  "},
                                           PasswordCase{"LongWord9", "LONGWORD"}),
                         [](const ::testing::TestParamInfo<PasswordCase>& info) {
                           return std::string(info.param.configured);
                         });

TEST(CrashmailRunTest, StoredMessagesOfARunAreExportedAndTossed) {
  ASSERT_TRUE(Crashmail::Available()) << "crashmail is not installed";
  Served served("N", "Secret");
  ASSERT_EQ(served.result.exit_code, 254) << served.result.console << served.result.errors;
  std::vector<fs::path> messages = served.QueuedPaths();
  ASSERT_EQ(messages.size(), kSections);

  // The robot's side: its netmail area gets the run's messages and the
  // tosser packs them for the requester.
  Crashmail::Options robot_side;
  robot_side.aka = kRobot;
  robot_side.nodes = {{kRequester, "Secret  "}};
  robot_side.route_to = kRequester;
  Crashmail exporter(robot_side);
  std::vector<std::string> ids;
  for (const fs::path& message : messages) {
    StoredMessage ours;
    std::string error;
    ASSERT_TRUE(ReadStoredMessage(message, &ours, &error)) << error;
    ids.push_back(ours.Kludge("MSGID").substr(std::string(kRobot).size() + 1));
    exporter.AddToNetmail(message);
  }
  Crashmail::Result scan = exporter.Scan();
  EXPECT_TRUE(scan.Clean()) << scan.log;
  std::vector<fs::path> packets = exporter.OutboundPackets();
  ASSERT_FALSE(packets.empty()) << scan.log;

  Crashmail::Options requester_side;
  requester_side.aka = kRequester;
  requester_side.nodes = {{kRobot, "Secret  "}};
  Crashmail tosser(requester_side);
  Crashmail::Result toss = tosser.Toss(packets);
  EXPECT_TRUE(toss.Clean()) << toss.log;
  ExpectAsSent(tosser.Netmail(), ids, scan.log + toss.log);
}

// Names of 36 characters and a subject of 72 fill their fields of a stored
// message: each is cut to keep its NUL (35 and 71, as in a packet), and
// the tosser, which loses the last character of a field without one, reads
// back exactly what the message holds.
TEST(CrashmailRunTest, FullLengthNamesAndSubjectKeepTheirNul) {
  ASSERT_TRUE(Crashmail::Available()) << "crashmail is not installed";
  const std::string robot_name = "Night_Owl_" + std::string(26, 'r');      // 36
  const std::string requester_name = "John_Smith" + std::string(26, 'q');  // 36
  const std::string key = std::string(66, 'k');                            // + " [1/1]": 72
  RobotTree robot;
  robot.WritePluginFile("files.lst", key + " data.bin\r\n");
  WriteFile(robot.archives_dir() / "data.bin", "one short section\r\n");
  RobotTree::Result result =
      robot.Run({"LIB", key, "100", robot_name, kRobot, requester_name, kRequester, "N", "A"});
  ASSERT_EQ(result.exit_code, 254) << result.console << result.errors;
  ASSERT_EQ(result.queue_lines.size(), 1u);
  const fs::path message = result.Queued()[0].path;
  std::string bytes = ReadFile(message);
  ASSERT_GE(bytes.size(), 190u);
  EXPECT_EQ(bytes.substr(0, 36), "Night Owl " + std::string(25, 'r') + '\0');
  EXPECT_EQ(bytes.substr(36, 36), "John Smith" + std::string(25, 'q') + '\0');
  EXPECT_EQ(bytes.substr(72, 72), std::string(66, 'k') + " [1/1" + '\0');
  StoredMessage ours;
  std::string error;
  ASSERT_TRUE(ReadStoredMessage(message, &ours, &error)) << error;

  Crashmail::Options robot_side;
  robot_side.aka = kRobot;
  robot_side.route_to = kRequester;
  Crashmail exporter(robot_side);
  exporter.AddToNetmail(message);
  Crashmail::Result scan = exporter.Scan();
  EXPECT_TRUE(scan.Clean()) << scan.log;
  std::vector<fs::path> packets = exporter.OutboundPackets();
  ASSERT_FALSE(packets.empty()) << scan.log;
  Crashmail::Options requester_side;
  requester_side.aka = kRequester;
  Crashmail tosser(requester_side);
  Crashmail::Result toss = tosser.Toss(packets);
  EXPECT_TRUE(toss.Clean()) << toss.log;
  std::vector<StoredMessage> tossed = tosser.Netmail();
  ASSERT_EQ(tossed.size(), 1u) << scan.log << toss.log;
  EXPECT_EQ(tossed[0].from, ours.from);
  EXPECT_EQ(tossed[0].to, ours.to);
  EXPECT_EQ(tossed[0].subject, ours.subject);
  EXPECT_EQ(ours.from.size(), 35u);
  EXPECT_EQ(ours.subject.size(), 71u);
}

}  // namespace
}  // namespace quorbel::testing
