// Whole passes of the built quorbel-robot with the built quorbel as its
// plug-in (the sample library, unzip for its archive) and its own router:
// requests read from a *.msg folder or a JAM base, served, replied to,
// routed into the outbound, marked; and what goes wrong on the way.
#include "tests/support/robot_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fido/message_reader.h"
#include "tests/support/fakes.h"
#include "tests/support/join_run.h"
#include "tests/support/netmail.h"
#include "tests/support/robot.h"
#include "tests/support/text_lines.h"
#include "version.h"

namespace quorbel::testing {
namespace {

namespace fs = std::filesystem;

// One message of a packet, as the tests look at it.
struct PacketMessage {
  // Filled by Collect in the order of the packet: names from the header first, then the body line
  // by line, with `reply` settled once the marker line passes by.
  std::string to, subject;
  std::vector<std::string> lines;
  bool reply = false;  // it carries the robot's reply marker
  // A substring search within single lines: a phrase that the robot broke over two lines would not
  // be found.
  bool Says(std::string_view text) const {
    return std::any_of(lines.begin(), lines.end(),
                       [text](const std::string& l) { return l.find(text) != l.npos; });
  }
};

// Gathers messages as fido::ReadPacket reports them. Line() writes to the last element, so it
// relies on BeginMessage() having been called for that message; one sink may read several packets
// in turn, and its messages simply accumulate.
class Collect : public fido::MessageSink {
 public:
  void BeginMessage(const fido::MessageFacts& facts) override {
    messages.push_back({facts.to_name, facts.subject, {}, false});
  }
  void Line(const fido::TextLine& line) override {
    // The literal is split because a hex escape takes in every hex digit that follows:
    // "\x01AUTOREPLY" would begin with the byte 0x1A, not with 0x01 and an 'A'. Calling rfind with
    // position 0 makes this a prefix test.
    if (line.text.rfind("\x01"
                        "AUTOREPLY: ",
                        0) == 0)
      messages.back().reply = true;
    // The marker line is stored as well, so `lines` holds kludges along with visible text.
    messages.back().lines.emplace_back(line.text);
  }
  void EndMessage() override {}
  // A complaint from the packet reader fails the running test, though reading goes on.
  void Problem(std::string_view text) override { ADD_FAILURE() << text; }
  std::vector<PacketMessage> messages;
};

// Reads each entry of the folder as a packet, so the folder must hold nothing else. Directory
// order is unspecified: callers count messages or look for them by content, and must not rely on
// their positions.
std::vector<PacketMessage> MessagesIn(const fs::path& folder) {
  Collect sink;
  // A folder that does not exist counts as one without messages.
  if (!fs::exists(folder)) return sink.messages;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::unique_ptr<platform::File> file =
        platform::HostFileSystem().OpenRead(entry.path().string());
    fido::ReadPacket(*file, sink);
  }
  return sink.messages;
}

std::vector<PacketMessage> Replies(const fs::path& folder) {
  std::vector<PacketMessage> replies;
  // The loop keeps the returned vector alive until it ends, so its messages may be moved from.
  for (PacketMessage& m : MessagesIn(folder)) {
    if (m.reply) replies.push_back(std::move(m));
  }
  return replies;
}

// The lines of a flow file.
std::vector<std::string> FlowLines(const fs::path& flow) {
  std::vector<std::string> lines;
  std::string text = fs::exists(flow) ? ReadFile(flow) : "";
  // Splits at either CR or LF. For "^a\r\n^b" the pieces are "^a", an empty one between CR and LF,
  // and "^b"; the test end > start drops the empty one, and with it blank lines. A last line
  // without a line end is still taken.
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// A netmail to the robot at 2:5020/1, with one request in each body line. The subject is no
// request: the tests' counts come from the lines alone.
NetmailSpec Request(std::vector<std::string> lines, std::string from = "2:5020/1234") {
  NetmailSpec spec;
  spec.to_address = {2, 5020, 1, 0};
  fido::ParseFidoAddress(from, &spec.from_address);
  spec.lines = std::move(lines);
  spec.subject = "files please";
  return spec;
}

// The number becomes the file name, which the robot's log repeats: 2 gives "2.msg".
void PutMessage(const RobotDirectory& robot, int number, const NetmailSpec& spec) {
  WriteFile(robot.netmail() / (std::to_string(number) + ".msg"), StoredMessageBytes(spec));
}

TEST(RobotRunTest, TheSampleRequestIsServedIntoTheOutbound) {
  static const char* const kKinds[] = {"P", "N"};
  for (const char* kind : kKinds) {
    SCOPED_TRACE(kind);
    RobotDirectory robot(RobotDirectory::Of(kind));
    PutMessage(robot, 2, Request({"LIB faq"}));
    RobotDirectory::Result result = robot.Run();
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_EQ(result.err, "");
    // The three routed lines are the two messages that carry faq and the one reply.
    EXPECT_EQ(result.out,
              "1 message for the robot, 1 request: 1 served\n"
              "1 reply written, 1 message marked received\n"
              "queue.dat: 3 lines routed\n");
    EXPECT_TRUE(MarkedReceived(robot.netmail() / "2.msg"));

    // Every message in the robot's folder, named by the node's flow file
    // for the mailer to send and delete; nothing left in HOLD or queued.
    std::vector<std::string> flow = FlowLines(robot.outbound() / "139c04d2.flo");
    // The flow file is named after the requester's net and node, four hex digits each: 5020 is
    // 139c and 1234 is 04d2.
    ASSERT_EQ(flow.size(), 3u);
    for (const std::string& line : flow) {
      // FlowLines never returns an empty line, so taking the first character off below is always
      // valid.
      ASSERT_EQ(line.substr(0, 1), "^");
      EXPECT_TRUE(fs::is_regular_file(line.substr(1))) << line;
      EXPECT_EQ(fs::path(line.substr(1)).parent_path(), robot.routed());
    }
    EXPECT_EQ(ReadFile(robot.queue()), "");
    for (const auto& entry : fs::directory_iterator(robot.hold())) {
      EXPECT_EQ(entry.path().filename(), "quorbel.ser");
    }

    // The requester gets the file back from them, and the reply.
    TempDir received;
    // The routed folder holds the reply next to the sections, so the join must also succeed with a
    // message there that is no section.
    JoinResult joined = RunJoin({"-o", received.path().string(), robot.routed().string()});
    ASSERT_EQ(joined.exit_code, 0) << joined.report << joined.errors;
    EXPECT_EQ(ReadFile(received.path() / "faq.txt"), ReadFile(SampleDocument()));
    std::vector<PacketMessage> replies = Replies(robot.routed());
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].to, "John Smith");
    EXPECT_TRUE(replies[0].Says("LIB faq: sent in 2 messages")) << replies[0].lines.size();

    std::vector<std::string> log = robot.LogLines();
    ASSERT_EQ(log.size(), 1u);
    // Compared as a prefix, because the line goes on after the count of messages with text this
    // test does not fix.
    EXPECT_EQ(log[0].rfind("2.msg 2:5020/1234 John Smith: LIB faq: served: 2 messages, ", 0), 0u)
        << log[0];

    // Nothing is served twice.
    result = robot.Run();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out.substr(0, result.out.find('\n')), "0 messages for the robot, 0 requests");
    EXPECT_EQ(robot.LogLines().size(), 1u);
  }
}

