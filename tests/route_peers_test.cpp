// The router's output taken by real peers: crashmail tosses the packets it
// routes, and binkd finds them in the outbound, carries them over the
// loopback to another node and deletes them once sent.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "robot/route.h"
#include "robot/route_test_support.h"
#include "tests/support/binkd.h"
#include "tests/support/crashmail.h"
#include "tests/support/fakes.h"

namespace quorbel::testing {
namespace {

namespace fs = std::filesystem;
using robot::RouteResult;
using robot::RouteScene;

// The body lines of a message as the plug-in's writers make them.
std::vector<std::string> Body(const StoredMessage& message) {
  std::vector<std::string> body(message.lines.begin(), message.lines.begin() + 3);
  return body;
}

TEST(RoutePeersTest, CrashmailTossesWhatTheRouterPacksAndMovesWithTheLinksPassword) {
  if (!Crashmail::Available()) GTEST_SKIP() << "crashmail is not installed";
  RouteScene scene;
  scene.passwords.push_back({{2, 5020, 1234, 0}, "PASSWORD"});
  scene.WriteAndQueue("A", "N", "2:5020/1234", "faq [1/2]");
  scene.WriteAndQueue("A", "P", "2:5020/1234", "faq [2/2]");
  RouteResult result = scene.Route();
  ASSERT_TRUE(result.ok()) << result.problems.front();
  ASSERT_EQ(result.routed.size(), 2u);
  std::vector<fs::path> packets;
  for (const std::string& name : RouteScene::Names(scene.routed())) {
    packets.push_back(scene.routed() / name);
  }
  ASSERT_EQ(packets.size(), 2u);

  // The tosser checks the packet password of a link it knows.
  Crashmail crashmail({"2:5020/1234", {{"2:5020/1", "PASSWORD"}}, "", false});
  Crashmail::Result tossed = crashmail.Toss(packets);
  EXPECT_TRUE(tossed.Clean()) << tossed.log;
  std::vector<StoredMessage> netmail = crashmail.Netmail();
  ASSERT_EQ(netmail.size(), 2u) << tossed.log;
  std::vector<std::string> subjects = {netmail[0].subject, netmail[1].subject};
  std::sort(subjects.begin(), subjects.end());
  EXPECT_EQ(subjects, (std::vector<std::string>{"faq [1/2]", "faq [2/2]"}));
  for (const StoredMessage& message : netmail) {
    SCOPED_TRACE(message.subject);
    EXPECT_EQ(message.from, "Night Owl");
    EXPECT_EQ(message.to, "John Smith");
    EXPECT_EQ(message.Kludge("INTL"), "2:5020/1234 2:5020/1");
    EXPECT_EQ(Body(message), (std::vector<std::string>{"section 1 of 1 of file faq.txt", "",
                                                       "begin 644 faq.txt"}));
  }
}

TEST(RoutePeersTest, BinkdCarriesRoutedPacketsToTheNodeWhereCrashmailTossesThem) {
  if (!BinkdNode::Available()) GTEST_SKIP() << "binkd is not installed";
  if (!Crashmail::Available()) GTEST_SKIP() << "crashmail is not installed";
  // A node of the robot's zone, and a point of another zone (its files in
  // outbound.001/00010002.pnt/, where binkd looks for them).
  static const char* const kRequesters[] = {"2:5020/1234", "1:1/2.3"};
  for (const char* requester_address : kRequesters) {
    SCOPED_TRACE(requester_address);
    BinkdNode robot_node("2:5020/1"), requester(requester_address);
    robot_node.Link(requester, "session");
    requester.Link(robot_node, "session");

    RouteScene scene;
    scene.mailer_outbound = robot_node.outbound();
    fido::FidoAddress to;
    ASSERT_TRUE(fido::ParseFidoAddress(requester_address, &to));
    scene.passwords.push_back({to, "PASSWORD"});
    scene.WriteAndQueue("A", "P", requester_address, "faq [1/2]");
    scene.WriteAndQueue("C", "N", requester_address, "faq [2/2]");
    RouteResult result = scene.Route();
    ASSERT_TRUE(result.ok()) << result.problems.front();
    ASSERT_EQ(result.routed.size(), 2u);

    ASSERT_TRUE(requester.Serve()) << requester.Log();
    BinkdNode::PollResult poll = robot_node.Poll(requester);
    requester.Stop();
    ASSERT_TRUE(poll.ended) << poll.output;
    EXPECT_EQ(poll.exit_code, 0) << poll.output;

    // Sent and deleted, as the '^' of each flow line asks; nothing left
    // for the node in the outbound.
    EXPECT_EQ(RouteScene::Names(scene.routed()), std::vector<std::string>{}) << robot_node.Log();
    for (const auto& entry : fs::recursive_directory_iterator(robot_node.outbound())) {
      EXPECT_FALSE(entry.is_regular_file()) << entry.path() << "\n" << robot_node.Log();
    }
    std::vector<fs::path> received = requester.Received();
    ASSERT_EQ(received.size(), 2u) << requester.Log();

    Crashmail crashmail({requester_address, {{"2:5020/1", "PASSWORD"}}, "", false});
    Crashmail::Result tossed = crashmail.TossAll(received);
    EXPECT_TRUE(tossed.Clean()) << tossed.log;
    std::vector<StoredMessage> netmail = crashmail.Netmail();
    ASSERT_EQ(netmail.size(), 2u) << tossed.log;
    for (const StoredMessage& message : netmail) {
      EXPECT_EQ(message.to, "John Smith");
      EXPECT_EQ(Body(message).front(), "section 1 of 1 of file faq.txt");
    }
  }
}

}  // namespace
}  // namespace quorbel::testing
