// The robot end to end among real peers: a requester node and the robot's
// node, each with binkd on the loopback and crashmail. The requester's
// netmail (written by crashwrite) is carried to the robot's node, tossed
// into its netmail area (a *.msg folder, then a JAM base), served by
// quorbel-robot with the built quorbel as its plug-in (packets, then stored
// messages), carried back and tossed into the requester's JAM base, where
// quorbel-join writes the file byte for byte. Then one section is lost at
// the requester, the request quorbel-join names for it goes out as
// netmail, and the file is whole again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fido/layout.h"
#include "fido/message_reader.h"
#include "tests/support/binkd.h"
#include "tests/support/crashmail.h"
#include "tests/support/fakes.h"
#include "tests/support/join_run.h"
#include "tests/support/robot.h"
#include "tests/support/robot_run.h"

namespace quorbel::testing {
namespace {

namespace fs = std::filesystem;

bool CrashwriteAvailable() {
  return std::system("command -v crashwrite >/dev/null 2>&1") == 0;
}

// A netmail from the requester to the robot, as crashwrite writes it,
// put into the requester's outbound as its netmail for the robot's node.
void SendRequest(const BinkdNode& requester, const std::string& request, const TempDir& work) {
  fs::path dir = work.path() / "crashwrite";
  fs::remove_all(dir);
  fs::create_directories(dir);
  WriteFile(work.path() / "request.txt", request + "\r\n");
  std::string command = "crashwrite DIR " + ShellQuote(dir.string()) +
                        " FROMNAME 'John Smith' FROMADDR 2:5020/1234 TONAME 'Night Owl'"
                        " TOADDR 2:5020/1 SUBJECT " +
                        ShellQuote(request) + " TEXT " +
                        ShellQuote((work.path() / "request.txt").string()) + " > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::vector<fs::path> written;
  for (const auto& entry : fs::directory_iterator(dir)) written.push_back(entry.path());
  ASSERT_EQ(written.size(), 1u);
  // The node's netmail for 2:5020/1 in its Binkley-style outbound.
  fs::rename(written[0], requester.outbound() / "139c0001.out");
}

// What a node received, tossed by its crashmail and taken out of its
// inbound.
void TossReceived(const BinkdNode& node, Crashmail& tosser, std::size_t expected) {
  std::vector<fs::path> received = node.Received();
  ASSERT_EQ(received.size(), expected) << node.Log();
  Crashmail::Result tossed = tosser.TossAll(received);
  ASSERT_TRUE(tossed.Clean()) << tossed.log;
  for (const fs::path& path : received) fs::remove(path);
}

// Marks deleted, as the requester's reader would, the message of the JAM
// base whose subject is `subject`.
class FindSubject : public fido::MessageSink {
 public:
  explicit FindSubject(std::string subject) : subject_(std::move(subject)) {}
  bool WantsMessage(const fido::MessageFacts& facts) override {
    if (facts.subject == subject_) offsets.push_back(facts.header_offset);
    return false;
  }
  void BeginMessage(const fido::MessageFacts&) override {}
  void Line(const fido::TextLine&) override {}
  void EndMessage() override {}
  void Problem(std::string_view text) override { ADD_FAILURE() << text; }
  std::vector<std::uint64_t> offsets;