TEST(RobotRunTest, AJamBaseIsServedAndMarkedInPlace) {
  RobotDirectory robot(RobotDirectory::Of("P", /*jam=*/true));
  JamBaseBuilder base;
  NetmailSpec other = Request({"LIB faq"});
  // Addressed to another name, this message must be left alone although its text is a valid
  // request. The comparison of header bytes below would show it if it were marked too.
  other.to = "Sysop";
  base.Add(other);
  // Five requests in one message: a served file, a list, an unknown key, an unknown library and
  // the help. Their answers come together in a single reply.
  base.Add(Request({"LIB rules", "LIST LIB", "LIB nosuch", "NOLIB faq", "HELP"}));
  base.WriteTo(robot.netmail());
  std::string before = ReadFile(robot.netmail().string() + ".jhr");
  RobotDirectory::Result result = robot.Run();
  ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
  std::string after = ReadFile(robot.netmail().string() + ".jhr");
  // Equal sizes show that the base was changed in place, and keep the index into `before` in range
  // in the loop below.
  ASSERT_EQ(after.size(), before.size());
  std::vector<std::size_t> changed;
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (after[i] != before[i]) changed.push_back(i);
  }
  // The second message's attribute alone: MSG_READ.
  ASSERT_EQ(changed.size(), 1u);
  // MSG_READ is bit 3 of the attribute, 0x08, and JAM stores numbers low byte first, so one byte
  // changes. The cast keeps a signed char from being extended with its sign.
  EXPECT_EQ(static_cast<unsigned char>(after[changed[0]]) & 0x08, 0x08);
  std::vector<PacketMessage> replies = Replies(robot.routed());
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_TRUE(replies[0].Says("LIB rules: sent in 1 message"));
  EXPECT_TRUE(replies[0].Says("  faq    Frequently asked questions"));
  // The plug-in's own answer for a key its catalogue lacks (255), and a
  // library the robot has not.
  EXPECT_TRUE(replies[0].Says("LIB nosuch: not in the library"));
  EXPECT_TRUE(replies[0].Says("NOLIB faq: there is no library NOLIB here"));
  EXPECT_TRUE(replies[0].Says("Night Owl serves these libraries:"));
  EXPECT_TRUE(replies[0].Says("  LIB"));
  result = robot.Run();
  EXPECT_EQ(result.out.substr(0, result.out.find('\n')), "0 messages for the robot, 0 requests");
}

