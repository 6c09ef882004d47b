#include "join/join.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "encode/uu_encoder.h"
#include "fido/layout.h"
#include "platform/ascii.h"
#include "platform/path.h"
#include "tests/support/fakes.h"
#include "tests/support/fault_file_system.h"
#include "tests/support/forwarding_file_system.h"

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
std::string SavedRun(const std::string& bytes, std::size_t lines, const std::string& name,
                     const std::string& sender = "2:100/9") {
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
    saved += "\x01MSGID: " + sender + " 0000000" + std::to_string(k) + "\r\n";
    if (k == 1) saved += "Hello John Smith,\r\n";
    saved += "section " + std::to_string(k) + " of " + std::to_string(count) + " of file " + name +
             "\r\n\r\n";
    if (k == 1) saved += "begin 644 " + name + "\r\n";
    for (std::size_t i = (k - 1) * lines; i < std::min(data.size(), k * lines); ++i) {
      saved += data[i];
    }
    if (k == count) saved += "`\r\nend\r\n";
    saved += "\r\n--- Seddick's Hestrum Quorbel v1.00\r\n * Origin: Night Owl (" + sender + ")\r\n";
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

// A second run over the same messages (with a resend added, as a
// requester does) finds the files it wrote: they are done, not in the way.
TEST(JoinTest, FileAlreadyThereIsDone) {
  TempDir dir;
  std::string original = testing::RandomBytes(1000, 7);
  WriteFile(dir.path() / "saved.txt", SavedRun(original, 10, "faq.txt"));
  WriteFile(dir.path() / "resent.txt", SavedRun(original, 10, "faq.txt"));
  fs::create_directories(dir.path() / "out");
  JoinOptions options;
  options.inputs = {dir.dir() + "saved.txt"};
  options.output_dir = dir.dir() + "out";
  std::string out = options.output_dir + platform::PathSeparator() + "faq.txt";
  ASSERT_EQ(Join(options, platform::HostFileSystem()).status, kJoinDone);
  options.inputs.push_back(dir.dir() + "resent.txt");
  for (bool force : {false, true}) {
    SCOPED_TRACE(force ? "--force" : "");
    options.force = force;
    Joined again = Join(options, platform::HostFileSystem());
    EXPECT_EQ(again.status, kJoinDone);
    EXPECT_EQ(again.lines, std::vector<std::string>{"faq.txt: 3 of 3 sections, 1,000 bytes, "
                                                    "already there as " +
                                                    out});
    EXPECT_EQ(ReadFile(out), original);
    EXPECT_EQ(Entries(dir.path() / "out"), std::vector<std::string>{"faq.txt"});
  }
}

// A file system that ignores the case of names, as Windows and vfat do:
// a name matching an entry of its folder but for case is that entry.
class CaseBlindFileSystem : public testing::ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;

  std::unique_ptr<platform::File> OpenRead(std::string_view path, std::string* why) override {
    return inner().OpenRead(Blind(path), why);
  }
  std::unique_ptr<platform::File> OpenRegular(std::string_view base, std::string_view relative,
                                              platform::EntryKind* kind,
                                              std::string* why) override {
    std::string path = Blind(platform::JoinPath(std::string(base), std::string(relative)));
    return inner().OpenRegular(base, path.substr(path.size() - relative.size()), kind, why);
  }
  platform::PublishResult Publish(platform::File& file, std::string_view path,
                                  std::string* why) override {
    if (fs::exists(Blind(path))) return platform::PublishResult::kTaken;
    return ForwardingFileSystem::Publish(file, path, why);
  }
  // The file of the name that matches but for case is the one replaced.
  platform::PublishResult PublishReplacing(platform::File& file, std::string_view path,
                                           std::string* why) override {
    return ForwardingFileSystem::PublishReplacing(file, Blind(path), why);
  }
  bool Remove(std::string_view path) override { return inner().Remove(Blind(path)); }
  platform::EntryState FindEntry(std::string_view path) override {
    return inner().FindEntry(Blind(path));
  }
  bool IsFile(std::string_view path) override { return inner().IsFile(Blind(path)); }

 private:
  // The path with its last part spelt as an entry of its folder that
  // matches it but for case, where there is one.
  static std::string Blind(std::string_view path) {
    fs::path given{std::string(path)};
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(given.parent_path(), error)) {
      std::string name = entry.path().filename().string();
      if (platform::EqualIgnoringAsciiCase(name, given.filename().string())) {
        return (given.parent_path() / name).string();
      }
    }
    return std::string(path);
  }
};