 private:
  std::string subject_;
};

void DeleteFromJam(const fs::path& base, const std::string& subject) {
  std::string headers_path = base.string() + ".jhr";
  FindSubject sink(subject);
  {
    std::unique_ptr<platform::File> headers = platform::HostFileSystem().OpenRead(headers_path);
    std::unique_ptr<platform::File> texts =
        platform::HostFileSystem().OpenRead(base.string() + ".jdt");
    ASSERT_TRUE(headers && texts);
    fido::ReadJamBase(*headers, *texts, sink);
  }
  ASSERT_EQ(sink.offsets.size(), 1u) << subject;
  std::string bytes = ReadFile(headers_path);
  // The deleted bit is the attribute word's highest.
  bytes[sink.offsets[0] + fido::jam::header::kAttribute.offset + 3] |= '\x80';
  WriteFile(headers_path, bytes);
}

TEST(RobotPeersTest, ANetmailRequestIsServedCarriedAndJoinedAndAMissingSectionAskedAgain) {
  if (!BinkdNode::Available()) GTEST_SKIP() << "binkd is not installed";
  if (!Crashmail::Available() || !CrashwriteAvailable()) {
    GTEST_SKIP() << "crashmail is not installed";
  }
  static const struct {
    bool jam;  // the robot's netmail area
    const char* kind;
  } kRuns[] = {{false, "P"}, {true, "N"}};
  for (const auto& run : kRuns) {
    SCOPED_TRACE(std::string(run.jam ? "JAM" : "*.msg") + ", KIND " + run.kind);
    BinkdNode robot_node("2:5020/1"), requester("2:5020/1234");
    robot_node.Link(requester, "session");
    requester.Link(robot_node, "session");
    // The robot's tosser has no link passwords; the requester's checks the
    // robot's, which the router writes into every packet for that link.
    Crashmail robot_tosser({"2:5020/1", {}, "", run.jam});
    Crashmail requester_tosser({"2:5020/1234", {{"2:5020/1", "PASSWORD"}}, "", true});
    RobotDirectory::Options options = RobotDirectory::Of(run.kind, run.jam);
    options.netmail = run.jam ? robot_tosser.jam_base() : robot_tosser.netmail_dir();
    options.outbound = robot_node.outbound();
    options.top = robot_node.home();
    RobotDirectory robot(options);
    robot.WriteConfig({"PASSWORD 2:5020/1234 PASSWORD", "LINES 200"});
    TempDir work;
    ASSERT_TRUE(requester.Serve()) << requester.Log();

    // One round: the request carried, tossed, served, the answer carried
    // and tossed, then quorbel-join on the requester's JAM base.
    auto round = [&](const std::string& request, std::size_t messages) -> JoinResult {
      SendRequest(requester, request, work);
      BinkdNode::PollResult poll = robot_node.Poll(requester);
      EXPECT_TRUE(poll.ended && poll.exit_code == 0) << poll.output;
      TossReceived(robot_node, robot_tosser, 1);
      RobotDirectory::Result pass = robot.Run();
      EXPECT_EQ(pass.exit_code, 0) << pass.out << pass.err;
      poll = robot_node.Poll(requester);
      EXPECT_TRUE(poll.ended && poll.exit_code == 0) << poll.output;
      TossReceived(requester, requester_tosser, messages);
      fs::path out = work.path() / ("joined-" + std::to_string(messages));
      fs::create_directories(out);
      return RunJoin({"-o", out.string(), requester_tosser.jam_base().string() + ".jhr"});
    };

    // faq.txt, 20,000 bytes: 3 sections of up to 200 lines, and the reply.
    JoinResult joined = round("LIB faq", 4);
    ASSERT_EQ(joined.exit_code, 0) << joined.report << joined.errors;
    EXPECT_EQ(ReadFile(work.path() / "joined-4" / "faq.txt"), ReadFile(SampleDocument()));

    // One section lost: quorbel-join names the request that fetches it.
    DeleteFromJam(requester_tosser.jam_base(), "faq [2/3]");
    fs::path again = work.path() / "again";
    fs::create_directories(again);
    JoinResult missing =
        RunJoin({"-o", again.string(), requester_tosser.jam_base().string() + ".jhr"});
    EXPECT_EQ(missing.exit_code, 1);
    std::size_t at = missing.report.find("ask the robot at 2:5020/1 again: ");
    ASSERT_NE(at, std::string::npos) << missing.report;
    std::string key = missing.report.substr(at + 33);
    key = key.substr(0, key.find_first_of(" \r\n"));
    EXPECT_EQ(key, "faq#2");

    // Asked for as netmail, it comes back alone, with its reply.
    joined = round("LIB " + key, 2);
    ASSERT_EQ(joined.exit_code, 0) << joined.report << joined.errors;
    EXPECT_EQ(ReadFile(work.path() / "joined-2" / "faq.txt"), ReadFile(SampleDocument()));
    requester.Stop();
    EXPECT_EQ(robot.LogLines().size(), 2u);
  }
}

}  // namespace
}  // namespace quorbel::testing