TEST(RobotRunTest, WhatTheRequesterAsksAfterATrialIsAnsweredTruly) {
  RobotDirectory robot;
  // The sample faq takes two sections, of 25,303 and 3,095 bytes; rules
  // one of 710.
  robot.WriteConfig({"LIMIT 26000"});
  // With the limit at 26,000: faq#2 brings the total to 3,095 and faq#9 adds nothing; the whole
  // faq is 25,303 + 3,095 = 28,398 bytes, over the limit even by itself, and is not counted; rules
  // then makes 3,805 and fits. A request held back thus does not stop the ones after it.
  NetmailSpec spec = Request({
      "faq#2",      // as quorbel-join prints it: the library's is found
      "LIB faq#9",  // no such section
      "LIB faq",    // would take the requester past the day's limit
      "LIB rules",  // fits
  });
  spec.subject = "";
  PutMessage(robot, 2, spec);
  RobotDirectory::Result result = robot.Run();
  ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_EQ(result.err, "");
  // Served are faq#2 and rules, one message each; with the reply that makes the three lines
  // routed.
  EXPECT_EQ(result.out,
            "1 message for the robot, 4 requests: 2 served, 1 over the limit, 1 for sections "
            "that may not exist\n"
            "1 reply written, 1 message marked received\n"
            "queue.dat: 3 lines routed\n");
  std::vector<PacketMessage> replies = Replies(robot.routed());
  ASSERT_EQ(replies.size(), 1u);
  const PacketMessage& reply = replies[0];
  EXPECT_EQ(reply.subject, "Re: your request");
  // Fragments rather than whole lines: they break off where a byte count stands, so the exact size
  // of the messages is not fixed here.
  static const char* const kSaid[] = {
      "Night Owl at 2:5020/1 answers your message:",
      "  LIB faq#2: sent in 1 message, ",
      "  LIB faq#9: nothing was sent: the sections asked for may not exist (LIB faq asks for the "
      "whole file), or ask again later",
      "  LIB faq: not sent: it takes ",
      " bytes in 2 messages, more than a day's limit of 26,000 bytes: ask for some of its "
      "sections at a time, such as LIB faq#1",
      "  LIB rules: sent in 1 message, ",
  };
  for (const char* said : kSaid) EXPECT_TRUE(reply.Says(said)) << said;
  // The sections held back are gone from HOLD and from queue.dat; the
  // others went out.
  EXPECT_EQ(FlowLines(robot.outbound() / "139c04d2.flo").size(), 3u);
  EXPECT_EQ(ReadFile(robot.queue()), "");
  for (const auto& entry : fs::directory_iterator(robot.hold())) {
    EXPECT_EQ(entry.path().filename(), "quorbel.ser");
  }
  // Section 1 is the one to look for: only the refused whole file would have sent it, while
  // section 2 goes out rightly for faq#2.
  std::vector<PacketMessage> sent = MessagesIn(robot.routed());
  EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                          [](const PacketMessage& m) { return m.subject == "faq [1/2]"; }),
            0);
  std::vector<std::string> log = robot.LogLines();
  // One log line for each request, in the order of the message, so log[1] is faq#9 and log[2] the
  // whole faq.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[1],
            "2.msg 2:5020/1234 John Smith: LIB faq#9: sent nothing: exit 0, nothing queued; the "
            "sections asked for may not exist");
  EXPECT_EQ(log[2].rfind("2.msg 2:5020/1234 John Smith: LIB faq: over the limit: held back 2 "
                         "messages, ",
                         0),
            0u)
      << log[2];
}

