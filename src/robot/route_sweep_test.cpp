// The router stopped at every point: by a power cut after each operation
// (what the disk then holds, with and without what it may keep unsynced)
// and by each operation failing in turn, followed each time by a pass that
// runs to its end. Every queue line must end up routed exactly once, each
// named packet whole in the robot's folder, nothing left in HOLD, no
// flag or note left behind, and a line that cannot be routed still there.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "robot/route.h"
#include "robot/route_test_support.h"
#include "tests/support/crash_file_system.h"
#include "tests/support/fakes.h"
#include "tests/support/fault_file_system.h"
#include "tests/support/forwarding_file_system.h"
#include "tests/support/unsynced_file_system.h"
#include "text/text_file.h"

namespace quorbel::robot {
namespace {

namespace fs = std::filesystem;
using testing::CrashFileSystem;
using testing::FaultFileSystem;
using testing::FilesBelow;
using testing::ReadFile;
using testing::RestoreFiles;
using testing::UnsyncedFileSystem;
using testing::WriteFile;

// The MSGID serial that a message or packet's text carries.
std::string MsgIdOf(const std::string& bytes) {
  std::size_t at = bytes.find("\x01MSGID: ");
  if (at == std::string::npos) return "";
  std::size_t end = bytes.find('\r', at);
  return bytes.substr(at + 1, end - at - 1);
}

// The queue of the sweeps: two lines to one node in two flavours (one a
// packet to a link with a password, one a stored message), a packet to a
// point of another zone, a stored message to a second node, and a line
// whose file is missing. Each routed line is known by its MSGID and the
// flow file that must name it.
struct Expected {
  std::string flow;  // relative to the scene's folder
  bool password = false;
};

class SweepScene : public RouteScene {
 public:
  SweepScene() {
    passwords.push_back({{2, 5020, 1234, 0}, "SECRET"});
    Add("A", "P", "2:5020/1234", "outbound/139c04d2.flo", true);
    Add("C", "N", "2:5020/1234", "outbound/139c04d2.clo", true);
    Add("A", "P", "1:1/2.3", "outbound.001/00010002.pnt/00000003.flo", false);
    missing_ = "A$" + hold_dir() + "0badf00d.pkt";
    Queue(missing_);
    Add("A", "N", "2:5020/99", "outbound/139c0063.flo", false);
    // A packet that a plug-in queues after the stop, before the next pass.
    late_path_ = Write("P", "2:5020/777");
    late_packet_ = ReadFile(late_path_);
    fs::remove(late_path_);
    late_ = {"outbound/139c0309.flo", false};
  }

  // Puts the late packet into HOLD and queues it.
  void QueueLatePacket() {
    WriteFile(late_path_, late_packet_);
    Queue("A$" + late_path_);
  }

  // Why the tree does not hold every line routed exactly once (with the
  // late packet when `late`); empty when it does. `result` is the last
  // pass's.
  std::string Problem(const RouteResult& result, bool late) const {
    if (result.problems.size() != 1 || !result.problems[0].starts_with(missing_ + ": ")) {
      std::string all;
      for (const std::string& problem : result.problems) all += "\n  " + problem;
      return "the last pass reported other problems than the missing file:" + all;
    }
    if (QueueLines() != std::vector<std::string>{missing_}) {
      std::string all;
      for (const std::string& line : QueueLines()) all += "\n  " + line;
      return "queue.dat holds other lines than the missing file's:" + all;
    }
    for (const std::string& name : Names(hold())) return "left in HOLD: " + name;
    if (fs::exists(robot() / "route.$$$")) return "the note is left";
    std::map<std::string, Expected> expected = expected_;
    if (late) expected[MsgIdOf(late_packet_)] = late_;
    std::set<std::string> named;
    std::map<std::string, int> seen;
    for (const std::string& file : OutboundFiles()) {
      if (file.ends_with(".bsy")) return "a busy flag is left: " + file;
      std::string flow = ReadFile(dir.path() / file);
      std::size_t at = 0;
      while (at < flow.size()) {
        std::size_t end = flow.find("\r\n", at);
        if (end == std::string::npos) return file + " ends inside a line";
        std::string line = flow.substr(at, end - at);
        at = end + 2;
        if (!line.starts_with("^")) return file + " holds " + line;
        std::string path = line.substr(1);
        if (!fs::exists(path)) return file + " names a packet that is gone: " + path;
        if (!named.insert(path).second) return file + " names a packet again: " + path;
        std::string packet = ReadFile(path);
        std::string msgid = MsgIdOf(packet);
        auto want = expected.find(msgid);
        if (want == expected.end()) return file + " names a packet of no line: " + path;
        if (want->second.flow != file) return msgid + " is named by " + file;
        if (want->second.password != (packet.substr(26, 8) == "SECRET  ")) {
          return msgid + " has the password '" + packet.substr(26, 8) + "'";
        }
        if (!packet.ends_with(std::string(3, '\0'))) return path + " is not whole";
        ++seen[msgid];
      }
    }
    for (const auto& [msgid, where] : expected) {
      if (seen[msgid] != 1) {
        return msgid + " is named " + std::to_string(seen[msgid]) + " times, not once";
      }
    }
    for (const std::string& name : Names(routed())) {
      if (named.count((routed() / name).string()) == 0)
        return "in ROUTED but named by none: " + name;
    }
    return "";
  }

 private:
  void Add(const std::string& tag, const std::string& kind, const std::string& to,
           const std::string& flow, bool password) {
    std::string path = Write(kind, to);
    expected_[MsgIdOf(ReadFile(path))] = {flow, password};
    Queue(tag + (kind == "P" ? "$" : "#") + path);
  }

