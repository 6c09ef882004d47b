// Whole runs under stop signals and side by side with other runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fido/msgid_serial.h"
#include "fido/robot_tree.h"
#include "fido/serial_record.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "tests/support/hold.h"
#include "tests/support/robot.h"

namespace quorbel::testing {
namespace {

namespace fs = std::filesystem;

// A queued file is whole when it ends as every message or packet ends.
bool Complete(const fs::path& path, fido::QueuedKind kind) {
  std::string bytes = ReadFile(path);
  if (kind == fido::QueuedKind::kStoredMessage)
    return bytes.size() > 193 && bytes.ends_with(std::string("\r\r\0", 3));
  return bytes.size() > 76 && bytes.ends_with(std::string("\r\0\0\0", 4));
}

// The MSGID serial of a message or packet file; empty when it has none.
std::string Serial(const fs::path& path) {
  std::string bytes = ReadFile(path);
  std::size_t at = bytes.find("\x01MSGID: ");
  if (at == std::string::npos) return "";
  std::size_t end = bytes.find('\r', at);
  std::size_t blank = bytes.rfind(' ', end);
  return blank == std::string::npos || blank < at ? "" : bytes.substr(blank + 1, end - blank - 1);
}

// Every queue line names a whole message, once; HOLD holds whole messages
// only, and no two of them carry one MSGID serial (a tosser or hub would
// drop the second as a duplicate).
void ExpectWholeQueueAndHold(const RobotTree& robot, const std::string& trial) {
  std::string queue = ReadFile(robot.queue_file());
  ASSERT_TRUE(queue.empty() || queue.ends_with("\r\n")) << trial;
  std::set<std::string> queued;
  for (const std::string& line : robot.QueueLines()) {
    fido::QueueLine entry;
    ASSERT_TRUE(fido::ParseQueueLine(line, &entry)) << trial << ": " << line;
    EXPECT_EQ(entry.tag, "A") << trial;
    fs::path path = entry.path;
    ASSERT_TRUE(fs::exists(path)) << trial << ": " << line;
    EXPECT_TRUE(Complete(path, entry.kind)) << trial << ": " << line;
    EXPECT_TRUE(queued.insert(path.filename().string()).second) << trial << ": twice " << line;
  }
  std::map<std::string, std::string> serials;
  for (const std::string& name : robot.HoldFiles()) {
    EXPECT_TRUE(name.ends_with(".msg") || name.ends_with(".pkt")) << trial << ": " << name;
    EXPECT_TRUE(Complete(robot.hold_dir() / name, name.ends_with(".msg")
                                                      ? fido::QueuedKind::kStoredMessage
                                                      : fido::QueuedKind::kPacket))
        << trial << ": partial " << name;
    std::string serial = Serial(robot.hold_dir() / name);
    EXPECT_EQ(serial.size(), 8u) << trial << ": " << name;
    auto [first, inserted] = serials.emplace(serial, name);
    EXPECT_TRUE(inserted) << trial << ": " << name << " and " << first->second << " carry serial "
                          << serial;
  }
}

// Plug-in folders P0 to P(count - 1) in the tree (P0 is the tree's own), each
// with the program linked in and serving `doc` from a copy of master.bin.
std::vector<fs::path> AddPlugins(RobotTree& robot, int count, std::size_t bytes, unsigned seed) {
  std::vector<fs::path> programs;
  for (int p = 0; p < count; ++p) {
    fs::path dir = robot.root() / fido::kPluginsFolder / ("P" + std::to_string(p));
    fs::create_directories(dir / fido::kArchivesFolder);
    if (p != 0) fs::create_symlink(QuorbelBinary(), dir / "quorbel");
    programs.push_back(dir / "quorbel");
    WriteFile(dir / "files.lst", "doc doc.bin\r\n");
    WriteFile(dir / "quorbel.cfg", "LOG YES\r\n");
    WriteFile(dir / "archives.ext", "bin cp " + (robot.root() / "master.bin").string() + " #\r\n");
  }
  WriteFile(robot.root() / "master.bin", RandomBytes(bytes, seed));
  return programs;
}

// Sections of a run: 45 bytes to a UU line, `lines` lines to a section.
std::size_t Sections(std::size_t bytes, std::size_t lines) {
  return ((bytes + 44) / 45 + lines - 1) / lines;
}

TEST(ReliabilityTest, StopSignalsAtRandomMoments) {
  std::mt19937 random(20261222);
  const char* kSignals[] = {"TERM", "INT", "HUP"};
  std::string source = RandomBytes(3 << 20, 7);
  int stopped = 0, finished = 0, early = 0, trials = 0;
  for (int trial = 0; trial < 60; ++trial) {
    RobotTree robot;
    robot.WritePluginFile("files.lst", "big big.bin\r\n");
    WriteFile(robot.archives_dir() / "big.bin", source);
    RobotTree::Options options;
    options.signal = kSignals[trial % 3];
    options.signal_delay_ms = std::uniform_real_distribution<double>(0.0, 80.0)(random);
    options.timeout_seconds = 60;
    std::string kind = trial % 2 == 0 ? "N" : "P";
    RobotTree::Result result =
        robot.Run({"LIB", "big", "100", "Robot", "2:100/9", "User", "2:100/1", kind, "A"}, options);
    std::string name = "trial " + std::to_string(trial) + " SIG" + options.signal + " after " +
                       std::to_string(options.signal_delay_ms) + " ms";
    ++trials;
    if (result.exit_code == 255) {
      ++stopped;
      EXPECT_TRUE(result.console.ends_with("^C\n")) << name << ": " << result.console;
    } else if (result.exit_code != 254) {
      // Killed before the program had installed its handlers: it must not
      // have done anything yet.
      ++early;
      EXPECT_EQ(result.console, "") << name << " exit " << result.exit_code;
      EXPECT_TRUE(result.queue_lines.empty()) << name;
      EXPECT_TRUE(result.hold_files.empty()) << name;
    } else {
      ++finished;
      EXPECT_EQ(result.exit_code, 254) << name;
    }
    ExpectWholeQueueAndHold(robot, name);
  }
  std::cout << "stop signals: " << trials << " trials, " << stopped << " stopped with 255, "
            << finished << " had already ended with 254, " << early
            << " were stopped before the program started\n";
  EXPECT_GT(stopped, 10);
}

// Starts `count` runs of the given commands at once and waits for all.
void RunTogether(const std::vector<std::string>& commands) {
  std::string script;
  for (const std::string& command : commands) script += "( " + command + " ) & ";
  script += "wait";
  ASSERT_EQ(std::system(("bash -c " + ShellQuote(script)).c_str()), 0);
}

std::string Invocation(const RobotTree& robot, const fs::path& program,
                       const std::vector<std::string>& args, const std::string& rc) {
  std::string command =
      "cd " + ShellQuote(robot.root().string()) + " && " + ShellQuote(program.string());
  for (const std::string& arg : args) command += " " + ShellQuote(arg);
  return command + " > /dev/null; echo $? > " + ShellQuote(rc);
}

TEST(ReliabilityTest, SixteenRunsOfOnePluginAtOnce) {
  for (std::string kind : {"N", "P"}) {
    RobotTree robot;
    robot.WritePluginFile("files.lst", "doc doc.bin\r\n");
    robot.WritePluginFile("quorbel.cfg", "LOG YES\r\n");
    robot.WritePluginFile("archives.ext",
                          "bin cp " + (robot.root() / "master.bin").string() + " #\r\n");
    WriteFile(robot.root() / "master.bin", RandomBytes(200000, 3));
    std::vector<std::string> commands;
    for (int i = 0; i < 16; ++i) {
      commands.push_back(Invocation(robot, robot.program(),
                                    {"LIB", "doc", "400", "Robot", "2:100/9",
                                     "User" + std::to_string(i), "2:100/1", kind, "A"},
                                    (robot.root() / ("rc" + std::to_string(i))).string()));
    }
    RunTogether(commands);
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(ReadFile(robot.root() / ("rc" + std::to_string(i))), "254\n") << kind << i;
    }
    // 200,000 bytes are 4,445 lines: 12 sections per run.
    EXPECT_EQ(robot.QueueLines().size(), 16u * 12u) << kind;
    EXPECT_EQ(robot.HoldFiles().size(), 16u * 12u) << kind;
    ExpectWholeQueueAndHold(robot, "16 runs " + kind);
    std::string log = ReadFile(robot.plugin_dir() / "quorbel.log");
    std::size_t lines = 0;
    for (std::size_t at = log.find("\r\n"); at != std::string::npos;
         at = log.find("\r\n", at + 2)) {
      ++lines;
    }
    EXPECT_EQ(lines, 16u) << kind;
    std::cout << "concurrent runs of one plug-in, kind " << kind << ": 16 runs, "
              << robot.HoldFiles().size() << " messages, " << robot.QueueLines().size()
              << " queue lines, " << lines << " log lines\n";
  }
}

TEST(ReliabilityTest, PluginsShareHoldAndQueue) {
  // Runs of different plug-ins at the same moment, on one HOLD and one
  // queue.dat: every message whole and queued once, every serial its own.
  static const struct {
    int plugins;
    int runs;
    std::size_t bytes;
    std::size_t lines;
    const char* kinds;  // of run i: kinds[i % size]
  } kCases[] = {
      {4, 16, 100000, 100, "NP"},
      // Short sections: many messages in the same hundredths, where the
      // counters of the runs meet.
      {8, 8, 20000, 10, "N"},
      {8, 8, 20000, 10, "P"},
  };
  for (const auto& c : kCases) {
    std::string trial = std::to_string(c.runs) + " runs of " + std::to_string(c.plugins) +
                        " plug-ins, kinds " + c.kinds;
    RobotTree robot("P0");
    std::vector<fs::path> programs = AddPlugins(robot, c.plugins, c.bytes, 5);
    std::vector<std::string> commands;
    std::string kinds = c.kinds;
    for (int run = 0; run < c.runs; ++run) {
      int p = run % c.plugins;
      commands.push_back(Invocation(
          robot, programs[static_cast<std::size_t>(p)],
          {"P" + std::to_string(p), "doc", std::to_string(c.lines), "Robot", "2:100/9", "User",
           "2:100/1", std::string(1, kinds[static_cast<std::size_t>(run) % kinds.size()]), "A"},
          (robot.root() / ("rc" + std::to_string(run))).string()));
    }
    RunTogether(commands);
    for (int run = 0; run < c.runs; ++run) {
      EXPECT_EQ(ReadFile(robot.root() / ("rc" + std::to_string(run))), "254\n") << trial << run;
    }
    std::size_t messages = static_cast<std::size_t>(c.runs) * Sections(c.bytes, c.lines);
    EXPECT_EQ(robot.QueueLines().size(), messages) << trial;
    EXPECT_EQ(robot.HoldFiles().size(), messages) << trial;
    ExpectWholeQueueAndHold(robot, trial);
    std::cout << trial << " sharing HOLD and queue.dat: " << robot.HoldFiles().size()
              << " messages, " << robot.QueueLines().size() << " queue lines\n";
  }
}

// While it lives, the temporary directories that tests make lie on the
// tmpfs /dev/shm where there is one: runs whose cost is their file
// operations then do not wait for a disk.
class OnTmpfs {
 public:
  OnTmpfs() {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    had_ = std::getenv("TMPDIR") != nullptr;
    if (fs::is_directory("/dev/shm")) setenv("TMPDIR", "/dev/shm", 1);
  }
  ~OnTmpfs() {
    if (had_) {
      setenv("TMPDIR", old_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  OnTmpfs(const OnTmpfs&) = delete;
  OnTmpfs& operator=(const OnTmpfs&) = delete;

 private:
  std::string old_;
  bool had_ = false;
};

// Each (requester, section) of the queued messages, once: the requester
// names the run, the subject's [k/n] its section.
void ExpectEverySectionOnce(const RobotTree& robot, int runs, std::size_t sections,
                            const std::string& trial) {
  RobotTree::Result queued;
  queued.queue_lines = robot.QueueLines();
  std::set<std::string> seen;
  for (const StoredMessage& message : QueuedMessages(queued)) {
    EXPECT_TRUE(seen.insert(message.to + " " + message.subject).second)
        << trial << ": twice " << message.to << " " << message.subject;
  }
  for (int run = 0; run < runs; ++run) {
    for (std::size_t k = 1; k <= sections; ++k) {
      std::string key = "User" + std::to_string(run) + " doc [" + std::to_string(k) + "/" +
                        std::to_string(sections) + "]";
      if (seen.count(key) == 0) {
        ADD_FAILURE() << trial << ": lost " << key;
        return;
      }
    }
  }
}

TEST(ReliabilityTest, BusyRunsOnOneHoldLoseNoSection) {
  // 16 runs at once, 8 of each kind, each of a different plug-in into one
  // HOLD, each of 4,445 sections (200,000 bytes at one line a section):
  // 71,120 messages, which wait for serials (20 a hundredth for the whole
  // HOLD, so some 36 s at least). A run waits on while the clock moves and
  // the others take the serials, and no section is lost; every run ends
  // with 254, every section is queued once, and no serial is used twice.
  // On a tmpfs, so that only the serials set the pace.
  OnTmpfs tmpfs;
  constexpr int kRuns = 16;
  constexpr std::size_t kBytes = 200000;
  RobotTree robot("P0");
  std::vector<fs::path> programs = AddPlugins(robot, kRuns, kBytes, 21);
  std::vector<std::string> commands;
  for (int run = 0; run < kRuns; ++run) {
    commands.push_back(
        Invocation(robot, programs[static_cast<std::size_t>(run)],
                   {"P" + std::to_string(run), "doc", "1", "Robot", "2:100/9",
                    "User" + std::to_string(run), "2:100/1", run % 2 == 0 ? "N" : "P", "A"},
                   (robot.root() / ("rc" + std::to_string(run))).string()));
  }
  RunTogether(commands);
  for (int run = 0; run < kRuns; ++run) {
    EXPECT_EQ(ReadFile(robot.root() / ("rc" + std::to_string(run))), "254\n") << run;
  }
  const std::size_t sections = Sections(kBytes, 1);
  ASSERT_EQ(sections, 4445u);
  EXPECT_EQ(robot.QueueLines().size(), kRuns * sections);
  EXPECT_EQ(robot.HoldFiles().size(), kRuns * sections);
  ExpectWholeQueueAndHold(robot, "16 busy runs");
  ExpectEverySectionOnce(robot, kRuns, sections, "16 busy runs");
  std::cout << "16 busy runs on one HOLD: " << robot.QueueLines().size() << " queue lines, "
            << robot.HoldFiles().size() << " messages\n";
}

TEST(ReliabilityTest, RecordFullOfTheNextSecondsOnlyDelaysRuns) {
  // A record that holds every serial of the next two and a half seconds,
  // all 20 counter steps of each hundredth (a clock set back leaves that
  // behind, or a stranger's bytes): the runs wait for the clock to pass
  // them, longer than for a clock that stands still, and send every
  // section with a serial of their own.
  OnTmpfs tmpfs;
  RobotTree robot("P0");
  std::vector<fs::path> programs = AddPlugins(robot, 2, 20000, 23);
  std::set<std::string> planted;
  {
    platform::Clock& clock = platform::SystemClock();
    fido::SerialRecord record(platform::HostFileSystem(), clock);
    ASSERT_TRUE(record.Take(robot.hold_dir().string() + "/", clock.MonotonicMicros() + 1'000'000));
    const platform::ClockStamp now = clock.Now();
    for (int hundredth = 0; hundredth < 250; ++hundredth) {
      const platform::ClockStamp stamp = AddHundredths(now, hundredth);
      for (std::uint8_t counter = 0; counter < 20; ++counter) {
        ASSERT_TRUE(record.Claim(fido::MsgIdNumber(counter, stamp), fido::DayNumber(stamp)));
        planted.insert(fido::MsgIdSerial(counter, stamp).str());
      }
    }
    record.Release();
  }
  std::vector<std::string> commands;
  for (int run = 0; run < 2; ++run) {
    commands.push_back(
        Invocation(robot, programs[static_cast<std::size_t>(run)],
                   {"P" + std::to_string(run), "doc", "10", "Robot", "2:100/9",
                    "User" + std::to_string(run), "2:100/1", run == 0 ? "N" : "P", "A"},
                   (robot.root() / ("rc" + std::to_string(run))).string()));
  }
  RunTogether(commands);
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(ReadFile(robot.root() / ("rc" + std::to_string(run))), "254\n") << run;
  }
  const std::size_t sections = Sections(20000, 10);
  EXPECT_EQ(robot.QueueLines().size(), 2 * sections);
  ExpectWholeQueueAndHold(robot, "planted record");
  ExpectEverySectionOnce(robot, 2, sections, "planted record");
  for (const std::string& name : robot.HoldFiles()) {
    EXPECT_EQ(planted.count(Serial(robot.hold_dir() / name)), 0u) << name;
  }
}

TEST(ReliabilityTest, RunsOneAfterAnotherNeverRepeatASerial) {
  // As a robot starts them, one right after the other from one shell, two
  // plug-ins in turn; packets leave HOLD between runs, as the robot routes
  // them, and their names with them. A run's last messages and the next
  // run's first ones fall into one hundredth here.
  for (std::string kind : {"N", "P"}) {
    RobotTree robot("P0");
    AddPlugins(robot, 2, 20000, 11);
    const std::string plugins(fido::kPluginsFolder), hold(fido::kHoldFolder);
    std::string script = "cd " + ShellQuote(robot.root().string()) +
                         " && for i in $(seq 0 15); do p=$((i % 2)); " + plugins +
                         "/P$p/quorbel P$p doc 10 Robot 2:100/9 User 2:100/1 " + kind +
                         " A > /dev/null; echo $? >> rc;";
    if (kind == "P") script += " mkdir -p ROUTED/$i && mv " + hold + "/*.pkt ROUTED/$i/;";
    script += " done";
    ASSERT_EQ(std::system(("timeout -k 5 120 bash -c " + ShellQuote(script)).c_str()), 0) << kind;
    std::string codes;
    for (int run = 0; run < 16; ++run) codes += "254\n";
    EXPECT_EQ(ReadFile(robot.root() / "rc"), codes) << kind;

    std::vector<fs::path> messages;
    for (const std::string& name : robot.HoldFiles()) messages.push_back(robot.hold_dir() / name);
    if (kind == "P") {
      for (const auto& entry : fs::recursive_directory_iterator(robot.root() / "ROUTED")) {
        if (entry.is_regular_file()) messages.push_back(entry.path());
      }
    }
    std::map<std::string, fs::path> seen;
    for (const fs::path& path : messages) {
      auto [first, inserted] = seen.emplace(Serial(path), path);
      EXPECT_TRUE(inserted) << kind << ": " << path << " and " << first->second << " carry serial "
                            << first->first;
    }
    EXPECT_EQ(messages.size(), 16 * Sections(20000, 10)) << kind;
    std::cout << "16 runs one after another, kind " << kind << ": " << messages.size()
              << " messages, " << seen.size() << " distinct serials\n";
  }
}

}  // namespace
}  // namespace quorbel::testing
