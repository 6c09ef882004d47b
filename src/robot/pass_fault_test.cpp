// A pass of the robot with each of its file operations failing in turn, as
// a broken or full disk makes them fail (the plug-ins played through the
// same disk): whatever fails, a pass that ends 0 has answered and marked
// everything with its mail routed or queued, one that does not says why,
// and no message is named for the mailer or the queue twice.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fido/message_reader.h"
#include "robot/pass.h"
#include "robot/pass_test_support.h"
#include "robot/route.h"
#include "tests/support/fakes.h"
#include "tests/support/fault_file_system.h"
#include "tests/support/text_lines.h"
#include "tests/support/unsynced_file_system.h"

namespace quorbel::robot {
namespace {

namespace fs = std::filesystem;
using testing::FaultFileSystem;
using testing::ReadFile;

class MsgIds : public fido::MessageSink {
 public:
  void BeginMessage(const fido::MessageFacts&) override {}
  void Line(const fido::TextLine& line) override {
    if (line.text.rfind("\x01MSGID: ", 0) == 0) ids.emplace_back(line.text.substr(8));
  }
  void EndMessage() override {}
  void Problem(std::string_view) override {}
  std::vector<std::string> ids;
};

std::vector<std::string> MsgIdsOf(const std::string& path) {
  std::unique_ptr<platform::File> file = platform::HostFileSystem().OpenRead(path);
  MsgIds sink;
  if (file != nullptr) fido::ReadPacket(*file, sink);
  return sink.ids;
}

// How often each MSGID is named: by the outbound's flow files, and by
// queue.dat.
void Count(const PassScene& scene, std::map<std::string, int>* routed,
           std::map<std::string, int>* queued) {
  for (const auto& entry : fs::recursive_directory_iterator(scene.outbound())) {
    if (!entry.is_regular_file()) continue;
    std::string bytes = ReadFile(entry.path());
    for (std::size_t at = 0; (at = bytes.find('^', at)) != std::string::npos; ++at) {
      std::string named = bytes.substr(at + 1, bytes.find_first_of("\r\n", at) - at - 1);
      for (const std::string& id : MsgIdsOf(named)) ++(*routed)[id];
    }
  }
  if (!fs::exists(scene.queue())) return;
  for (const std::string& line : testing::CrLfLines(ReadFile(scene.queue()))) {
    for (const std::string& id : MsgIdsOf(line.substr(line.find('$') + 1))) ++(*queued)[id];
  }
}

// The MSGIDs of every message in HOLD and the robot's folder.
std::set<std::string> AllMsgIds(const PassScene& scene) {
  std::set<std::string> ids;
  for (const fs::path& folder : {scene.hold(), scene.robot() / "ROUTED"}) {
    if (!fs::exists(folder)) continue;
    for (const auto& entry : fs::directory_iterator(folder)) {
      for (const std::string& id : MsgIdsOf(entry.path().string())) ids.insert(id);
    }
  }
  return ids;
}

// With a request held back over the limit among them.
void WithARequest(PassScene* scene) {
  scene->real_route = true;
  scene->config.limit = 5000;
  scene->plugins.by_key["big"] = Played(254, 2, platform::ProgramEnd::kExited, "", 3000);
  testing::NetmailSpec request = scene->Request({"LIB faq", "HELP", "LIB big"});
  scene->Message(2, request);
}

// The files the pass names for the operator to remove: named by no line,
// they are sent by nothing.
std::set<std::string> LeftForTheOperator(const PassReport& report) {
  std::set<std::string> ids;
  const std::string said = ": held back over the limit, but it could not be removed from HOLD";
  for (const std::string& error : report.errors) {
    std::size_t at = error.find(said);
    if (at == std::string::npos) continue;
    for (const std::string& id : MsgIdsOf(error.substr(0, at))) ids.insert(id);
  }
  return ids;
}

TEST(PassFaultTest, AnyOperationFailingIsToldAndSendsNothingTwice) {
  // Below the failing disk, one that does not wait for syncs: what is
  // durable is the crash sweep's business.
  testing::UnsyncedFileSystem unsynced;
  std::uint64_t operations = 0;
  {
    PassScene scene(unsynced);
    WithARequest(&scene);
    ASSERT_EQ(scene.Run().exit_code, kPassDone);
    operations = scene.fs.operations();
  }
  ASSERT_GT(operations, 50u);
  std::uint64_t failures = 0, failed_passes = 0;
  for (FaultFileSystem::Mode mode :
       {FaultFileSystem::Mode::kOnce, FaultFileSystem::Mode::kDiskFull}) {
    for (std::uint64_t k = 1; k <= operations; ++k) {
      PassScene scene(unsynced);
      WithARequest(&scene);
      scene.fs.set_logging(false);
      scene.fs.FailAt(k, mode);
      PassReport report = scene.Run();
      std::map<std::string, int> routed, queued;
      Count(scene, &routed, &queued);
      std::set<std::string> written = AllMsgIds(scene);
      for (const std::string& id : LeftForTheOperator(report)) written.erase(id);
      std::string problem;
      if (report.exit_code == kPassDone) {
        // Nothing failed that mattered: all answered and marked, every
        // message routed or queued for a node the router found busy.
        if (!scene.Marked(2)) problem = "ended 0, the message not marked";
        for (const auto& entry : fs::recursive_directory_iterator(scene.outbound())) {
          if (entry.path().extension() == ".bsy") {
            problem = "ended 0, the busy flag " + entry.path().string() + " left";
          }
        }
        for (const std::string& id : written) {
          if (routed[id] + queued[id] != 1) {
            problem = "ended 0, " + id + " routed " + std::to_string(routed[id]) +
                      " times, queued " + std::to_string(queued[id]);
          }
        }
      } else {
        ++failed_passes;
        if (report.errors.empty())
          problem = "ended " + std::to_string(report.exit_code) + " saying nothing";
      }
      // Never sent twice.
      for (const std::string& id : written) {
        if (routed[id] + queued[id] > 1)
          problem = id + " named " + std::to_string(routed[id] + queued[id]) + " times";
      }
      if (!problem.empty() && ++failures <= 5) {
        ADD_FAILURE() << "operation " << k << " failing"
                      << (mode == FaultFileSystem::Mode::kOnce ? "" : ", disk full from then")
                      << ": " << problem;
      }
    }
  }
  EXPECT_EQ(failures, 0u);
  EXPECT_GT(failed_passes, 0u);
}

}  // namespace
}  // namespace quorbel::robot
