// Files sent by whole runs of quorbel come back through quorbel-join byte
// for byte, however the requester received them: the stored messages or
// packets themselves, tossed by a real tosser (CrashMail II) into a *.MSG
// netmail area and into a JAM base, saved as text, and all of these mixed
// and shuffled. One robot serves every size and section length of the
// table, so that one join puts many files together at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/support/crashmail.h"
#include "tests/support/decoders.h"
#include "tests/support/hold.h"
#include "tests/support/join_run.h"
#include "tests/support/robot.h"

namespace quorbel::testing {
namespace {

namespace fs = std::filesystem;

struct Sent {
  std::string name;
  std::string bytes;
  std::size_t sections = 0;
};

// Every case of the table as one file of its own, sent by the robot; the
// few-MB file once.
std::vector<Sent> ServeAll(RobotTree& robot, const std::string& kind) {
  std::vector<Sent> sent;
  std::string catalogue;
  struct Case {
    std::size_t size;
    int lines;
  };
  std::vector<Case> cases;
  for (std::size_t size : {0u, 1u, 44u, 45u, 46u, 18000u, 18001u}) {
    for (int lines : {1, 7, 400}) cases.push_back({size, lines});
  }
  if (kind == "P") cases.push_back({3u << 20, 400});
  for (const Case& c : cases) {
    std::string tag = "s" + std::to_string(c.size) + "n" + std::to_string(c.lines);
    catalogue += tag + " " + tag + ".bin\r\n";
  }
  robot.WritePluginFile("files.lst", catalogue);
  robot.WritePluginFile("header.tpl", "Hello @@@FNAME,\r\nhere is @@@FILE.\r\n");
  for (const Case& c : cases) {
    std::string tag = "s" + std::to_string(c.size) + "n" + std::to_string(c.lines);
    Sent file{tag + ".bin", RandomBytes(c.size, static_cast<unsigned>(c.size * 7 + c.lines)), 0};
    std::size_t data_lines = (c.size + 44) / 45;
    file.sections = (data_lines + c.lines - 1) / c.lines;
    WriteFile(robot.archives_dir() / file.name, file.bytes);
    RobotTree::Result result = robot.Run({"LIB", tag, std::to_string(c.lines), "Night_Owl",
                                          "2:100/9", "John_Smith", "2:100/1", kind, "A"});
    EXPECT_EQ(result.exit_code, 254) << tag << result.console << result.errors;
    sent.push_back(std::move(file));
  }
  return sent;
}

// The join wrote every file sent and said so, one line each, and nothing
// else; the empty file is never sent, so never mentioned.
void ExpectAllBack(const JoinResult& joined, const fs::path& out, const std::vector<Sent>& sent,
                   const std::string& how) {
  SCOPED_TRACE(how);
  EXPECT_EQ(joined.exit_code, 0) << joined.report << joined.errors;
  std::vector<std::string> expected;
  for (const Sent& file : sent) {
    if (file.bytes.empty()) {
      EXPECT_FALSE(fs::exists(out / file.name)) << file.name;
      continue;
    }
    std::string sections = std::to_string(file.sections);
    std::string bytes = file.bytes.size() == 1 ? "1 byte" : "";
    if (bytes.empty()) {
      std::string digits = std::to_string(file.bytes.size());
      for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
      bytes = digits + " bytes";
    }
    expected.push_back(file.name + ": " + sections + " of " + sections +
                       (file.sections == 1 ? " section, " : " sections, ") + bytes +
                       ", written to " + (out / file.name).string());
    ASSERT_TRUE(fs::exists(out / file.name)) << file.name << "\n" << joined.report;
    std::string back = ReadFile(out / file.name);
    EXPECT_TRUE(back == file.bytes) << file.name << ": " << FirstDifference(file.bytes, back);
  }
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> lines = joined.lines;
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, expected);
}

fs::path FreshDir(const TempDir& dir, const std::string& name) {
  fs::path path = dir.path() / name;
  fs::create_directories(path);
  return path;
}

// How a mail reader saves messages: a mailbox with a mail header in front
// of each text (LF line ends, control lines dropped), and a plain file of
// texts one after the other (CR LF, control lines kept).
void SaveAsText(const std::vector<StoredMessage>& messages, const fs::path& mailbox,
                const fs::path& plain, std::mt19937& random) {
  std::vector<const StoredMessage*> order;
  for (const StoredMessage& m : messages) order.push_back(&m);
  std::shuffle(order.begin(), order.end(), random);
  std::string box, text;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const StoredMessage& m = *order[i];
    if (i % 2 == 0) {
      box += "From robot@f9.n100.z2.fidonet.org Thu Mar  7 09:05:00 2024\nFrom: " + m.from +
             "\nSubject: " + m.subject + "\n\n";
      for (const std::string& line : m.lines) box += line + "\n";
      box += "\n";
    } else {
      for (const std::string& kludge : m.kludges) text += "\x01" + kludge + "\r\n";
      for (const std::string& line : m.lines) text += line + "\r\n";
    }
  }
  WriteFile(mailbox, box);
  WriteFile(plain, text);
}