TEST(RobotRunTest, APointAndAnotherZoneGetTheirOutboundFolders) {
  RobotDirectory robot;
  PutMessage(robot, 2, Request({"LIB rules"}, "1:2/3.4"));
  PutMessage(robot, 3, Request({"LIB rules"}, "2:5020/1234.5"));
  RobotDirectory::Result result = robot.Run();
  ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
  // The robot's own zone 2 uses the plain outbound folder; zone 1 gets the suffix .001. In it
  // 1:2/3.4 becomes 00020003.pnt for net 2 and node 3, and 00000004.flo for point 4. Each flow
  // file has two lines, the rules message and the reply.
  fs::path other_zone = robot.outbound().string() + ".001";
  EXPECT_EQ(FlowLines(other_zone / "00020003.pnt" / "00000004.flo").size(), 2u);
  EXPECT_EQ(FlowLines(robot.outbound() / "139c04d2.pnt" / "00000005.flo").size(), 2u);
}

TEST(RobotRunTest, ABusyNodeKeepsItsMailQueuedForTheNextPass) {
  RobotDirectory robot;
  PutMessage(robot, 2, Request({"LIB rules"}));
  // The .bsy file beside the flow file is the sign that a mailer is at work with this node; the
  // router must then leave the node's flow file alone.
  WriteFile(robot.outbound() / "139c04d2.bsy", "");
  RobotDirectory::Result result = robot.Run();
  ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("queue.dat: 0 lines routed, 2 waiting for a busy node"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(CrLfLines(ReadFile(robot.queue())).size(), 2u);
  // Queued for the next pass, it is answered: marked, never served again.
  EXPECT_TRUE(MarkedReceived(robot.netmail() / "2.msg"));
  // With the flag gone, the second pass finds no new request and only routes the two lines left in
  // queue.dat. The log staying at one line proves that nothing was served again.
  fs::remove(robot.outbound() / "139c04d2.bsy");
  result = robot.Run();
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("queue.dat: 2 lines routed"), std::string::npos) << result.out;
  EXPECT_EQ(FlowLines(robot.outbound() / "139c04d2.flo").size(), 2u);
  EXPECT_EQ(robot.LogLines().size(), 1u);
}

TEST(RobotRunTest, ABadConfigurationLineIsNamedAndNothingIsTouched) {
  RobotDirectory robot;
  PutMessage(robot, 2, Request({"LIB faq"}));
  robot.WriteConfig({"LINES 400", "FLAVOR crash"});
  // Removed before the snapshot is taken, so a file that the pass put into a new HOLD would show
  // as a difference. The setup has to be complete by then, since the trees are compared whole.
  fs::remove_all(robot.hold());
  std::map<std::string, std::string> before = TreeSnapshot(robot.robot().parent_path());
  RobotDirectory::Result result = robot.Run();
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "quorbel-robot: " + robot.config().string() + ":8: unknown key 'FLAVOR'\n");
  EXPECT_EQ(TreeSnapshot(robot.robot().parent_path()), before);
}