// Names that differ only in case are one name: on a disk that ignores case
// the second would replace the first (--force) or be refused as if the
// first were the requester's own; on any disk the second is a conflict,
// and neither file takes the other's place.
TEST(JoinTest, NamesThatDifferOnlyInCaseAreOneName) {
  TempDir dir;
  std::string upper = testing::RandomBytes(3000, 8), lower = testing::RandomBytes(5000, 9);
  WriteFile(dir.path() / "a.txt", SavedRun(upper, 30, "FAQ.TXT"));
  WriteFile(dir.path() / "b.txt", SavedRun(lower, 30, "faq.txt"));
  CaseBlindFileSystem blind(platform::HostFileSystem());
  static const struct {
    const char* what;
    bool case_blind;
    bool force;
  } kCases[] = {
      {"case-blind", true, false},
      {"case-blind, --force", true, true},
      {"case-sensitive", false, false},
  };
  int run = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    JoinOptions options;
    options.inputs = {dir.dir() + "b.txt", dir.dir() + "a.txt"};
    options.output_dir = dir.dir() + "out" + std::to_string(++run);
    options.force = c.force;
    fs::create_directories(options.output_dir);
    std::string out = options.output_dir + platform::PathSeparator();
    Joined joined = Join(options, c.case_blind ? static_cast<platform::FileSystem&>(blind)
                                               : platform::HostFileSystem());
    EXPECT_EQ(joined.status, kJoinIncomplete);
    EXPECT_EQ(joined.lines,
              (std::vector<std::string>{
                  "FAQ.TXT: 3 of 3 sections, 3,000 bytes, written to " + out + "FAQ.TXT",
                  "faq.txt: 4 of 4 sections, 5,000 bytes, not written: its name and FAQ.TXT's "
                  "differ only in case, and a disk that ignores case holds one file for both"}));
    EXPECT_EQ(Entries(options.output_dir), std::vector<std::string>{"FAQ.TXT"});
    EXPECT_EQ(ReadFile(out + "FAQ.TXT"), upper);
  }
}

// Two complete files of one name from different senders: either may be a
// forgery, so neither is written unless the requester names the sender.
TEST(JoinTest, OneNameFromTwoSendersIsWrittenOnlyForTheSenderNamed) {
  TempDir dir;
  std::string real = testing::RandomBytes(1000, 10), forged = testing::RandomBytes(1000, 11);
  WriteFile(dir.path() / "real.txt", SavedRun(real, 10, "faq.txt", "2:100/9"));
  WriteFile(dir.path() / "forged.txt", SavedRun(forged, 10, "faq.txt", "2:999/1.5"));
  WriteFile(dir.path() / "other.txt", SavedRun(forged, 10, "rules.txt", "2:999/1.5"));
  static const struct {
    const char* from;
    int status;
    const char* written;  // the bytes faq.txt holds after; nullptr: none
  } kCases[] = {{"", kJoinIncomplete, nullptr},
                {"2:100/9", kJoinDone, "real"},
                {"2:999/1.5", kJoinDone, "forged"},
                {"2:5020/1", kJoinIncomplete, nullptr}};
  int run = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.from);
    JoinOptions options;
    options.inputs = {dir.dir() + "forged.txt", dir.dir() + "real.txt", dir.dir() + "other.txt"};
    options.output_dir = dir.dir() + "out" + std::to_string(++run);
    options.from = c.from;
    fs::create_directories(options.output_dir);
    std::string out = options.output_dir + platform::PathSeparator();
    Joined joined = Join(options, platform::HostFileSystem());
    EXPECT_EQ(joined.status, c.status);
    // A file that only one sender sent is written whatever --from says.
    EXPECT_EQ(ReadFile(out + "rules.txt"), forged);
    if (c.written == nullptr) {
      const std::string refused =
          "3 of 3 sections, 1,000 bytes, not written: 2:100/9 and 2:999/1.5 each sent a file "
          "of this name (--from ADDRESS writes the one ADDRESS sent)";
      EXPECT_EQ(joined.lines,
                (std::vector<std::string>{
                    "faq.txt (3 sections from 2:100/9): " + refused,
                    "faq.txt (3 sections from 2:999/1.5): " + refused,
                    "rules.txt: 3 of 3 sections, 1,000 bytes, written to " + out + "rules.txt"}));
      EXPECT_FALSE(fs::exists(out + "faq.txt"));
      continue;
    }
    EXPECT_EQ(ReadFile(out + "faq.txt"), std::string(c.written) == "real" ? real : forged);
    std::string chosen = std::string(c.written) == "real" ? "2:100/9" : "2:999/1.5";
    std::string other = std::string(c.written) == "real" ? "2:999/1.5" : "2:100/9";
    EXPECT_NE(std::find(joined.lines.begin(), joined.lines.end(),
                        "faq.txt (3 sections from " + chosen +
                            "): 3 of 3 sections, 1,000 bytes, written to " + out + "faq.txt"),
              joined.lines.end());
    EXPECT_NE(std::find(joined.lines.begin(), joined.lines.end(),
                        "faq.txt (3 sections from " + other +
                            "): 3 of 3 sections, 1,000 bytes, not written: sent by " + other +
                            ", not by " + chosen + " (--from)"),
              joined.lines.end());
  }
}

