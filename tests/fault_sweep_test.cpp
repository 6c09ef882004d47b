// Whole runs in process with every file operation made to fail in turn: a
// request of several sections, extracted by the real unzip (in the sweep's
// faulted runs by a stand-in that copies the member), sent as stored
// messages and as packets. After each run the robot's queue and hold
// directory must hold only complete messages, each carrying exactly the
// section it was meant to carry, and the exit code must be the one the
// failure calls for. And the same runs cut by a power failure after each
// operation: what the disk keeps must still queue only whole messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fido/queue_line.h"
#include "fido/robot_tree.h"
#include "fido/serial_record.h"
#include "platform/file_system.h"
#include "platform/host.h"
#include "platform/process.h"
#include "run/run_plugin.h"
#include "tests/support/crash_file_system.h"
#include "tests/support/fakes.h"
#include "tests/support/fault_file_system.h"
#include "tests/support/robot.h"

namespace quorbel::testing {
namespace {

namespace fs = std::filesystem;
using Operation = FaultFileSystem::Operation;
using Mode = FaultFileSystem::Mode;

constexpr char kProduct[] = "Seddick's Hestrum Quorbel v1.00";
constexpr char kOldQueue[] = "X#old\r\n";
const std::string kLastRead("\x05\x00", 2);
const std::vector<std::string> kTemplateLines = {"Dear John Smith,",
                                                 "here is faq.txt of 07/03/2024."};

std::uint16_t Get16(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// What the test reads out of a message or packet file.
struct Message {
  std::string subject;
  std::vector<std::string> body;
};

// The text after the header: control lines, body, empty line, tear line,
// origin line, each ended by CR, and no NUL anywhere.
bool ParseText(const std::string& text, Message* message, std::string* error) {
  if (text.find('\0') != std::string::npos || text.empty() || text.back() != '\r') {
    *error = "text holds a NUL or does not end with CR";
    return false;
  }
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\r', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::size_t at = 0;
  if (lines.size() < 6 || lines[0] != std::string("\x01PID ") + kProduct ||
      !lines[1].starts_with("\x01INTL 2:100/1 2:100/9")) {
    *error = "control lines missing";
    return false;
  }
  at = 2;
  if (!std::regex_match(lines[at], std::regex("\x01MSGID: 2:100/9 [0-9a-f]{8}"))) {
    *error = "MSGID line missing: " + lines[at];
    return false;
  }
  ++at;
  std::size_t n = lines.size();
  if (lines[n - 3] != "" || lines[n - 2] != std::string("--- ") + kProduct ||
      !std::regex_match(lines[n - 1], std::regex(" \\* Origin: .* \\(2:100/9\\)"))) {
    *error = "closing lines missing";
    return false;
  }
  message->body.assign(lines.begin() + static_cast<std::ptrdiff_t>(at), lines.end() - 3);
  return true;
}

// A stored message: the 190-byte header with its constants, the text, CR NUL.
bool ParseStoredMessage(const std::string& bytes, Message* message, std::string* error) {
  if (bytes.size() < 190 + 3 || !bytes.ends_with(std::string("\r\r\0", 3))) {
    *error = "too short or not ended by CR NUL";
    return false;
  }
  if (bytes.compare(176, 8, "        ") != 0 || Get16(bytes, 184) != 2 ||
      Get16(bytes, 186) != 0x0181 || Get16(bytes, 188) != 111 || bytes[163] != '\0' ||
      Get16(bytes, 166) != 1 || Get16(bytes, 168) != 9) {
    *error = "header fields wrong";
    return false;
  }
  std::string subject = bytes.substr(72, 72);
  message->subject = subject.substr(0, subject.find('\0'));
  return ParseText(bytes.substr(190, bytes.size() - 190 - 2), message, error);
}

// A packet: the 58-byte type 2+ header, the 14-byte packed message header,
// date, to, from and subject with their NULs, the text, its NUL and the
// packet's two NULs, and nothing after them.
bool ParsePacket(const std::string& bytes, Message* message, std::string* error) {
  if (bytes.size() < 72 + 20 + 3 || !bytes.ends_with(std::string("\r\0\0\0", 4))) {
    *error = "too short or not ended by three NULs";
    return false;
  }
  if (Get16(bytes, 18) != 2 || Get16(bytes, 40) != 0x0100 || Get16(bytes, 44) != 0x0001 ||
      Get16(bytes, 58) != 2 || Get16(bytes, 68) != 0x0181 || bytes[72 + 19] != '\0') {
    *error = "header fields wrong";
    return false;
  }
  std::size_t at = 72 + 20;
  std::vector<std::string> texts;
  for (int i = 0; i < 3; ++i) {
    std::size_t nul = bytes.find('\0', at);
    texts.push_back(bytes.substr(at, nul - at));
    at = nul + 1;
  }
  if (texts[0] != "John Smith" || texts[1] != "Night Owl") {
    *error = "names wrong";
    return false;
  }
  message->subject = texts[2];
  return ParseText(bytes.substr(at, bytes.size() - at - 3), message, error);
}

bool ParseMessageFile(const fs::path& path, Message* message, std::string* error) {
  std::string bytes = ReadFile(path);
  if (path.extension() == ".msg") return ParseStoredMessage(bytes, message, error);
  return ParsePacket(bytes, message, error);
}

std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// A robot tree for one run: the library with the source zipped, a lastread
// and a queue file that already hold something.
class Scene {
 public:
  explicit Scene(const fs::path& zip, bool log = true) {
    fs::create_directories(archives());
    fs::create_directories(hold());
    fs::copy_file(zip, archives() / "DOCS.ZIP");
    WriteFile(plugin() / "files.lst",
              "; the library\r\n[ARCHIVE=DOCS.ZIP]\r\nreadme readme.txt\r\nfaq faq.txt\r\n");
    WriteFile(plugin() / "archives.ext", "zip unzip -o -qq % #\r\n");
    WriteFile(plugin() / "quorbel.cfg",
              std::string("ORIGIN Fault sweep library\r\n") + (log ? "LOG YES\r\n" : ""));
    WriteFile(plugin() / "header.tpl",
              "Dear @@@FNAME @@@LNAME,\r\nhere is @@@FILE of @@@@@@DATE.\r\n");
    WriteFile(hold() / "lastread", kLastRead);
    WriteFile(queue(), kOldQueue);
  }

  fs::path root() const { return dir_.path(); }
  fs::path plugin() const { return root() / fido::kPluginsFolder / "LIB"; }
  fs::path archives() const { return plugin() / fido::kArchivesFolder; }
  fs::path hold() const { return root() / fido::kHoldFolder; }
  fs::path queue() const { return root() / fido::kQueueFileName; }
  fs::path section_file() const { return plugin() / fido::kSectionFileName; }

  int Run(platform::FileSystem& faulty, RecordingConsole& console, const std::string& kind,
          const std::string& lines = "20",
          platform::Processes& processes = platform::HostProcesses()) {
    // A clock that moves, as every real one does: a serial reserved for a
    // message that failed is then not in the next message's way for long.
    FixedClock clock;
    clock.set_ticking(true);
    platform::Host host{faulty, clock, console, processes};
    return run::RunPlugin(
        (plugin() / "quorbel").string(),
        {"LIB", "faq", lines, "Night_Owl", "2:100/9", "John_Smith", "2:100/1", kind, "A"}, host);
  }

 private:
  TempDir dir_;
};

// What unzip does for a scene's run, without starting it: the sweep's
// hundreds of runs need the member in ARCHIVES, not another test of the
// archiver (extraction has its own, with the real archivers). Only the
// command the run gives the real unzip (found on PATH, for the scene's
// DOCS.ZIP and faq.txt, in ARCHIVES) copies the member there from the
// folder the archive was made of; any other extracts nothing.
class UnzipStandIn : public platform::Processes {
 public:
  UnzipStandIn(fs::path members, fs::path archives)
      : members_(std::move(members)), archives_(std::move(archives)) {}

  std::string Environment(std::string_view name) override {
    return platform::HostProcesses().Environment(name);
  }
  std::string SearchPath() override { return platform::HostProcesses().SearchPath(); }

  platform::CommandOutcome RunCommandInterpreter(std::string_view command,
                                                 std::string_view directory) override {
    const std::string tail =
        " -o -qq " + platform::QuoteForInterpreter((archives_ / "DOCS.ZIP").string()) + " faq.txt";
    const bool unzip =
        command.ends_with(tail) &&
        fs::path(command.substr(0, command.size() - tail.size())).filename() == "unzip" &&
        (fs::path(directory) / "").lexically_normal() == (archives_ / "").lexically_normal();
    if (!unzip) return platform::HostProcesses().RunCommandInterpreter(command, directory);
    fs::copy_file(members_ / "faq.txt", archives_ / "faq.txt",
                  fs::copy_options::overwrite_existing);
    return platform::CommandOutcome::Exited(0);
  }

 private:
  fs::path members_;
  fs::path archives_;
};

// A log of operations with the scene's own folder spelt <root>.
std::vector<std::string> WithoutRoot(std::vector<std::string> log, const fs::path& root) {
  const std::string spelt = root.string();
  for (std::string& entry : log) {
    for (std::size_t at = entry.find(spelt); at != std::string::npos;
         at = entry.find(spelt, at + 6)) {
      entry.replace(at, spelt.size(), "<root>");
    }
  }
  return log;
}

// The exit code that a failure of this operation calls for, with every
// other operation working (a device error on one operation), unless it
// keeps a section out of HOLD, which fails the run too. `queue_sync` is
// the opening of queue.dat in which the clean run synced it.
int ExpectedAfterDeviceError(const FaultFileSystem::Entry& e, const std::string& source,
                             const FaultFileSystem::Entry& queue_sync) {
  auto ends = [&](std::string_view name) { return e.path.ends_with(name); };
  // Queue lines that may not survive a power cut are no request served.
  if (e.handle == queue_sync.handle || (e.operation == Operation::kOpenLocked &&
                                        e.path == queue_sync.path && e.nth == queue_sync.nth)) {
    return 0;
  }
  // A queue line that cannot be appended is a section not sent.
  if (e.path == queue_sync.path) return 0;
  // The first read of a small file delivers all of it; the next one only
  // finds its end.
  bool unread =
      e.operation == Operation::kOpenRead || (e.operation == Operation::kRead && e.nth == 1);
  if (ends("files.lst") && unread) return 0;     // catalogue unreadable
  if (ends("archives.ext") && unread) return 0;  // no archiver: nothing extracted
  if (e.path == source && e.operation != Operation::kClose && e.operation != Operation::kRemove) {
    return 0;  // the extracted file cannot be opened or read
  }
  if (ends(fido::kSectionFileName) &&
      (e.operation == Operation::kCreate || e.opened_by == Operation::kCreate)) {
    return 0;  // the section file
  }
  return 254;
}

// On a disk that fills up at operation k the run ends with 0 when the
// section file still has to grow afterwards or a queue line is still to be
// written (or, as above, when a section is kept out of HOLD).
int ExpectedAfterDiskFull(const std::vector<FaultFileSystem::Entry>& clean, std::uint64_t k) {
  for (std::size_t i = k - 1; i < clean.size(); ++i) {
    const FaultFileSystem::Entry& e = clean[i];
    // A queue line that cannot be written is a section not sent.
    if (e.path.ends_with(fido::kQueueFileName) && e.operation == Operation::kWrite) return 0;
    if (!e.path.ends_with(fido::kSectionFileName)) continue;
    if (e.operation == Operation::kCreate ||
        (e.operation == Operation::kWrite && e.opened_by == Operation::kCreate)) {
      return 0;
    }
  }
  return 254;
}

class FaultSweep {
 public:
  FaultSweep(std::string kind, fs::path zip, std::string source_bytes)
      : kind_(std::move(kind)), zip_(std::move(zip)), source_bytes_(std::move(source_bytes)) {}

  // The clean run, with the real unzip: counts the operations and keeps
  // each section's body.
  void Clean() {
    Scene scene(zip_);
    FaultFileSystem faulty(platform::HostFileSystem());
    RecordingConsole console;
    ASSERT_EQ(scene.Run(faulty, console, kind_), 254);
    clean_ = faulty.entries();
    clean_log_ = faulty.log();
    // The runs with the stand-in make the very operations of this one.
    {
      Scene twin(zip_);
      FaultFileSystem twin_faulty(platform::HostFileSystem());
      RecordingConsole twin_console;
      UnzipStandIn unzip(zip_.parent_path(), twin.archives());
      ASSERT_EQ(twin.Run(twin_faulty, twin_console, kind_, "20", unzip), 254);
      ASSERT_EQ(WithoutRoot(twin_faulty.log(), twin.root()), WithoutRoot(clean_log_, scene.root()))
          << "the stand-in for unzip changes the run";
    }
    // The sweep reaches the record of serials: its opening under the lock,
    // its reading and its writing.
    for (Operation operation : {Operation::kTryOpenLocked, Operation::kRead, Operation::kWrite}) {
      EXPECT_TRUE(std::any_of(clean_.begin(), clean_.end(), [&](const FaultFileSystem::Entry& e) {
        return e.operation == operation && e.path.ends_with(fido::SerialRecord::kFileName);
      })) << FaultFileSystem::OperationName(operation);
    }
    // The sweep reaches every sync: of each message before its name is
    // given, of the hold directory before the three are queued, of the
    // queue and the log once, and of the plug-in folder once, for the log
    // that the run made.
    std::vector<std::string> synced_directories;
    for (const FaultFileSystem::Entry& e : clean_) {
      if (e.operation == Operation::kSyncDirectory) synced_directories.push_back(e.path);
    }
    const std::string hold_dir = scene.hold().string() + "/";
    EXPECT_EQ(synced_directories,
              (std::vector<std::string>{hold_dir, scene.plugin().string() + "/"}));
    auto synced = [&](std::string_view name) {
      return std::find_if(clean_.begin(), clean_.end(), [&](const FaultFileSystem::Entry& e) {
        return e.operation == Operation::kSync && e.path.ends_with(name);
      });
    };
    EXPECT_EQ(std::count_if(clean_.begin(), clean_.end(),
                            [](const FaultFileSystem::Entry& e) {
                              return e.operation == Operation::kSync &&
                                     e.opened_by == Operation::kCreateUnnamed;
                            }),
              3);
    EXPECT_NE(synced("quorbel.log"), clean_.end());
    ASSERT_NE(synced(fido::kQueueFileName), clean_.end());
    // The queue's sync: its opening, counted as the robot's file is opened.
    queue_sync_ = *synced(fido::kQueueFileName);
    queue_sync_.operation = Operation::kOpenLocked;
    queue_sync_.nth = 0;
    for (const FaultFileSystem::Entry& e : clean_) {
      if (e.operation == Operation::kOpenLocked && e.path == queue_sync_.path) {
        queue_sync_.nth = e.nth;  // the last opening is the sync's
      }
    }
    source_ = (scene.archives() / "faq.txt").string();
    std::vector<std::string> queue = SplitCrLf(ReadFile(scene.queue()));
    ASSERT_EQ(queue.size(), 4u);
    std::string uu;
    for (std::size_t i = 1; i < queue.size(); ++i) {
      Message message;
      std::string error;
      ASSERT_TRUE(ParseMessageFile(ParsedQueueLine(queue[i]).path, &message, &error)) << error;
      std::string number = std::to_string(i);
      ASSERT_EQ(message.subject, "faq [" + number + "/3]");
      std::vector<std::string> body = message.body;
      std::size_t data = 0;
      if (i == 1) {
        ASSERT_GE(body.size(), 5u);
        EXPECT_EQ(std::vector<std::string>(body.begin(), body.begin() + 2), kTemplateLines);
        data = 2;
      }
      EXPECT_EQ(body[data], "section " + number + " of 3 of file faq.txt");
      EXPECT_EQ(body[data + 1], "");
      for (std::size_t l = data + 2; l < body.size(); ++l) uu += body[l] + "\n";
      bodies_[message.subject] = body;
    }
    // The three sections together are the file, as uudecode sees them.
    fs::path text = scene.root() / "sections.uue";
    WriteFile(text, uu);
    std::string command =
        "cd " + ShellQuote(scene.root().string()) + " && uudecode -o decoded.bin sections.uue";
    ASSERT_EQ(std::system(command.c_str()), 0) << "uudecode (sharutils) is needed";
    ASSERT_EQ(ReadFile(scene.root() / "decoded.bin"), source_bytes_);
  }

  std::uint64_t operations() const { return clean_.size(); }

  // One run with the fault at operation k; true when it kept every invariant.
  bool Run(std::uint64_t k, Mode mode) {
    const ::testing::TestResult* outcome =
        ::testing::UnitTest::GetInstance()->current_test_info()->result();
    int failures_before = outcome->total_part_count();
    const FaultFileSystem::Entry& hit = clean_[k - 1];
    std::string name = kind_ + (mode == Mode::kOnce ? " EIO at " : " ENOSPC from ") +
                       std::to_string(k) + " (" + clean_log_[k - 1] + ")";
    int expected = mode == Mode::kOnce ? ExpectedAfterDeviceError(hit, source_, queue_sync_)
                                       : ExpectedAfterDiskFull(clean_, k);

    Scene scene(zip_);
    FaultFileSystem faulty(platform::HostFileSystem());
    faulty.FailAt(k, mode);
    RecordingConsole console;
    UnzipStandIn unzip(zip_.parent_path(), scene.archives());
    int exit_code = scene.Run(faulty, console, kind_, "20", unzip);
    faults_ += faulty.faults();
    ++runs_;

    if (exit_code == 0 && hit.path.ends_with("files.lst") && mode == Mode::kOnce) {
      EXPECT_EQ(console.lines, std::vector<std::string>{"Error! 1"}) << name;
    }

    // The queue: the robot's line kept, then whole lines only, each naming
    // a complete message with its own section.
    std::string queue = ReadFile(scene.queue());
    EXPECT_TRUE(queue.starts_with(kOldQueue)) << name;
    EXPECT_TRUE(queue.ends_with("\r\n")) << name << ": " << queue;
    std::vector<std::string> lines = SplitCrLf(queue);
    std::set<std::string> subjects;
    bool template_may_be_missing = hit.path.ends_with("header.tpl");
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      fido::QueueLine queued;
      const bool parsed = fido::ParseQueueLine(line, &queued);
      EXPECT_TRUE(parsed && queued.tag == "A" && queued.kind == QueuedKindOf(kind_))
          << name << ": " << line;
      if (!parsed) continue;
      fs::path path = queued.path;
      EXPECT_EQ(path.parent_path(), scene.hold()) << name << ": " << line;
      EXPECT_TRUE(fs::exists(path)) << name << ": queued " << line;
      if (!fs::exists(path)) continue;
      std::string subject;
      CheckMessage(path, template_may_be_missing, name, &subject);
      EXPECT_TRUE(subjects.insert(subject).second) << name << ": queued twice: " << subject;
    }
    if (mode == Mode::kOnce && exit_code == 254 && hit.operation != Operation::kSyncDirectory) {
      // A single failure loses at most the section it hit; a failed sync of
      // the hold directory the messages that it was to make durable.
      EXPECT_GE(subjects.size(), bodies_.size() - 1) << name;
    }

    // The hold directory: lastread as it was, the record of serials, and
    // complete messages only, whether queued or not; no temporary or
    // partial file. No two messages carry one serial.
    EXPECT_EQ(ReadFile(scene.hold() / "lastread"), kLastRead) << name;
    std::set<std::string> serials;
    std::set<std::string> held;
    for (const auto& entry : fs::directory_iterator(scene.hold())) {
      std::string file = entry.path().filename().string();
      if (file == "lastread" || file == fido::SerialRecord::kFileName) continue;
      bool named =
          std::regex_match(file, std::regex(kind_ == "N" ? "[0-9]+\\.msg" : "[0-9a-f]{8}\\.pkt"));
      EXPECT_TRUE(named) << name << ": left in HOLD: " << file;
      if (!named) continue;
      std::string subject;
      CheckMessage(entry.path(), template_may_be_missing, name, &subject);
      held.insert(subject);
      std::string bytes = ReadFile(entry.path());
      std::size_t msgid = bytes.find("\x01MSGID: 2:100/9 ");
      if (msgid != std::string::npos) {
        std::string serial = bytes.substr(msgid + 16, 8);
        EXPECT_TRUE(serials.insert(serial).second) << name << ": serial twice: " << serial;
      }
    }

    // A run that goes on to its end is done only when every section lies
    // in HOLD: one that a writer could not write fails the run.
    if (expected != 0 && held.size() < bodies_.size()) expected = 0;
    EXPECT_EQ(exit_code, expected) << name;

    // The run log: nothing, or the one line whole.
    fs::path log = scene.plugin() / "quorbel.log";
    if (fs::exists(log)) {
      std::string text = ReadFile(log);
      EXPECT_TRUE(
          text.empty() ||
          std::regex_match(text, std::regex("\xB3[^\r\n]* John Smith 2:100/1 faq\\.txt\r\n")))
          << name << ": log " << text;
    }
    if (exit_code == 254 && hit.operation != Operation::kRemove) {
      EXPECT_FALSE(fs::exists(scene.section_file())) << name;
      EXPECT_FALSE(fs::exists(scene.archives() / "faq.txt")) << name;
    }
    bool kept = outcome->total_part_count() == failures_before;
    if (kept) ++kept_;
    return kept;
  }

  std::uint64_t runs() const { return runs_; }
  std::uint64_t faults() const { return faults_; }
  std::uint64_t kept() const { return kept_; }

 private:
  // The file is a well-formed message of this run whose body is exactly one
  // of the sections (the first one possibly without its template lines when
  // header.tpl could not be read).
  void CheckMessage(const fs::path& path, bool template_may_be_missing, const std::string& name,
                    std::string* subject) {
    Message message;
    std::string error;
    bool parsed = ParseMessageFile(path, &message, &error);
    EXPECT_TRUE(parsed) << name << ": " << path << ": " << error;
    if (!parsed) return;
    *subject = message.subject;
    auto meant = bodies_.find(message.subject);
    EXPECT_NE(meant, bodies_.end()) << name << ": subject " << message.subject;
    if (meant == bodies_.end()) return;
    std::vector<std::string> without_template(meant->second.begin() + 2, meant->second.end());
    bool same = message.body == meant->second ||
                (template_may_be_missing && message.subject == "faq [1/3]" &&
                 message.body == without_template);
    EXPECT_TRUE(same) << name << ": " << path << " does not carry the section of "
                      << message.subject;
  }

  std::string kind_;
  fs::path zip_;
  std::string source_bytes_;
  std::string source_;
  std::vector<FaultFileSystem::Entry> clean_;
  std::vector<std::string> clean_log_;
  FaultFileSystem::Entry queue_sync_{};
  std::map<std::string, std::vector<std::string>> bodies_;
  std::uint64_t runs_ = 0, faults_ = 0, kept_ = 0;
};

// The second of three messages cannot be made: the run sends the others
// and ends as failed, with the run-log line still written.
TEST(FaultSweepTest, OneSectionLostFailsTheRun) {
  TempDir work;
  WriteFile(work.path() / "faq.txt", std::string(2000, 'q'));
  std::string zip = "cd " + ShellQuote(work.path().string()) + " && zip -q DOCS.ZIP faq.txt";
  ASSERT_EQ(std::system(zip.c_str()), 0) << "zip is needed";
  for (std::string kind : {"N", "P"}) {
    Scene scene(work.path() / "DOCS.ZIP");
    FaultFileSystem faulty(platform::HostFileSystem());
    faulty.FailWhere([](const FaultFileSystem::Entry& e) {
      return e.operation == Operation::kCreateUnnamed && e.nth == 2;
    });
    RecordingConsole console;
    EXPECT_EQ(scene.Run(faulty, console, kind), 0) << kind;
    std::vector<std::string> queue = SplitCrLf(ReadFile(scene.queue()));
    ASSERT_EQ(queue.size(), 3u) << kind;
    std::vector<std::string> subjects;
    for (std::size_t i = 1; i < queue.size(); ++i) {
      Message message;
      std::string error;
      EXPECT_TRUE(ParseMessageFile(ParsedQueueLine(queue[i]).path, &message, &error))
          << kind << error;
      subjects.push_back(message.subject);
    }
    EXPECT_EQ(subjects, (std::vector<std::string>{"faq [1/3]", "faq [3/3]"})) << kind;
    EXPECT_TRUE(fs::exists(scene.plugin() / "quorbel.log")) << kind;
  }
}

TEST(FaultSweepTest, EveryOperationOfAWholeRunFails) {
  // 2,000 bytes are 45 UU lines: sections of 20, 20 and 5 at 20 lines each.
  TempDir work;
  std::mt19937 random(1999);
  std::string source(2000, '\0');
  for (char& c : source) c = static_cast<char>(random());
  WriteFile(work.path() / "faq.txt", source);
  std::string zip = "cd " + ShellQuote(work.path().string()) + " && zip -q DOCS.ZIP faq.txt";
  ASSERT_EQ(std::system(zip.c_str()), 0) << "zip is needed";

  for (std::string kind : {"N", "P"}) {
    FaultSweep sweep(kind, work.path() / "DOCS.ZIP", source);
    sweep.Clean();
    if (::testing::Test::HasFatalFailure()) return;
    for (Mode mode : {Mode::kOnce, Mode::kDiskFull}) {
      for (std::uint64_t k = 1; k <= sweep.operations(); ++k) sweep.Run(k, mode);
    }
    std::cout << "fault sweep " << kind << ": " << sweep.operations()
              << " operations in a clean run; " << sweep.runs() << " runs (EIO and ENOSPC at "
              << "each), " << sweep.faults() << " faults injected, " << sweep.kept()
              << " runs kept every invariant\n";
    ::testing::Test::RecordProperty("faults_injected_" + kind, static_cast<int>(sweep.faults()));
    ::testing::Test::RecordProperty("runs_kept_" + kind, static_cast<int>(sweep.kept()));
  }
}

// A sync that fails is a failed write: the message it was to make durable
// is removed and not queued, and the run ends as failed. A failed sync of
// a message loses that message; one of HOLD every message it was to make
// durable (here all three).
TEST(FaultSweepTest, AFailedSyncLosesItsMessagesAndFailsTheRun) {
  TempDir work;
  WriteFile(work.path() / "faq.txt", std::string(2000, 'q'));
  std::string zip = "cd " + ShellQuote(work.path().string()) + " && zip -q DOCS.ZIP faq.txt";
  ASSERT_EQ(std::system(zip.c_str()), 0) << "zip is needed";
  static const struct {
    Operation operation;
    std::size_t queued;
  } cases[] = {{Operation::kSync, 2}, {Operation::kSyncDirectory, 0}};
  for (const auto& c : cases) {
    for (std::string kind : {"N", "P"}) {
      std::string name = kind + " " + FaultFileSystem::OperationName(c.operation);
      Scene scene(work.path() / "DOCS.ZIP");
      FaultFileSystem faulty(platform::HostFileSystem());
      // The second message's own sync, or the one sync of HOLD.
      int seen = 0;
      const std::string hold = scene.hold().string() + "/";
      faulty.FailWhere([&](const FaultFileSystem::Entry& e) {
        if (e.operation != c.operation) return false;
        if (c.operation == Operation::kSyncDirectory) return e.path == hold;
        return e.path.ends_with("<unnamed>") && ++seen == 2;
      });
      RecordingConsole console;
      EXPECT_EQ(scene.Run(faulty, console, kind), 0) << name;
      std::vector<std::string> queue = SplitCrLf(ReadFile(scene.queue()));
      EXPECT_EQ(queue.size(), 1 + c.queued) << name;
      std::size_t in_hold = 0;
      for (const auto& entry : fs::directory_iterator(scene.hold())) {
        std::string file = entry.path().filename().string();
        if (file != "lastread" && file != fido::SerialRecord::kFileName) ++in_hold;
      }
      EXPECT_EQ(in_hold, c.queued) << name;
    }
  }
}

// The double itself: a cut keeps what was synced, and what a disk may
// keep beyond that only when asked.
TEST(CrashFileSystemTest, ACutKeepsWhatWasSynced) {
  TempDir dir;
  const std::string root = dir.path().string() + "/";
  const std::string message = root + "1.msg", queue = root + std::string(fido::kQueueFileName);
  WriteFile(queue, "old\r\n");
  CrashFileSystem crash(platform::HostFileSystem());
  std::unique_ptr<platform::File> file = crash.CreateUnnamed(root);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->Write("abc", 3));
  const std::uint64_t written = crash.operations();
  ASSERT_TRUE(file->Sync());
  ASSERT_TRUE(file->Write("def", 3));
  ASSERT_EQ(crash.Publish(*file, message), platform::PublishResult::kDone);
  const std::uint64_t named = crash.operations();
  ASSERT_TRUE(crash.SyncDirectory(root));
  const std::uint64_t name_synced = crash.operations();
  ASSERT_TRUE(file->Close());
  std::unique_ptr<platform::File> locked = crash.OpenLocked(queue, false);
  ASSERT_NE(locked, nullptr);
  ASSERT_TRUE(locked->Seek(5));
  ASSERT_TRUE(locked->Write("A#1\r\n", 5));
  const std::uint64_t appended = crash.operations();
  ASSERT_TRUE(locked->Sync());
  const std::uint64_t queue_synced = crash.operations();
  ASSERT_TRUE(locked->Close());
  ASSERT_TRUE(crash.Remove(message));
  const std::uint64_t removed = crash.operations();