TEST(RobotRunTest, TheCommandLine) {
  RobotDirectory robot;
  const struct {
    std::vector<std::string> arguments;
    // True where the case supplies all the arguments itself; otherwise the robot's directory is
    // passed as well, which --dry-run needs to succeed.
    bool no_directory;
    int exit_code;
    std::string out;  // the beginning of standard output
  } kCases[] = {
      {{}, true, 2, ""},
      {{"--help"}, true, 0, "usage: quorbel-robot [--dry-run] ROBOT_DIR\n"},
      {{"--version"}, true, 0, std::string("quorbel-robot ") + kVersion + "\n"},
      {{"--frobnicate"}, false, 2, ""},
      {{"one", "two"}, true, 2, ""},
      {{"/nonexistent/robot"}, true, 2, ""},
      {{"--dry-run"}, false, 0, "dry run: 0 messages for the robot, 0 requests\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    RobotDirectory::Result result = robot.Run(c.arguments, c.no_directory);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    // Only as many characters as c.out has are compared, so the rest of the usage text may change
    // freely.
    EXPECT_EQ(result.out.substr(0, c.out.size()), c.out);
  }
}

// A plug-in of its own in PLUGINS/NAME/: a shell script.
void ScriptPlugin(const RobotDirectory& robot, const std::string& name, const std::string& body) {
  // The folder's name is the library name that requests use, while the program in it is always
  // called quorbel.
  fs::create_directories(robot.robot() / "PLUGINS" / name);
  fs::path program = robot.robot() / "PLUGINS" / name / "quorbel";
  WriteFile(program, "#!/bin/sh\n" + body + "\n");
  // The script is started as a program, so it needs the execute bit.
  fs::permissions(program, fs::perms::owner_all);
}

TEST(RobotRunTest, AFailingAndAHangingPluginAreAnsweredAskAgainLater) {
  RobotDirectory robot;
  fs::path sleeper = robot.robot() / "sleeper.pid";
  // It exits with 0, so the failure has to be recognised from the error line it prints.
  ScriptPlugin(robot, "BROKEN", "echo 'Error! 1'; exit 0");
  // The shell starts a child, writes down the child's process id and waits. Stopping the shell
  // alone would leave the sleep running, which the check of sleeper.pid below would catch.
  ScriptPlugin(robot, "HANGS", "sleep 60 & echo $! > " + ShellQuote(sleeper.string()) + "; wait");
  robot.WriteConfig({"TIMEOUT 1"});
  PutMessage(robot, 2, Request({"BROKEN faq", "HANGS faq", "LIB rules"}));
  RobotDirectory::Result result = robot.Run();
  // One failed request is enough for exit code 1, even though the rest of the message was served
  // and answered.
  EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
  std::vector<std::string> log = robot.LogLines();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "2.msg 2:5020/1234 John Smith: BROKEN faq: failed: exit 0 (Error! 1)");
  EXPECT_EQ(log[1], "2.msg 2:5020/1234 John Smith: HANGS faq: failed: stopped after 1 seconds");
  EXPECT_NE(
      result.err.find("BROKEN faq: " + (robot.robot() / "PLUGINS" / "BROKEN" / "quorbel").string() +
                      " exit 0 (Error! 1)"),
      std::string::npos)
      << result.err;
  // What the hanging one started ended with it.
  EXPECT_TRUE(ProcessEnded(std::stoi(ReadFile(sleeper))));
  std::vector<PacketMessage> replies = Replies(robot.routed());
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_TRUE(replies[0].Says("BROKEN faq: could not be sent, ask again later"));
  EXPECT_TRUE(replies[0].Says("HANGS faq: could not be sent, ask again later"));
  EXPECT_TRUE(replies[0].Says("LIB rules: sent in 1 message"));
  // Failures do not keep the message open: the reply tells the requester to ask again, and the
  // robot does not retry by itself.
  EXPECT_TRUE(MarkedReceived(robot.netmail() / "2.msg"));
}

TEST(RobotRunTest, AStopSignalIsPassedOnAndTheMessageWaitsForTheNextPass) {
  RobotDirectory robot;
  fs::path started = robot.robot() / "started";
  fs::path sleeper = robot.robot() / "sleeper.pid";
  // The order matters: the process id is written before `started` appears, so once that file is
  // seen, sleeper.pid can be read.
  ScriptPlugin(robot, "HANGS",
               "sleep 60 & echo $! > " + ShellQuote(sleeper.string()) + "; touch " +
                   ShellQuote(started.string()) + "; wait");
  // LIB rules comes first, so its one message is already sent when HANGS blocks. The sum of 1 at
  // the end also shows that no reply was sent for the interrupted message.
  PutMessage(robot, 2, Request({"LIB rules", "HANGS faq"}));
  RobotDirectory::Result result = robot.RunStopped("TERM", started);
  EXPECT_EQ(result.exit_code, 1) << result.out << result.err;
  EXPECT_NE(result.err.find("stopped"), std::string::npos) << result.err;
  // Unlike a plug-in that fails or times out, a stop leaves the message unmarked, so the next pass
  // takes it up again.
  EXPECT_FALSE(MarkedReceived(robot.netmail() / "2.msg"));
  EXPECT_TRUE(ProcessEnded(std::stoi(ReadFile(sleeper))));
  // What the first request sent is routed, or queued for the next pass
  // (a stop ends routing too), which serves the message whole again.
  EXPECT_EQ(FlowLines(robot.outbound() / "139c04d2.flo").size() +
                CrLfLines(ReadFile(robot.queue())).size(),
            1u);
}

}  // namespace
}  // namespace quorbel::testing