  std::map<std::string, Expected> expected_;
  std::string missing_;
  std::string late_path_, late_packet_;
  Expected late_;
};

TEST(RouteSweepTest, APowerCutAnywhereLeavesEveryLineRoutedOnceOrStillQueued) {
  SweepScene scene;
  const std::map<std::string, std::string> before = FilesBelow(scene.dir.path());
  CrashFileSystem crash(platform::HostFileSystem());
  RouteResult first = scene.Route(crash);
  ASSERT_EQ(first.routed.size(), 4u);
  ASSERT_EQ(scene.Problem(first, false), "");

  // What the disk held before the pass for the files it touched.
  using Keep = CrashFileSystem::Keep;
  std::map<std::string, std::string> untouched = before;
  for (const auto& [path, bytes] : crash.CutAfter(0, Keep::kSyncedOnly)) untouched.erase(path);

  UnsyncedFileSystem unsynced;
  std::uint64_t disks = 0, failures = 0;
  for (std::uint64_t i = 0; i <= crash.operations(); ++i) {
    for (unsigned keep = 0; keep <= (Keep::kUnsyncedNames | Keep::kUnsyncedAppends); ++keep) {
      std::map<std::string, std::string> files = untouched;
      for (auto& [path, bytes] : crash.CutAfter(i, keep)) files[path] = bytes;
      RestoreFiles(scene.dir.path(), files);
      scene.QueueLatePacket();
      RouteResult next = scene.Route(unsynced);
      ++disks;
      std::string problem = scene.Problem(next, true);
      if (!problem.empty() && ++failures <= 5) {
        ADD_FAILURE() << "cut after operation " << i << " of " << crash.operations() << ", keeping "
                      << keep << ", then a whole pass: " << problem;
      }
    }
  }
  EXPECT_EQ(failures, 0u);
  std::cout << "route crash sweep: " << crash.operations() << " operations, " << disks
            << " disks after a cut, each routed to its end by a second pass\n";
}

TEST(RouteSweepTest, AnyOperationFailingLeavesEveryLineForAPassThatCanRouteIt) {
  static const FaultFileSystem::Mode kModes[] = {FaultFileSystem::Mode::kOnce,
                                                 FaultFileSystem::Mode::kDiskFull};
  std::uint64_t operations = 0;
  {
    SweepScene scene;
    UnsyncedFileSystem unsynced;
    FaultFileSystem counting(unsynced);
    ASSERT_EQ(scene.Route(counting).routed.size(), 4u);
    operations = counting.operations();
  }
  ASSERT_GT(operations, 50u);
  SweepScene scene;
  const std::map<std::string, std::string> before = FilesBelow(scene.dir.path());
  UnsyncedFileSystem unsynced;
  std::uint64_t failures = 0;
  for (FaultFileSystem::Mode mode : kModes) {
    for (std::uint64_t k = 1; k <= operations; ++k) {
      RestoreFiles(scene.dir.path(), before);
      FaultFileSystem faulty(unsynced);
      faulty.FailAt(k, mode);
      RouteResult failed = scene.Route(faulty);
      // What a failing pass says it routed is routed.
      for (const fido::QueueLine& line : failed.routed) {
        std::vector<std::string> left = scene.QueueLines();
        if (std::find(left.begin(), left.end(), fido::FormatQueueLine(line)) != left.end() &&
            ++failures <= 5) {
          ADD_FAILURE() << "operation " << k << " (" << faulty.Describe(k)
                        << ") failing: reported routed, still queued: "
                        << fido::FormatQueueLine(line);
        }
      }
      // No node of the scene is busy: a line kept waiting or left is kept
      // for a failure, which the pass tells beside the missing file.
      std::size_t kept = failed.waiting.size() + failed.left.size();
      if (kept != 0 && failed.problems.size() < 2 && ++failures <= 5) {
        ADD_FAILURE() << "operation " << k << " (" << faulty.Describe(k) << ") failing"
                      << (mode == FaultFileSystem::Mode::kOnce ? "" : ", disk full from then")
                      << ": " << kept << " lines kept waiting or left, no failure told";
      }
      // A failing pass lets go of every node it raised a busy flag for,
      // so that the mailer goes on with the node's other mail; only a
      // flag that cannot be removed stays, and the pass says so.
      for (const std::string& file : scene.OutboundFiles()) {
        if (!file.ends_with(".bsy")) continue;
        std::string flag = (scene.dir.path() / file).make_preferred().string(), said;
        bool told = false;
        for (const std::string& problem : failed.problems) {
          said += "\n  " + problem;
          told = told || problem.starts_with(flag + ": this robot's busy flag cannot be removed") ||
                 problem.starts_with(flag + ": this robot's busy flag could be neither");
        }
        if (!told && ++failures <= 5) {
          ADD_FAILURE() << "operation " << k << " (" << faulty.Describe(k) << ") failing"
                        << (mode == FaultFileSystem::Mode::kOnce ? "" : ", disk full from then")
                        << ": the busy flag " << file << " is left; the pass said:" << said;
        }
      }
      // A message the pass could not remove from HOLD once it was routed
      // is named for the operator, who removes it.
      for (const std::string& left : failed.left_in_hold) fs::remove(left);
      RouteResult next = scene.Route(unsynced);
      std::string problem = scene.Problem(next, false);
      if (!problem.empty() && ++failures <= 5) {
        ADD_FAILURE() << "operation " << k << " (" << faulty.Describe(k) << ") failing"
                      << (mode == FaultFileSystem::Mode::kOnce ? "" : ", disk full from then")
                      << ", then a whole pass: " << problem;
      }
    }
  }
  EXPECT_EQ(failures, 0u);
}

}  // namespace
}  // namespace quorbel::robot