class JoinRoundTripTest : public ::testing::TestWithParam<std::string> {};

TEST_P(JoinRoundTripTest, EveryFileComesBackByEveryWay) {
  ASSERT_TRUE(Crashmail::Available()) << "crashmail is not installed";
  const std::string kind = GetParam();
  RobotTree robot;
  std::vector<Sent> sent = ServeAll(robot, kind);
  TempDir dir;
  std::mt19937 random(kind == "N" ? 5 : 6);

  // The stored messages or packets themselves, from the hold directory.
  fs::path out = FreshDir(dir, "from-hold");
  ExpectAllBack(RunJoin({"-o", out.string(), robot.hold_dir().string()}), out, sent,
                "the hold directory");

  // Carried to the requester's tosser: packets as they are, stored
  // messages packed by the robot's own tosser first.
  std::vector<fs::path> packets;
  if (kind == "P") {
    for (const std::string& name : robot.HoldFiles()) packets.push_back(robot.hold_dir() / name);
  } else {
    Crashmail::Options robot_side;
    robot_side.aka = "2:100/9";
    robot_side.route_to = "2:100/1";
    Crashmail exporter(robot_side);
    for (const fido::QueueLine& line : robot.Queued()) exporter.AddToNetmail(line.path);
    Crashmail::Result scan = exporter.Scan();
    ASSERT_TRUE(scan.Clean()) << scan.log;
    fs::path carried = FreshDir(dir, "carried");
    for (const fs::path& packet : exporter.OutboundPackets()) {
      packets.push_back(carried / packet.filename());
      fs::copy_file(packet, packets.back());
    }
    ASSERT_FALSE(packets.empty()) << scan.log;
  }
  Crashmail::Options requester;
  requester.aka = "2:100/1";
  Crashmail area(requester);
  Crashmail::Result tossed = area.TossAll(packets);
  ASSERT_TRUE(tossed.Clean()) << tossed.log;
  out = FreshDir(dir, "from-msg-area");
  ExpectAllBack(RunJoin({"-o", out.string(), area.netmail_dir().string()}), out, sent,
                "a *.MSG netmail area");

  requester.jam = true;
  Crashmail jam(requester);
  tossed = jam.TossAll(packets);
  ASSERT_TRUE(tossed.Clean()) << tossed.log;
  ASSERT_TRUE(fs::exists(jam.jam_base().string() + ".jhr"));
  out = FreshDir(dir, "from-jam-folder");
  ExpectAllBack(RunJoin({"-o", out.string(), jam.netmail_dir().string()}), out, sent,
                "a JAM base, by its folder");
  out = FreshDir(dir, "from-jam-file");
  ExpectAllBack(RunJoin({"-o", out.string(), jam.jam_base().string() + ".jdt"}), out, sent,
                "a JAM base, by its text file");

  // Saved as text by a reader: a mailbox and a file of texts, in shuffled
  // order; and the mailbox once more through standard input.
  std::vector<StoredMessage> messages = ReadMessageArea(area.netmail_dir());
  fs::path mailbox = dir.path() / "mailbox", plain = dir.path() / "saved.txt";
  SaveAsText(messages, mailbox, plain, random);
  out = FreshDir(dir, "from-text");
  JoinRunOptions with_input;
  with_input.input = mailbox;
  ExpectAllBack(RunJoin({"-o", out.string(), "-", plain.string()}, with_input), out, sent,
                "saved texts, one of them on standard input");

  // Everything mixed: the JAM base, every other message or packet of the
  // hold directory and the text files, in shuffled order. Copies alike of
  // one section count once.
  std::vector<std::string> arguments = {jam.jam_base().string() + ".jhr", plain.string()};
  std::vector<std::string> hold = robot.HoldFiles();
  for (std::size_t i = 0; i < hold.size(); i += 2) {
    arguments.push_back((robot.hold_dir() / hold[i]).string());
  }
  std::shuffle(arguments.begin(), arguments.end(), random);
  out = FreshDir(dir, "from-all");
  arguments.insert(arguments.begin(), {"-o", out.string()});
  ExpectAllBack(RunJoin(arguments), out, sent, "everything mixed and shuffled");
}

INSTANTIATE_TEST_SUITE_P(Kinds, JoinRoundTripTest, ::testing::Values("N", "P"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param == "N" ? std::string("StoredMessages")
                                                    : std::string("Packets");
                         });

}  // namespace
}  // namespace quorbel::testing
