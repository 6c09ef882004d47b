#ifndef QUORBEL_ROBOT_PASS_TEST_SUPPORT_H_
#define QUORBEL_ROBOT_PASS_TEST_SUPPORT_H_

// Shared by the pass's tests: a robot directory with a library, a *.msg
// netmail area and an outbound beside it; plug-ins played in the test's
// own process (each writes its sections into HOLD with the plug-in's packet
// writer through the pass's file system, and queues them as the plug-in
// does); and a routing step that records what it is asked.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fido/layout.h"
#include "fido/packet_writer.h"
#include "fido/queue_line.h"
#include "platform/host.h"
#include "platform/path.h"
#include "platform/program.h"
#include "robot/pass.h"
#include "robot/robot_config.h"
#include "tests/support/fakes.h"
#include "tests/support/fault_file_system.h"
#include "tests/support/netmail.h"
#include "text/text_file.h"

namespace quorbel::robot {

// What a played plug-in does for a key.
struct PlayedRun {
  int exit_code = 254;
  int sections = 2;
  platform::ProgramEnd end = platform::ProgramEnd::kExited;
  std::string output;
  std::size_t section_bytes = 0;  // filler in each section, in lines of 60, to size it
};

inline PlayedRun Played(int exit_code, int sections,
                        platform::ProgramEnd end = platform::ProgramEnd::kExited,
                        std::string output = "", std::size_t section_bytes = 0) {
  return {exit_code, sections, end, std::move(output), section_bytes};
}

// Plug-ins played in-process: each run writes its sections as packets
// into the HOLD of the robot directory its program lies in, and queues each.
class PlayedPlugins : public platform::Programs {
 public:
  PlayedPlugins(platform::FileSystem& fs, platform::Clock& clock, platform::StopSignal& stop)
      : fs_(fs), writer_(fs, clock, stop) {}

  platform::ProgramResult Run(const platform::ProgramCall& call) override {
    calls.push_back(call.arguments);
    limits.push_back(call.time_limit_micros);
    if (before_run) before_run();
    const std::vector<std::string>& a = call.arguments;
    PlayedRun run = by_key.count(a.at(2)) ? by_key.at(a.at(2)) : PlayedRun();
    std::string robot_dir = RobotDirOf(a.at(0));
    bool failed = false;
    for (int k = 1; k <= run.sections; ++k) {
      std::string body = "section " + std::to_string(k) + " of " + std::to_string(run.sections) +
                         " of file " + a.at(2) + ".txt\r\n\r\n";
      for (std::size_t left = run.section_bytes; left > 0;) {
        std::size_t line = left < 60 ? left : 60;
        body += std::string(line, 'M') + "\r\n";
        left -= line;
      }
      std::string subject =
          a.at(2) + " [" + std::to_string(k) + "/" + std::to_string(run.sections) + "]";
      std::string from = a.at(4), to = a.at(6);
      for (std::string* name : {&from, &to}) {
        for (char& c : *name) c = c == '_' ? ' ' : c;
      }
      std::string hold = robot_dir + "HOLD" + platform::PathSeparator();
      fido::MessageRequest request{a.at(5), a.at(5), a.at(7), subject, to,
                                   from,    "",      "",      hold,    "Night Owl's library"};
      request.section_bytes = body;
      std::optional<std::string> path = writer_.WritePacket(request);
      if (!path) {
        failed = true;
        continue;
      }
      written.emplace_back(a.at(2), *path);
      // As the plug-in: a section not named durably, or not queued, is not
      // sent, and the run fails.
      if (!fs_.SyncDirectory(hold) ||
          text::AppendTextLine(fs_, robot_dir + "queue.dat", a.at(9) + "$" + *path, false) !=
              text::AppendResult::kAppended) {
        failed = true;
      }
    }
    platform::ProgramResult result;
    result.end = run.end;
    result.exit_code = failed && run.exit_code == 254 ? 0 : run.exit_code;
    result.output = run.output;
    return result;
  }

  // The robot directory of a plug-in program: three separators up.
  static std::string RobotDirOf(const std::string& program) {
    int seen = 0;
    for (std::size_t i = program.size(); i > 0; --i) {
      if (platform::IsPathSeparator(program[i - 1]) && ++seen == 3) return program.substr(0, i);
    }
    return "";
  }

  std::map<std::string, PlayedRun> by_key;
  std::function<void()> before_run;
  std::vector<std::vector<std::string>> calls;
  std::vector<std::int64_t> limits;
  std::vector<std::pair<std::string, std::string>> written;  // key, packet

 private:
  platform::FileSystem& fs_;
  fido::PacketWriter writer_;
};

// The routing step played: it records what it is asked and, as told,
// routes every line (takes them all out of queue.dat), routes them all
// but leaves their files in HOLD, keeps them all for a busy node, or
// keeps them with a problem each.
class PlayedRoute {
 public:
  enum class Mode { kRouteAll, kRouteLeavingFiles, kBusy, kFail };

