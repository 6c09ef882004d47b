// A pass of the robot cut by a power failure after each of its operations:
// what the disk holds then (the synced state, and with what it may keep
// unsynced), and the routing a next pass makes of it. A message marked
// received must have every message written for it (the plug-in's sections
// and the reply) routed exactly once or still queued; a message not
// marked is served again by the next pass, which may send it twice. A run
// held back over the limit takes its lines out of queue.dat before its
// files leave HOLD: no line is ever left naming a removed file.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fido/layout.h"
#include "fido/message_reader.h"
#include "robot/pass.h"
#include "robot/pass_test_support.h"
#include "robot/route.h"
#include "tests/support/crash_file_system.h"
#include "tests/support/fakes.h"
#include "tests/support/forwarding_file_system.h"
#include "tests/support/text_lines.h"
#include "tests/support/unsynced_file_system.h"

namespace quorbel::robot {
namespace {

namespace fs = std::filesystem;
using testing::CrashFileSystem;
using testing::FilesBelow;
using testing::ReadFile;
using testing::RestoreFiles;

// The MSGID serial of each message of a packet, and the REPLY of each.
struct PacketIds {
  std::vector<std::string> msgids, replies;
};

class IdSink : public fido::MessageSink {
 public:
  void BeginMessage(const fido::MessageFacts&) override {}
  void Line(const fido::TextLine& line) override {
    std::string_view text = line.text;
    if (text.rfind("\x01MSGID: ", 0) == 0) ids.msgids.emplace_back(text.substr(8));
    if (text.rfind("\x01REPLY: ", 0) == 0) ids.replies.emplace_back(text.substr(8));
  }
  void EndMessage() override {}
  void Problem(std::string_view) override {}
  PacketIds ids;
};

PacketIds IdsOf(const std::string& path) {
  std::unique_ptr<platform::File> file = platform::HostFileSystem().OpenRead(path);
  IdSink sink;
  if (file != nullptr) fido::ReadPacket(*file, sink);
  return sink.ids;
}

TEST(PassSweepTest, APowerCutAnywhereNeverLeavesAMessageMarkedWithoutItsMail) {
  CrashFileSystem crash(platform::HostFileSystem());
  PassScene scene(crash);
  scene.real_route = true;
  static const struct {
    int number;
    const char* serial;
    std::vector<std::string> lines;
  } kMessages[] = {
      {2, "00000002", {"LIB faq"}},
      {3, "00000003", {"HELP"}},
      {4, "00000004", {"LIB rules", "LIB nothing"}},
      {5, "00000005", {"LIB big"}},
  };
  scene.plugins.by_key["nothing"] = Played(255, 0);
  scene.plugins.by_key["rules"] = Played(254, 1);
  // More than the day's limit: held back, and the reply says so.
  scene.config.limit = 5000;
  scene.plugins.by_key["big"] = Played(254, 2, platform::ProgramEnd::kExited, "", 3000);
  for (const auto& m : kMessages) {
    testing::NetmailSpec spec = scene.Request(m.lines);
    spec.serial = m.serial;
    scene.Message(m.number, spec);
  }
  // What the disk holds before the pass: no HOLD/ and no queue.dat yet,
  // which the pass makes.
  const std::map<std::string, std::string> before = FilesBelow(scene.dir.path());
  PassReport report = scene.Run();
  ASSERT_EQ(report.exit_code, kPassDone) << ::testing::PrintToString(report.errors);
  for (const auto& m : kMessages) ASSERT_TRUE(scene.Marked(m.number)) << m.number;
  ASSERT_NE(report.summary.at(0).find("1 over the limit"), std::string::npos) << report.summary[0];

  // The mail of each message, by the MSGIDs of its messages: the sections
  // its plug-in runs wrote and the reply that answers it.
  std::map<std::string, std::string> serial_of_key = {
      {"faq", "00000002"}, {"rules", "00000004"}, {"big", "00000005"}};
  std::map<std::string, std::set<std::string>> mail;  // request serial -> MSGIDs
  for (const auto& [key, path] : scene.plugins.written) {
    fs::path routed = scene.robot() / "ROUTED" / fs::path(path).filename();
    for (const std::string& msgid : IdsOf(routed.string()).msgids) {
      mail[serial_of_key.at(key)].insert(msgid);
    }
  }
  for (const auto& entry : fs::directory_iterator(scene.robot() / "ROUTED")) {
    PacketIds ids = IdsOf(entry.path().string());
    for (const std::string& reply : ids.replies) {
      mail[reply.substr(reply.find(' ') + 1)].insert(ids.msgids.at(0));
    }
  }
  ASSERT_EQ(mail["00000002"].size(), 3u);
  ASSERT_EQ(mail["00000003"].size(), 1u);
  ASSERT_EQ(mail["00000004"].size(), 2u);
  ASSERT_EQ(mail["00000005"].size(), 1u);  // the reply alone

  using Keep = CrashFileSystem::Keep;
  std::map<std::string, std::string> untouched = before;
  for (const auto& [path, bytes] : crash.CutAfter(0, Keep::kSyncedOnly)) untouched.erase(path);
  testing::UnsyncedFileSystem unsynced;
  platform::Host next_host{unsynced, scene.clock, scene.console, scene.processes};
  RouteSettings settings;
  settings.robot_dir = scene.options.robot_dir;
  settings.outbound = scene.outbound().string();
  settings.own = scene.config.address;
  std::uint64_t disks = 0, failures = 0;
  for (std::uint64_t i = 0; i <= crash.operations(); ++i) {
    for (unsigned keep :
         {unsigned{Keep::kSyncedOnly}, unsigned{Keep::kUnsyncedNames | Keep::kUnsyncedAppends}}) {
      std::map<std::string, std::string> files = untouched;
      for (auto& [path, bytes] : crash.CutAfter(i, keep)) files[path] = bytes;
      RestoreFiles(scene.dir.path(), files);
      // The next pass routes what the stopped one left.
      RouteResult next = RouteQueue(settings, next_host);
      ++disks;
      for (const std::string& problem : next.problems) {
        if (problem.find("its file is missing") != std::string::npos && ++failures <= 5) {
          ADD_FAILURE() << "cut after operation " << i << " of " << crash.operations()
                        << ", keeping " << keep << ": a line names a removed file: " << problem;
        }
      }
      // Where each MSGID now is: routed (a flow file names its packet) or
      // queued; a packet named twice is sent twice.
      std::map<std::string, int> routed, queued;
      for (const auto& [path, bytes] : FilesBelow(scene.outbound())) {
        for (std::size_t at = 0; (at = bytes.find('^', at)) != std::string::npos; ++at) {
          std::string named = bytes.substr(at + 1, bytes.find_first_of("\r\n", at) - at - 1);
          for (const std::string& msgid : IdsOf(named).msgids) ++routed[msgid];
        }
      }
      std::string queue = fs::exists(scene.queue()) ? ReadFile(scene.queue()) : "";
      for (const std::string& line : testing::CrLfLines(queue)) {
        for (const std::string& msgid : IdsOf(line.substr(line.find('$') + 1)).msgids) {
          ++queued[msgid];
        }
      }
      // Nothing goes out twice, served again or not.
      for (const auto& [msgid, times] : routed) {
        if (times > 1 && ++failures <= 5) {
          ADD_FAILURE() << "cut after operation " << i << ", keeping " << keep << ": " << msgid
                        << " routed " << times << " times";
        }
      }
      for (const auto& m : kMessages) {
        if (!scene.Marked(m.number)) continue;
        for (const std::string& msgid : mail[m.serial]) {
          if (routed[msgid] + queued[msgid] != 1 && ++failures <= 5) {
            ADD_FAILURE() << "cut after operation " << i << " of " << crash.operations()
                          << ", keeping " << keep << ": " << m.number << ".msg is marked, its "
                          << msgid << " routed " << routed[msgid] << " times, queued "
                          << queued[msgid] << " times";
          }
        }
      }
    }
  }
  EXPECT_EQ(failures, 0u);
  std::cout << "pass crash sweep: " << crash.operations() << " operations, " << disks
            << " disks after a cut\n";
}

}  // namespace
}  // namespace quorbel::robot
