#include "join/join.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "encode/uu_encoder.h"
#include "platform/path.h"
#include "tests/support/fakes.h"
#include "tests/support/fault_file_system.h"

namespace quorbel::join {
namespace {

namespace fs = std::filesystem;
using testing::FaultFileSystem;
using testing::FixedClock;
using testing::ReadFile;
using testing::RecordingConsole;
using testing::TempDir;
using testing::WriteFile;

// The messages of a run as a requester saves them into one text: each
// section with the plug-in's lines around it, CR LF line ends.
std::string SavedRun(const std::string& bytes, std::size_t lines, const std::string& name) {
  std::vector<std::string> data;
  for (std::size_t at = 0; at < bytes.size(); at += encode::kBlockBytes) {
    encode::UuLineBuffer line;
    std::size_t n = std::min(encode::kBlockBytes, bytes.size() - at);
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(at),
              bytes.begin() + static_cast<std::ptrdiff_t>(at + n), line.read_buffer);
    encode::EncodeReadBuffer(&line, n);
    char text[encode::kMaxDataLineBytes];
    data.emplace_back(text, encode::FormatDataLine(line, text));
  }
  std::size_t count = (data.size() + lines - 1) / lines;
  std::string saved;
  for (std::size_t k = 1; k <= count; ++k) {
    saved += "\x01MSGID: 2:100/9 0000000" + std::to_string(k) + "\r\n";
    if (k == 1) saved += "Hello John Smith,\r\n";
    saved += "section " + std::to_string(k) + " of " + std::to_string(count) + " of file " + name +
             "\r\n\r\n";
    if (k == 1) saved += "begin 644 " + name + "\r\n";
    for (std::size_t i = (k - 1) * lines; i < std::min(data.size(), k * lines); ++i) {
      saved += data[i];
    }
    if (k == count) saved += "`\r\nend\r\n";
    saved += "\r\n--- Seddick's Hestrum Quorbel v1.00\r\n * Origin: Night Owl (2:100/9)\r\n";
  }
  return saved;
}

// The same run as mails in a mailbox, each with its subject "KEY [k/n]",
// but for the sections of `lost`.
std::string MailboxRun(const std::string& bytes, std::size_t lines, const std::string& name,
                       const std::string& key, const std::set<std::size_t>& lost) {
  std::string saved = SavedRun(bytes, lines, name);
  std::vector<std::string> sections;
  for (std::size_t at = 0; at < saved.size();) {
    std::size_t next = saved.find("\x01MSGID", at + 1);
    if (next == std::string::npos) next = saved.size();
    sections.push_back(saved.substr(at, next - at));
    at = next;
  }
  std::string mailbox;
  for (std::size_t k = 1; k <= sections.size(); ++k) {
    if (lost.count(k) != 0) continue;
    mailbox += "From robot\r\nSubject: " + key + " [" + std::to_string(k) + "/" +
               std::to_string(sections.size()) + "]\r\n\r\n" + sections[k - 1] + "\r\n";
  }
  return mailbox;
}

std::vector<std::string> Entries(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct Joined {
  int status;
  std::vector<std::string> lines;
};

Joined Join(const JoinOptions& options, platform::FileSystem& file_system) {
  RecordingConsole console;
  FixedClock clock;
  int status = JoinFiles(options, file_system, clock, console);
  return Joined{status, console.lines};
}

TEST(JoinTest, WritesOnceAndReplacesOnlyWhenForced) {
  TempDir dir;
  std::string original = testing::RandomBytes(1000, 3);
  WriteFile(dir.path() / "saved.txt", SavedRun(original, 10, "faq.txt"));
  fs::create_directories(dir.path() / "out");
  JoinOptions options;
  options.inputs = {dir.dir() + "saved.txt"};
  options.output_dir = dir.dir() + "out";
  std::string out = options.output_dir + platform::PathSeparator() + "faq.txt";
  auto& host = platform::HostFileSystem();

  Joined first = Join(options, host);
  EXPECT_EQ(first.status, kJoinDone);
  EXPECT_EQ(first.lines,
            std::vector<std::string>{"faq.txt: 3 of 3 sections, 1,000 bytes, written to " + out});
  EXPECT_EQ(ReadFile(out), original);

  WriteFile(out, "mine");
  Joined again = Join(options, host);
  EXPECT_EQ(again.status, kJoinIncomplete);
  EXPECT_EQ(again.lines, std::vector<std::string>{"faq.txt: not written, " + out +
                                                  " exists (--force replaces it)"});
  EXPECT_EQ(ReadFile(out), "mine");

  options.list = true;
  Joined listed = Join(options, host);
  EXPECT_EQ(listed.status, kJoinDone);
  EXPECT_EQ(listed.lines,
            std::vector<std::string>{"faq.txt: 3 of 3 sections, 1,000 bytes, complete"});

  options.list = false;
  options.force = true;
  Joined forced = Join(options, host);
  EXPECT_EQ(forced.status, kJoinDone);
  EXPECT_EQ(ReadFile(out), original);
  EXPECT_EQ(Entries(dir.path() / "out"), std::vector<std::string>{"faq.txt"});
}

// The requests that fetch what is missing fit a netmail subject each; a
// key that no request can carry gives none.
TEST(JoinTest, RequestsForWhatIsMissing) {
  TempDir dir;
  std::string original = testing::RandomBytes(45 * 60, 5);  // 60 sections of one line
  std::set<std::size_t> lost = {5, 6, 7, 60};
  for (std::size_t k = 11; k < 59; k += 2) lost.insert(k);
  static const struct {
    const char* key;
    const char* ask;
  } kCases[] = {
      {"Big.Bin",
       "ask the robot at 2:100/9 again: "
       "Big.Bin#5-7,11,13,15,17,19,21,23,25,27,29,31,33,35,37,39,41,43,45,47,49 and "
       "Big.Bin#51,53,55,57,60"},
      {"my file", "ask the robot at 2:100/9 again"},
  };
  for (const auto& c : kCases) {
    WriteFile(dir.path() / "mail.txt", MailboxRun(original, 1, "big.bin", c.key, lost));
    JoinOptions options;
    options.inputs = {dir.dir() + "mail.txt"};
    options.list = true;
    Joined joined = Join(options, platform::HostFileSystem());
    EXPECT_EQ(joined.status, kJoinIncomplete);
    ASSERT_EQ(joined.lines.size(), 1u);
    EXPECT_EQ(joined.lines[0],
              "big.bin: 32 of 60 sections; missing 5 to 7, 11, 13, 15, 17, 19, "
              "21, 23, 25, 27, 29, 31, 33, 35, 37, 39, 41, 43, 45, 47 and 6 more: " +
                  std::string(c.ask));
  }
}

// On a terminal a line of progress is drawn and wiped out again before
// each line of the report; elsewhere the report alone.
TEST(JoinTest, ProgressOnlyOnATerminal) {
  TempDir dir;
  WriteFile(dir.path() / "a.txt", SavedRun(testing::RandomBytes(500, 1), 5, "a.bin"));
  WriteFile(dir.path() / "b.txt", SavedRun(testing::RandomBytes(50, 2), 5, "b.bin"));
  JoinOptions options;
  options.inputs = {dir.dir() + "a.txt", dir.dir() + "b.txt"};
  options.output_dir = dir.dir();
  options.progress_after_micros = 0;
  options.list = true;
  for (bool terminal : {false, true}) {
    RecordingConsole console(terminal);
    console.repaint_due = true;
    FixedClock clock;
    EXPECT_EQ(JoinFiles(options, platform::HostFileSystem(), clock, console), kJoinDone);
    EXPECT_EQ(console.lines,
              (std::vector<std::string>{"a.bin: 3 of 3 sections, 500 bytes, complete",
                                        "b.bin: 1 of 1 section, 50 bytes, complete"}));
    if (!terminal) {
      EXPECT_TRUE(console.frames.empty());
      continue;
    }
    ASSERT_GE(console.frames.size(), 3u);
    EXPECT_EQ(console.frames[0], "\rreading 1 of 2");
    EXPECT_EQ(console.frames[1], "\rreading 2 of 2");
    EXPECT_EQ(console.frames[2], "\r" + std::string(14, ' ') + "\r");
  }
}

// Whatever single operation of the file system fails, and from whichever
// operation on the disk is full: the output is the whole file or absent,
// nothing else is left in the folder, and a failure is never reported as
// success.
TEST(JoinTest, EveryFailingOperationLeavesTheWholeFileOrNone) {
  TempDir dir;
  std::string original = testing::RandomBytes(2000, 4);
  WriteFile(dir.path() / "saved.txt", SavedRun(original, 12, "data.bin"));
  JoinOptions options;
  options.inputs = {dir.dir() + "saved.txt"};
  FaultFileSystem faults(platform::HostFileSystem());
  options.output_dir = dir.dir() + "clean";
  fs::create_directories(options.output_dir);
  ASSERT_EQ(Join(options, faults).status, kJoinDone);
  std::uint64_t operations = faults.operations();
  ASSERT_GT(operations, 10u);
  for (FaultFileSystem::Mode mode :
       {FaultFileSystem::Mode::kOnce, FaultFileSystem::Mode::kDiskFull}) {
    for (std::uint64_t k = 1; k <= operations; ++k) {
      SCOPED_TRACE(faults.Describe(k) +
                   (mode == FaultFileSystem::Mode::kOnce ? "" : ", disk full"));
      options.output_dir = dir.dir() + "out" + std::to_string(k) +
                           (mode == FaultFileSystem::Mode::kOnce ? "a" : "b");
      fs::create_directories(options.output_dir);
      faults.FailAt(k, mode);
      Joined run = Join(options, faults);
      std::vector<std::string> left = Entries(options.output_dir);
      if (run.status == kJoinDone) {
        EXPECT_EQ(left, std::vector<std::string>{"data.bin"});
      } else {
        // An input that fails to be read leaves nothing readable (2), or a
        // report of what went wrong (1); a file may still have been whole.
        EXPECT_TRUE(run.status == kJoinIncomplete || run.status == kJoinUnusable) << run.status;
        EXPECT_FALSE(run.lines.empty());
        EXPECT_TRUE(left.empty() || left == std::vector<std::string>{"data.bin"}) << left.front();
      }
      if (!left.empty()) {
        EXPECT_EQ(ReadFile(options.output_dir + "/data.bin"), original);
      }
    }
  }
}

}  // namespace
}  // namespace quorbel::join