  RouteResult operator()(const RouteSettings& settings, const platform::Host& host) {
    calls.push_back(settings);
    RouteResult result;
    std::string queue = settings.robot_dir + "queue.dat";
    std::unique_ptr<platform::File> file = host.fs.OpenLocked(queue, false);
    if (file == nullptr) {
      result.problems.push_back("no queue.dat");
      return result;
    }
    text::LineReader reader(file.get());
    std::string_view text;
    std::vector<fido::QueueLine> lines;
    while (reader.ReadLine(&text)) {
      fido::QueueLine line;
      if (fido::ParseQueueLine(text, &line)) lines.push_back(line);
    }
    bool routes = mode == Mode::kRouteAll || mode == Mode::kRouteLeavingFiles;
    for (const fido::QueueLine& line : lines) {
      if (routes) result.routed.push_back(line);
      if (mode == Mode::kRouteLeavingFiles) result.left_in_hold.push_back(line.path);
      if (mode == Mode::kBusy) result.waiting.push_back(line);
      if (mode == Mode::kFail) result.problems.push_back(line.path + ": cannot be moved");
    }
    if (routes) file->Truncate(0);
    routed_total += result.routed.size();
    return result;
  }

  Mode mode = Mode::kRouteAll;
  std::vector<RouteSettings> calls;
  std::size_t routed_total = 0;
};

class PassScene {
 public:
  // `inner`: the file system below the scene's fault-injecting one.
  explicit PassScene(platform::FileSystem& inner = platform::HostFileSystem()) : fs(inner) {
    std::filesystem::create_directories(plugin_dir());
    std::filesystem::create_directories(netmail());
    std::filesystem::create_directories(outbound());
    testing::WriteFile(plugin_dir() / "quorbel", "");
    testing::WriteFile(plugin_dir() / "files.lst",
                       "; the sample library\r\n[ARCHIVE=DOCS.ZIP]\r\n"
                       "faq    faq.txt     Frequently asked questions\r\n"
                       "rules  rules.txt   House rules\r\n"
                       "FAQ    other.txt   the first faq wins\r\n");
    clock.set_ticking(true);
    config.address = {2, 100, 9, 0};
    config.names = {"Night Owl", "File Robot"};
    config.netmail = netmail().string();
    config.outbound = outbound().string();
    config.program = "quorbel";
    // Spelt as the host spells it, as the played plug-ins spell the paths
    // they are given: the doubles tell files apart by their spelling.
    options.robot_dir = robot().string() + platform::PathSeparator();
    options.product = "quorbel-robot 9.9";
    options.lock_wait_seconds = 0;
  }

  std::filesystem::path robot() const { return dir.path() / "robot"; }
  std::filesystem::path plugin_dir() const { return robot() / "PLUGINS" / "LIB"; }
  std::filesystem::path hold() const { return robot() / "HOLD"; }
  std::filesystem::path queue() const { return robot() / "queue.dat"; }
  std::filesystem::path log() const { return robot() / "robot.log"; }
  std::filesystem::path netmail() const { return dir.path() / "netmail"; }
  std::filesystem::path outbound() const { return dir.path() / "outbound"; }

  // A request as n.msg in the area.
  void Message(int number, const testing::NetmailSpec& spec) {
    testing::WriteFile(netmail() / (std::to_string(number) + ".msg"),
                       testing::StoredMessageBytes(spec));
  }
  testing::NetmailSpec Request(std::vector<std::string> lines, std::string subject = "") {
    testing::NetmailSpec spec;
    spec.subject = std::move(subject);
    spec.lines = std::move(lines);
    return spec;
  }

  bool Marked(int number) const {
    std::string bytes = testing::ReadFile(netmail() / (std::to_string(number) + ".msg"));
    return (static_cast<unsigned char>(bytes.at(fido::stored::kAttribute.offset)) &
            fido::stored::kReceived) != 0;
  }

  // With the real router when `real_route`, else the played one.
  PassReport Run() {
    PassServices services{plugins, std::ref(route)};
    if (real_route) services.route = RouteQueue;
    return RunPass(options, config, host, services);
  }

  // The lines of the log without their date and time.
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    if (!std::filesystem::exists(log())) return lines;
    std::string text = testing::ReadFile(log());
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = text.find("\r\n", start);
      std::string line = text.substr(start, end - start);
      lines.push_back(line.size() > 20 ? line.substr(20) : line);
      start = end == std::string::npos ? text.size() : end + 2;
    }
    return lines;
  }

  testing::TempDir dir;
  testing::FixedClock clock;
  testing::RecordingConsole console;
  testing::RecordingProcesses processes;
  // The host's file system, failing where a test says.
  testing::FaultFileSystem fs;
  platform::Host host{fs, clock, console, processes};
  PlayedPlugins plugins{fs, clock, console};
  PlayedRoute route;
  bool real_route = false;
  RobotConfig config;
  PassOptions options;
};

}  // namespace quorbel::robot

#endif  // QUORBEL_ROBOT_PASS_TEST_SUPPORT_H_