  using Keep = CrashFileSystem::Keep;
  const char* kGone = "(gone)";
  static const struct {
    const std::uint64_t* after;
    unsigned keep;
    const char* message;
    const char* queue;
  } cases[] = {
      {&written, Keep::kUnsyncedNames, kGone, "old\r\n"},  // no name yet
      {&named, Keep::kSyncedOnly, kGone, "old\r\n"},       // its name not synced
      {&named, Keep::kUnsyncedNames, "abc", "old\r\n"},    // a name without its last bytes
      {&name_synced, Keep::kSyncedOnly, "abc", "old\r\n"},
      {&name_synced, Keep::kUnsyncedNames | Keep::kUnsyncedAppends, "abc", "old\r\n"},
      {&appended, Keep::kSyncedOnly, "abc", "old\r\n"},
      {&appended, Keep::kUnsyncedAppends, "abc", "old\r\nA#1\r\n"},
      {&queue_synced, Keep::kSyncedOnly, "abc", "old\r\nA#1\r\n"},
      {&removed, Keep::kSyncedOnly, "abc", "old\r\nA#1\r\n"},  // the removal not synced
      {&removed, Keep::kUnsyncedNames, kGone, "old\r\nA#1\r\n"},
  };
  for (const auto& c : cases) {
    CrashFileSystem::Files files = crash.CutAfter(*c.after, c.keep);
    std::string what = "cut after " + std::to_string(*c.after) + ", keep " + std::to_string(c.keep);
    EXPECT_EQ(files.contains(message) ? files[message] : kGone, c.message) << what;
    EXPECT_EQ(files[queue], c.queue) << what;
  }
  EXPECT_EQ(crash.CutAfter(0, Keep::kUnsyncedNames).size(), 1u);
}

// What a power cut leaves of a run: every message under its name whole,
// queued or not (a tosser scanning the hold directory takes it); the
// robot's queue line first, then whole lines only, each naming a message of
// the cut that is whole (header, text and terminator, the section its
// subject says). Empty when it holds; *queued counts the lines.
std::string ProblemOfCut(const CrashFileSystem::Files& files, const std::string& queue,
                         const std::string& kind, std::size_t sections, std::size_t* queued) {
  for (const auto& [path, bytes] : files) {
    if (!path.ends_with(kind == "N" ? ".msg" : ".pkt")) continue;
    Message message;
    std::string error;
    bool whole = kind == "N" ? ParseStoredMessage(bytes, &message, &error)
                             : ParsePacket(bytes, &message, &error);
    if (!whole) return "named but not whole (" + error + "): " + path;
  }
  auto found = files.find(queue);
  if (found == files.end()) return "queue.dat is gone";
  const std::string& text = found->second;
  if (!text.starts_with(kOldQueue)) return "the robot's line is lost: " + text;
  if (!text.ends_with("\r\n")) return "a line without its end: " + text;
  std::vector<std::string> lines = SplitCrLf(text);
  std::set<std::string> subjects;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    fido::QueueLine queued;
    if (!fido::ParseQueueLine(line, &queued) || queued.tag != "A" ||
        queued.kind != QueuedKindOf(kind)) {
      return "not a queue line: " + line;
    }
    auto named = files.find(queued.path);
    if (named == files.end()) return "queued but gone: " + line;
    Message message;
    std::string error;
    bool whole = kind == "N" ? ParseStoredMessage(named->second, &message, &error)
                             : ParsePacket(named->second, &message, &error);
    if (!whole) return "queued but not whole (" + error + "): " + line;
    std::smatch number;
    if (!std::regex_match(message.subject, number, std::regex("faq \\[([0-9]+)/([0-9]+)\\]")) ||
        std::stoul(number[1]) > sections || std::stoul(number[2]) != sections) {
      return "queued with the subject " + message.subject + ": " + line;
    }
    if (!subjects.insert(message.subject).second) return "queued twice: " + message.subject;
  }
  *queued = lines.size() - 1;
  return "";
}

