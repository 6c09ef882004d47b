#ifndef QUORBEL_TESTS_SUPPORT_BINKD_H_
#define QUORBEL_TESTS_SUPPORT_BINKD_H_

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fakes.h"

namespace quorbel::testing {

// A FidoNet node that Debian's binkd runs on the loopback, in a temporary
// folder of its own: a Binkley-style outbound for its zone (other zones
// beside it, outbound.zzz), an inbound for what it receives, a log, and a
// port of its own (taken free when the node is made), so that two nodes
// can talk: one serves (Serve), the other polls it once (Poll), which
// carries what each holds for the other both ways.
//
//   BinkdNode robot("2:5020/1"), requester("2:5020/1234");
//   robot.Link(requester, "SECRET");
//   requester.Link(robot, "SECRET");
//   ASSERT_TRUE(requester.Serve());
//   BinkdNode::PollResult poll = robot.Poll(requester);
//   // requester.inbound() now holds what robot's outbound held for it.
//
// Every wait is bounded; a server still running when the node goes is
// stopped.
class BinkdNode {
 public:
  // `address` 4D (2:5020/1234 or 2:5020/1234.5); its zone is the zone of
  // the main outbound.
  explicit BinkdNode(std::string address);
  ~BinkdNode();
  BinkdNode(const BinkdNode&) = delete;
  BinkdNode& operator=(const BinkdNode&) = delete;

  // True when the binkd program can be run.
  static bool Available();

  const std::string& address() const { return address_; }
  int port() const { return port_; }
  std::filesystem::path outbound() const { return dir_.path() / "outbound"; }
  std::filesystem::path inbound() const { return dir_.path() / "inbound"; }
  std::filesystem::path config() const { return dir_.path() / "binkd.cfg"; }
  std::filesystem::path log_file() const { return dir_.path() / "binkd.log"; }
  // A folder of the node's own for anything else a test keeps there (a
  // tosser's files, a robot directory).
  std::filesystem::path home() const { return dir_.path(); }

  // Makes `other` a link of this node: its address, where it listens, and
  // the session password both sides must give (empty: none, a non-secure
  // session). The configuration is written anew.
  void Link(const BinkdNode& other, const std::string& password = "");

  // Starts binkd as a server for this node and waits (at most
  // `timeout_seconds`) until it takes connections. False when it does not.
  bool Serve(int timeout_seconds = 20);
  // Stops the server, waiting for it to end.
  void Stop();

  struct PollResult {
    bool ended = false;  // binkd ended by itself within the bound
    int exit_code = -1;
    std::string output;  // what it wrote to its console
  };
  // Polls `other` once (binkd -p -P): connects, sends what this node's
  // outbound holds for it, receives what it holds for this node, and ends.
  // Waits at most `timeout_seconds`, then stops binkd.
  PollResult Poll(const BinkdNode& other, int timeout_seconds = 60);

  // The files in the inbound, sorted by name (binkd's own partial files
  // left out).
  std::vector<std::filesystem::path> Received() const;
  std::string Log() const;

 private:
  void WriteConfig() const;

  TempDir dir_;
  std::string address_;
  int port_ = 0;
  struct LinkTo {
    std::string address;
    int port;
    std::string password;
  };
  std::vector<LinkTo> links_;
  pid_t server_ = -1;
};

}  // namespace quorbel::testing

#endif  // QUORBEL_TESTS_SUPPORT_BINKD_H_