// A stranger's name holding a C1 control (CSI, alone and in UTF-8) reaches
// the terminal escaped; the file gets the name as sent.
TEST(JoinTest, ControlCharactersOfNamesAreShownEscaped) {
  TempDir dir;
  const std::string name =
      "a\x9b"
      "2J\xc2\x9b"
      "2Jb.txt";
  WriteFile(dir.path() / "saved.txt", SavedRun("data", 10, name));
  fs::create_directories(dir.path() / "out");
  JoinOptions options;
  options.inputs = {dir.dir() + "saved.txt"};
  options.output_dir = dir.dir() + "out";
  Joined joined = Join(options, platform::HostFileSystem());
  EXPECT_EQ(joined.status, kJoinDone);
  EXPECT_EQ(joined.lines, std::vector<std::string>{"a\\x9B2J\\xC2\\x9B2Jb.txt: 1 of 1 section, "
                                                   "4 bytes, written to " +
                                                   options.output_dir + platform::PathSeparator() +
                                                   "a\\x9B2J\\xC2\\x9B2Jb.txt"});
  // The name as the host's calls take it (on Windows the bytes of the
  // ANSI code page, which std::filesystem shows otherwise).
  EXPECT_EQ(Entries(dir.path() / "out").size(), 1u);
  EXPECT_TRUE(platform::HostFileSystem().IsFileAsSpelt(options.output_dir +
                                                       platform::PathSeparator() + name));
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

// A message base is read through its header file, found by its other
// files in either case of their extensions; those files are never read as
// texts of their own, while a file of such an extension without its base
// is one.
TEST(JoinTest, AMessageBaseIsReadThroughItsHeaderFileAlone) {
  TempDir dir;
  fs::create_directories(dir.path() / "in");
  std::string no_messages(fido::jam::kSignature);
  no_messages.resize(fido::jam::base::kSize, '\0');
  WriteFile(dir.path() / "in" / "NET.JHR", no_messages);
  WriteFile(dir.path() / "in" / "NET.JDT", SavedRun(testing::RandomBytes(40, 1), 5, "a.bin"));
  WriteFile(dir.path() / "in" / "Net.jlr", SavedRun(testing::RandomBytes(40, 2), 5, "b.bin"));
  WriteFile(dir.path() / "in" / "other.jdx", SavedRun(testing::RandomBytes(40, 3), 5, "c.bin"));
  static const struct {
    const char* input;
    int status;
    std::vector<std::string> lines;
  } kCases[] = {
      {"in", kJoinDone, {"c.bin: 1 of 1 section, 40 bytes, complete"}},
      // The base holds no message, and its text file alone is no input.
      {"in/NET.JDT", kJoinIncomplete, {"quorbel-join: no section of a file found"}},
      // Named without an extension, as a tosser's configuration names it.
      {"in/NET", kJoinIncomplete, {"quorbel-join: no section of a file found"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    JoinOptions options;
    options.inputs = {dir.dir() + c.input};
    options.list = true;
    Joined joined = Join(options, platform::HostFileSystem());
    EXPECT_EQ(joined.status, c.status);
    EXPECT_EQ(joined.lines, c.lines);
  }
}

// A fault names the system's reason in the line of what it stopped.
TEST(JoinTest, AFaultSaysWhy) {
  using Entry = FaultFileSystem::Entry;
  using Operation = FaultFileSystem::Operation;
  TempDir dir;
  std::string original = testing::RandomBytes(200, 6);
  WriteFile(dir.path() / "saved.txt", SavedRun(original, 2, "data.bin"));
  const std::string input = dir.dir() + "saved.txt";
  const std::string out = dir.dir() + "out";
  const std::string written = out + platform::PathSeparator() + "data.bin";
  const struct {
    const char* what;
    FaultFileSystem::Rule rule;
    const char* reason;  // given to FailWith(); null: the fault's own
    bool force;
    std::string line;
  } kCases[] = {
      {"the input cannot be opened",
       [&](const Entry& e) { return e.operation == Operation::kOpenRead && e.path == input; },
       "Permission denied", false, input + ": cannot be read: Permission denied"},
      {"the input cannot be read again",
       [&](const Entry& e) {
         return e.operation == Operation::kOpenRead && e.path == input && e.nth == 2;
       },
       nullptr, false,
       "data.bin: not written: " + input + " cannot be read again: Input/output error"},
      {"no file can be made",
       [&](const Entry& e) { return e.operation == Operation::kCreateUnnamed; }, nullptr, false,
       "data.bin: not written: no file can be made in " + out + ": Input/output error"},
      {"the disk is full",
       [&](const Entry& e) {
         return e.operation == Operation::kWrite && e.opened_by == Operation::kCreateUnnamed;
       },
       "No space left on device", false,
       "data.bin: not written: writing " + written + " failed: No space left on device"},
      {"the sync fails", [&](const Entry& e) { return e.operation == Operation::kSync; }, nullptr,
       false, "data.bin: not written: writing " + written + " failed: Input/output error"},
      {"the close after replacing fails",
       [&](const Entry& e) {
         return e.operation == Operation::kClose && e.opened_by == Operation::kCreateUnnamed;
       },
       nullptr, true,
       "data.bin: 3 of 3 sections, 200 bytes, written to " + written +
           ", but closing it failed: Input/output error"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(out);
    fs::create_directories(out);
    if (c.force) WriteFile(written, "mine");
    FaultFileSystem faults(platform::HostFileSystem());
    faults.FailWhere(c.rule);
    if (c.reason != nullptr) faults.FailWith(c.reason);
    JoinOptions options;
    options.inputs = {input};
    options.output_dir = out;
    options.force = c.force;
    Joined joined = Join(options, faults);
    EXPECT_NE(joined.status, kJoinDone);
    EXPECT_EQ(joined.lines, std::vector<std::string>{c.line});
  }
  EXPECT_EQ(ReadFile(written), original) << "the file that replaced another is kept";
}

// Whatever single operation of the file system fails, and from whichever
// operation on the disk is full: the output is the whole file or absent,
// nothing else is left in the folder, and a failure is never reported as
// success. With --force over a file that is there, that file stays as it
// was unless the whole new one took its place.
TEST(JoinTest, EveryFailingOperationLeavesTheWholeFileOrNone) {
  TempDir dir;
  std::string original = testing::RandomBytes(2000, 4);
  WriteFile(dir.path() / "saved.txt", SavedRun(original, 12, "data.bin"));
  static const struct {
    bool force;
    const char* there;  // data.bin in the output folder before; null: none
  } kCases[] = {{false, nullptr}, {true, "mine"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.force ? "--force over a file" : "a new file");
    JoinOptions options;
    options.inputs = {dir.dir() + "saved.txt"};
    options.force = c.force;
    std::string name = c.force ? "forced" : "new";
    auto fresh_output = [&](const std::string& folder) {
      options.output_dir = dir.dir() + name + "-" + folder;
      fs::create_directories(options.output_dir);
      if (c.there != nullptr) WriteFile(options.output_dir + "/data.bin", c.there);
    };
    FaultFileSystem faults(platform::HostFileSystem());
    fresh_output("clean");
    ASSERT_EQ(Join(options, faults).status, kJoinDone);
    EXPECT_EQ(ReadFile(options.output_dir + "/data.bin"), original);
    std::uint64_t operations = faults.operations();
    ASSERT_GT(operations, 10u);
    for (FaultFileSystem::Mode mode :
         {FaultFileSystem::Mode::kOnce, FaultFileSystem::Mode::kDiskFull}) {
      for (std::uint64_t k = 1; k <= operations; ++k) {
        SCOPED_TRACE(faults.Describe(k) +
                     (mode == FaultFileSystem::Mode::kOnce ? "" : ", disk full"));
        fresh_output(std::to_string(k) + (mode == FaultFileSystem::Mode::kOnce ? "a" : "b"));
        faults.FailAt(k, mode);
        Joined run = Join(options, faults);
        std::vector<std::string> left = Entries(options.output_dir);
        std::string written =
            left.empty() ? std::string() : ReadFile(options.output_dir + "/data.bin");
        if (run.status == kJoinDone) {
          EXPECT_EQ(left, std::vector<std::string>{"data.bin"});
          EXPECT_EQ(written, original);
          continue;
        }
        // An input that fails to be read leaves nothing readable (2), or a
        // report of what went wrong (1); a file may still have been whole.
        EXPECT_TRUE(run.status == kJoinIncomplete || run.status == kJoinUnusable) << run.status;
        EXPECT_FALSE(run.lines.empty());
        if (c.there == nullptr) {
          EXPECT_TRUE(left.empty() || left == std::vector<std::string>{"data.bin"}) << left.front();
          if (!left.empty()) {
            EXPECT_EQ(written, original);
          }
        } else {
          EXPECT_EQ(left, std::vector<std::string>{"data.bin"});
          EXPECT_TRUE(written == original || written == c.there) << written.substr(0, 40);
        }
      }
    }
  }
}

}  // namespace
}  // namespace quorbel::join