TEST(CrashSweepTest, APowerCutAfterAnyOperationLeavesEveryQueuedMessageWhole) {
  // 2,000 bytes are 45 UU lines: sections of 20, 20 and 5 at 20 lines each.
  TempDir work;
  std::mt19937 random(2024);
  std::string source(2000, '\0');
  for (char& c : source) c = static_cast<char>(random());
  WriteFile(work.path() / "faq.txt", source);
  std::string zip = "cd " + ShellQuote(work.path().string()) + " && zip -q DOCS.ZIP faq.txt";
  ASSERT_EQ(std::system(zip.c_str()), 0) << "zip is needed";

  using Keep = CrashFileSystem::Keep;
  // Three sections of 20 lines, both kinds, with and without a log; and 23
  // of 2 lines, which take two syncs of HOLD, the queue lines of the first
  // twenty written while the last three are made.
  static const struct {
    const char* kind;
    bool log;
    const char* lines;
    std::size_t sections;
  } runs[] = {{"N", false, "20", 3},
              {"N", true, "20", 3},
              {"P", false, "20", 3},
              {"P", true, "20", 3},
              {"N", false, "2", 23}};
  for (const auto& run : runs) {
    const std::string kind = run.kind;
    const bool log = run.log;
    Scene scene(work.path() / "DOCS.ZIP", log);
    CrashFileSystem crash(platform::HostFileSystem());
    RecordingConsole console;
    ASSERT_EQ(scene.Run(crash, console, kind, run.lines), 254);
    const std::string queue = scene.queue().string();
    const std::string name =
        kind + (log ? " with" : " without") + " a log, " + run.lines + " lines a section";
    std::uint64_t images = 0, held = 0, problems = 0, queued_seen = 0;
    for (std::uint64_t i = 0; i <= crash.operations(); ++i) {
      for (unsigned keep = 0; keep <= (Keep::kUnsyncedNames | Keep::kUnsyncedAppends); ++keep) {
        std::size_t queued = 0;
        std::string problem =
            ProblemOfCut(crash.CutAfter(i, keep), queue, kind, run.sections, &queued);
        ++images;
        queued_seen += queued;
        if (problem.empty()) {
          ++held;
        } else if (++problems <= 5) {
          ADD_FAILURE() << name << ", cut after operation " << i << " of " << crash.operations()
                        << ", keeping " << keep << ": " << problem;
        }
      }
    }
    // After a run that ended with 254 nothing at all is lost.
    CrashFileSystem::Files after = crash.CutAfter(crash.operations(), Keep::kSyncedOnly);
    std::size_t queued = 0;
    EXPECT_EQ(ProblemOfCut(after, queue, kind, run.sections, &queued), "") << name;
    EXPECT_EQ(queued, run.sections) << name;
    const std::string log_file = scene.plugin().string() + "/quorbel.log";
    EXPECT_EQ(after.contains(log_file), log) << name;
    if (log) {
      EXPECT_TRUE(std::regex_match(after[log_file],
                                   std::regex("\xB3[^\r\n]* John Smith 2:100/1 faq\\.txt\r\n")))
          << name << ": " << after[log_file];
    }
    EXPECT_EQ(held, images) << name;
    std::cout << "crash sweep " << name << ": " << crash.operations() << " operations, "
              << crash.operations() + 1 << " cuts (before the first and after each), each "
              << "read with the synced state only, unsynced names, unsynced appends and "
              << "both: " << images << " disks, " << held << " kept every invariant; "
              << queued_seen << " queue lines on them, each naming a whole message\n";
  }
}

}  // namespace
}  // namespace quorbel::testing
