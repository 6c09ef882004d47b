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

// Starts the program in the background as a process group of its own
// (with SIGINT and SIGQUIT as the caller left them), holding a lock on the
// file or folder $1 of the robot tree that the run will wait for; waits
// until the shell test $2 holds in the robot directory, or the run has
// ended; waits $3 seconds more and sends the signal $4 to the group, as a
// terminal sends Ctrl-C to the program and its archiver; then leaves the
// file "signalled", lets the lock go and ends as the run ends. $5 on: the
// program and its arguments.
constexpr char kStopper[] = R"(shopt -s nullglob
lock=$1 sign=$2 delay=$3 signal=$4
shift 4
exec 8<"$lock" && flock 8 || exit 90
( exec setsid "$@" 8<&- ) &
pid=$!
until eval "$sign" || ! kill -0 $pid 2>/dev/null; do sleep 0.001; done
sleep "$delay"
kill -"$signal" -- -$pid 2>/dev/null
: > signalled
exec 8<&-
wait $pid
)";

// Stop signals at moments spread over a run, each landing where it is
// meant to by construction: the run waits for what the stopper holds until
// the signal has gone out. The plug-in folder, which the run takes before
// anything else; the archiver, which waits for the signal; queue.dat, which
// the run needs once twenty messages are made, before its last data line;
// the log, which it needs after everything else.
TEST(ReliabilityTest, StopSignalsAtRandomMoments) {
  std::mt19937 random(20261222);
  const char* kSignals[] = {"TERM", "INT", "HUP"};
  const std::map<std::string, int> kNumbers = {{"TERM", 15}, {"INT", 2}, {"HUP", 1}};
  // 2,667 UU lines: 27 sections of 100, more than the twenty that are
  // queued together.
  const std::size_t kSections = 27;
  std::string source = RandomBytes(120000, 7);
  ASSERT_EQ(Sections(source.size(), 100), kSections);
  const std::string plugin = TreeName({fido::kPluginsFolder, "LIB"});
  const std::string queue(fido::kQueueFileName);
  const std::string hold(fido::kHoldFolder);
  enum Stage { kStarting, kArchiver, kMessages, kQueued };
  int trials_at[4] = {};
  for (int trial = 0; trial < 60; ++trial) {
    // Where the trial stops its run: while it waits for its plug-in
    // folder, while the archiver runs, after 1 to 20 messages lie in HOLD,
    // or once all of them are queued.
    const Stage stage = static_cast<Stage>(std::discrete_distribution<int>({1, 1, 3, 1})(random));
    const int messages = std::uniform_int_distribution<int>(1, 20)(random);
    ++trials_at[stage];
    std::string lock = queue, sign, where;
    switch (stage) {
      case kStarting:
        lock = plugin;
        sign = "[ /proc/$pid/exe -ef \"$1\" ]";
        where = "while it waits for its plug-in folder";
        break;
      case kArchiver:
        sign = "[ -e " + plugin + "/" + std::string(fido::kArchivesFolder) + "/extracting ]";
        where = "while the archiver runs";
        break;
      case kMessages:
        sign = "m=(" + hold + "/*.msg " + hold + "/*.pkt); [ ${#m[@]} -ge " +
               std::to_string(messages) + " ]";
        where = "after " + std::to_string(messages) + " messages";
        break;
      case kQueued:
        lock = plugin + "/quorbel.log";
        sign = "mapfile -t q < " + queue + "; [ ${#q[@]} -ge " + std::to_string(kSections) + " ]";
        where = "once every message is queued";
        break;
    }

    RobotTree robot;
    robot.WritePluginFile("files.lst", "[ARCHIVE=A.ARC]\r\nbig big.bin\r\n");
    robot.WritePluginFile("archives.ext", "arc extract.sh % #\r\n");
    robot.WritePluginFile("quorbel.cfg", "LOG YES\r\n");
    robot.WritePluginFile("quorbel.log", "");
    WriteFile(robot.archives_dir() / "A.ARC", "not really an archive");
    WriteFile(robot.root() / "master.bin", source);
    // The archiver that a stop is to find running waits for it (30 s at
    // most).
    std::string wait;
    if (stage == kArchiver) {
      wait =
          "i=0\nwhile [ ! -e ../../../signalled ] && [ $i -lt 3000 ]; do\n"
          "  sleep 0.01; i=$((i+1))\ndone\n";
    }
    WriteFile(robot.archives_dir() / "extract.sh",
              "#!/bin/sh\n: > extracting\ncp ../../../master.bin \"$2\"\n" + wait);
    fs::permissions(robot.archives_dir() / "extract.sh", fs::perms::owner_all);

    const std::string signal = kSignals[trial % 3];
    const double delay = std::uniform_real_distribution<double>(0.0, 0.003)(random);
    RobotTree::Options options;
    options.timeout_seconds = 60;
    options.started_by = "bash -c " + ShellQuote(kStopper) + " stopper " + ShellQuote(lock) + " " +
                         ShellQuote(sign) + " " + std::to_string(delay) + " " + signal;
    const std::string kind = trial % 2 == 0 ? "N" : "P";
    RobotTree::Result result =
        robot.Run({"LIB", "big", "100", "Robot", "2:100/9", "User", "2:100/1", kind, "A"}, options);
    const std::string name = "trial " + std::to_string(trial) + ", kind " + kind + ", SIG" +
                             signal + " " + where + ", " + std::to_string(delay * 1000) + " ms on";
    ExpectWholeQueueAndHold(robot, name);
    switch (stage) {
      case kStarting:
        // Before the catalogue: nothing is shown, read or sent. The signal
        // may come before the program has its handlers, and end it.
        if (result.exit_code != 128 + kNumbers.at(signal)) {
          EXPECT_EQ(result.exit_code, 255) << name;
          EXPECT_EQ(result.console, "^C\n") << name;
        }
        EXPECT_TRUE(result.hold_files.empty()) << name;
        break;
      case kArchiver:
        EXPECT_EQ(result.exit_code, 255) << name;
        EXPECT_EQ(result.console, "BIG\nBIG\n^C\n") << name;
        EXPECT_TRUE(result.hold_files.empty()) << name;
        break;
      case kMessages:
        EXPECT_EQ(result.exit_code, 255) << name << "\n" << result.errors;
        EXPECT_EQ(result.console, "BIG\nBIG\n^C\n") << name;
        EXPECT_GE(result.hold_files.size(), static_cast<std::size_t>(messages)) << name;
        EXPECT_LT(result.queue_lines.size(), kSections) << name;
        break;
      case kQueued:
        // After the last data line a stop has no point left to take effect:
        // the run has sent everything and ends as served.
        EXPECT_EQ(result.exit_code, 254) << name;
        EXPECT_EQ(result.console, "BIG\nBIG\n") << name;
        EXPECT_EQ(result.queue_lines.size(), kSections) << name;
        break;
    }
  }
  std::cout << "stop signals: 60 trials, " << trials_at[kStarting]
            << " while the run waited for its plug-in folder, " << trials_at[kArchiver]
            << " while the archiver ran, " << trials_at[kMessages]
            << " among the first 20 messages, " << trials_at[kQueued] << " once all were queued\n";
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
    StopFlag stop;
    fido::SerialRecord record(platform::HostFileSystem(), clock, stop);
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
