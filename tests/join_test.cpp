// What a requester sees when the messages of a run did not all arrive
// whole: quorbel-join names the missing section, the damaged line, the
// copies that differ, never replaces a file unasked, and writes only into
// its output folder whatever name a sender gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/hold.h"
#include "tests/support/join_run.h"
#include "tests/support/robot.h"
#include "tests/support/sanitized.h"

namespace quorbel::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kTextStart = 190;  // after the stored message header

// faq of 1,200 bytes sent as three stored messages (or packets) of 10 data
// lines.
struct SmallRun {
  explicit SmallRun(const std::string& kind = "N") {
    robot.WritePluginFile("files.lst", "faq faq.txt\r\n");
    original = RandomBytes(1200, 12);
    WriteFile(robot.archives_dir() / "faq.txt", original);
    RobotTree::Result result = robot.Run(TypicalArguments("faq", kind, "10"));
    EXPECT_EQ(result.exit_code, 254) << result.console << result.errors;
    for (const fido::QueueLine& line : result.Queued()) messages.emplace_back(line.path);
    EXPECT_EQ(messages.size(), 3u);
    if (kind == "N") {
      EXPECT_EQ(robot.HoldFiles(), (std::vector<std::string>{"1.msg", "2.msg", "3.msg"}));
    }
    fs::create_directories(out());
  }
  // Section k's message, in the order the run queued them.
  fs::path message(int k) const { return messages.at(k - 1); }
  fs::path out() const { return work.path() / "out"; }
  std::string out_file() const { return (out() / "faq.txt").string(); }
  JoinResult Join(std::vector<std::string> extra = {}) const {
    std::vector<std::string> arguments = {"-o", out().string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back(robot.hold_dir().string());
    return RunJoin(arguments);
  }
  // Changes the message text of section k: the data line `line` (from 1)
  // goes through `change`; with `remove`, the line and its end go.
  template <typename Change>
  void ChangeLine(int k, int line, Change change, bool remove = false) const {
    std::string bytes = ReadFile(message(k));
    std::size_t at = bytes.find("\r\r", bytes.find("section ", kTextStart)) + 2;
    if (k == 1) at = bytes.find('\r', at) + 1;  // the begin line
    for (int i = 1; i < line; ++i) at = bytes.find('\r', at) + 1;
    std::size_t end = bytes.find('\r', at);
    std::string text = bytes.substr(at, end - at);
    change(&text);
    bytes.replace(at, end - at + (remove ? 1 : 0), remove ? "" : text);
    WriteFile(message(k), bytes);
  }

  RobotTree robot;
  TempDir work;
  std::string original;
  std::vector<fs::path> messages;
};

TEST(JoinTest, CompleteRunIsWrittenAndReported) {
  SmallRun run;
  JoinResult joined = run.Join();
  EXPECT_EQ(joined.exit_code, 0) << joined.errors;
  EXPECT_EQ(joined.lines, std::vector<std::string>{"faq.txt: 3 of 3 sections, 1,200 bytes, "
                                                   "written to " +
                                                   run.out_file()});
  EXPECT_EQ(ReadFile(run.out_file()), run.original);
  auto perms = fs::status(run.out_file()).permissions();
  EXPECT_EQ(perms & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec |
                     fs::perms::set_uid | fs::perms::set_gid),
            fs::perms::none);
}

// A packet lost on the way: the report names the section and the request
// that fetches it, the robot serves that request, and the old packets with
// the new one give the file.
TEST(JoinTest, MissingSectionIsNamedAskedForAndSentAgain) {
  SmallRun run("P");
  fs::remove(run.message(2));
  JoinResult joined = run.Join();
  EXPECT_EQ(joined.exit_code, 1);
  const std::string ask = "faq.txt: 2 of 3 sections; missing 2: ask the robot at 2:100/9 again: ";
  ASSERT_EQ(joined.lines.size(), 1u) << joined.report;
  ASSERT_EQ(joined.lines[0].substr(0, ask.size()), ask);
  EXPECT_FALSE(fs::exists(run.out_file()));

  std::string request = joined.lines[0].substr(ask.size());
  EXPECT_EQ(request, "faq#2");
  WriteFile(run.robot.archives_dir() / "faq.txt", run.original);
  RobotTree::Result again = run.robot.Run(TypicalArguments(request, "P", "10"));
  EXPECT_EQ(again.exit_code, 254) << again.console << again.errors;
  ASSERT_EQ(again.queue_lines.size(), 4u);  // the three old lines and the new one
  StoredMessage sent;
  std::string error;
  ASSERT_TRUE(ReadPacket(again.Queued().back().path, &sent, nullptr, &error)) << error;
  EXPECT_EQ(sent.subject, "faq [2/3]");

  joined = run.Join();
  EXPECT_EQ(joined.exit_code, 0) << joined.report;
  EXPECT_EQ(joined.lines, std::vector<std::string>{"faq.txt: 3 of 3 sections, 1,200 bytes, "
                                                   "written to " +
                                                   run.out_file()});
  EXPECT_TRUE(ReadFile(run.out_file()) == run.original);
}

// A line cut short or lost on the way: the section is named, and the copy
// sent again puts the file together with the old ones.
TEST(JoinTest, DamagedOrLostLineIsNamedAndACopySentAgainMendsIt) {
  static const struct {
    const char* what;
    void (*change)(std::string*);
    bool remove;
    const char* line;
  } kCases[] = {
      {"cut", [](std::string* text) { text->resize(text->size() - 3); }, false,
       "faq.txt: section 2, line 5 is damaged (says 45 bytes, holds 57 characters)"},
      {"two lines run together", [](std::string* text) { *text += *text; }, false,
       "faq.txt: section 2, line 5 is damaged (says 45 bytes, holds 121 characters)"},
      {"lost", [](std::string*) {}, true,
       "faq.txt: section 2 holds 9 data lines, the others 10 (a line lost?)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    SmallRun run;
    fs::path kept = run.work.path() / "2.msg";
    fs::copy_file(run.message(2), kept);
    run.ChangeLine(2, 5, c.change, c.remove);
    JoinResult joined = run.Join();
    EXPECT_EQ(joined.exit_code, 1);
    ASSERT_EQ(joined.lines.size(), 2u) << joined.report;
    EXPECT_EQ(joined.lines[0], c.line);
    EXPECT_EQ(joined.lines[1],
              "faq.txt: 2 of 3 sections; unusable 2: ask the robot at 2:100/9 again: faq#2");
    EXPECT_FALSE(fs::exists(run.out_file()));

    JoinResult mended =
        RunJoin({"-o", run.out().string(), run.robot.hold_dir().string(), kept.string()});
    EXPECT_EQ(mended.exit_code, 0) << mended.report;
    EXPECT_EQ(ReadFile(run.out_file()), run.original);
  }
}

// A character changed into another that keeps the line's length cannot be
// seen in UU text (the manual says so): the file is written with it.
TEST(JoinTest, ChangedCharacterThatKeepsTheLengthIsNotSeen) {
  SmallRun run;
  run.ChangeLine(3, 2, [](std::string* text) { (*text)[10] = (*text)[10] == 'A' ? 'B' : 'A'; });
  JoinResult joined = run.Join();
  EXPECT_EQ(joined.exit_code, 0);
  std::string back = ReadFile(run.out_file());
  ASSERT_EQ(back.size(), run.original.size());
  EXPECT_NE(back, run.original);
}

// Messages a mail reader saved one to a file, each with its subject in a
// header line of its own (a mail's "Subject:", GoldED's " Subj : "): the
// report asks for what is missing by the key of those subjects.
TEST(JoinTest, SavedMessagesNameTheRequestForWhatIsMissing) {
  SmallRun run;
  RobotTree::Result queued;
  for (const fs::path& message : run.messages) {
    queued.queue_lines.push_back("A#" + message.string());
  }
  std::vector<StoredMessage> messages = QueuedMessages(queued);
  ASSERT_EQ(messages.size(), 3u);
  static const struct {
    const char* reader;
    const char* before_subject;
    const char* subject_line;  // the subject follows
    const char* after_subject;
    const char* line_end;
  } kReaders[] = {
      {"mail", "From: Night Owl\n", "Subject: ", "\n", "\n"},
      {"GoldED",
       "============================================================================\r\n"
       " Msg  : 2 of 3\r\n"
       " From : Night Owl                          2:100/9         07 Mar 24 09:05:00\r\n"
       " To   : John Smith                                                        \r\n",
       " Subj : ",
       "                                     \r\n"
       "============================================================================\r\n",
       "\r\n"},
  };
  for (const auto& reader : kReaders) {
    SCOPED_TRACE(reader.reader);
    TempDir saved;
    for (std::size_t k : {1u, 3u}) {
      const StoredMessage& m = messages[k - 1];
      std::string text = std::string(reader.before_subject) + reader.subject_line + m.subject +
                         reader.after_subject + reader.line_end;
      for (const std::string& line : m.lines) text += line + reader.line_end;
      WriteFile(saved.path() / ("part" + std::to_string(k) + ".txt"), text);
    }
    JoinResult joined = RunJoin({"--list", saved.path().string()});
    EXPECT_EQ(joined.exit_code, 1);
    EXPECT_EQ(joined.lines,
              std::vector<std::string>{
                  "faq.txt: 2 of 3 sections; missing 2: ask the robot at 2:100/9 again: faq#2"});
  }
}

TEST(JoinTest, CopiesThatDifferAreNotWritten) {
  SmallRun run;
  fs::path other = run.work.path() / "copy.msg";
  fs::copy_file(run.message(2), other);
  run.ChangeLine(2, 3, [](std::string* text) { (*text)[20] = (*text)[20] == 'A' ? 'B' : 'A'; });
  JoinResult joined =
      RunJoin({"-o", run.out().string(), run.robot.hold_dir().string(), other.string()});
  EXPECT_EQ(joined.exit_code, 1);
  EXPECT_EQ(joined.lines, std::vector<std::string>{"faq.txt: section 2 differs between " +
                                                   run.message(2).string() + " and " +
                                                   other.string() + ": not written"});
  EXPECT_FALSE(fs::exists(run.out_file()));
}

TEST(JoinTest, ExistingFileIsReplacedOnlyWithForce) {
  SmallRun run;
  WriteFile(run.out_file(), "my own faq");
  JoinResult joined = run.Join();
  EXPECT_EQ(joined.exit_code, 1);
  EXPECT_EQ(joined.lines, std::vector<std::string>{"faq.txt: not written, " + run.out_file() +
                                                   " exists (--force replaces it)"});
  EXPECT_EQ(ReadFile(run.out_file()), "my own faq");
  JoinResult listed = run.Join({"--list"});
  EXPECT_EQ(listed.exit_code, 0);
  EXPECT_EQ(listed.lines,
            std::vector<std::string>{"faq.txt: 3 of 3 sections, 1,200 bytes, complete"});
  JoinResult forced = run.Join({"--force"});
  EXPECT_EQ(forced.exit_code, 0) << forced.report;
  EXPECT_EQ(ReadFile(run.out_file()), run.original);
  EXPECT_EQ(std::distance(fs::directory_iterator(run.out()), fs::directory_iterator()), 1);
  // A folder of that name is never replaced.
  fs::remove(run.out_file());
  fs::create_directories(run.out_file());
  JoinResult folder = run.Join({"--force"});
  EXPECT_EQ(folder.exit_code, 1);
  EXPECT_EQ(folder.lines, std::vector<std::string>{"faq.txt: not written, " + run.out_file() +
                                                   " is a folder or another entry that is no "
                                                   "file"});
  EXPECT_TRUE(fs::is_directory(run.out_file()));
}

// A host without /proc: the nameless file gets its name another way, and
// nothing is left behind but the file.
TEST(JoinTest, WithoutProcFilesAreWrittenAndReplaced) {
  if (kSanitized) GTEST_SKIP() << "the leak checker needs /proc itself";
  SmallRun run;
  JoinRunOptions options;
  options.in_own_mounts = "umount -l /proc";
  for (bool force : {false, true}) {
    SCOPED_TRACE(force ? "--force" : "new file");
    if (force) WriteFile(run.out_file(), "old");
    std::vector<std::string> arguments = {"-o", run.out().string(), run.robot.hold_dir().string()};
    if (force) arguments.insert(arguments.begin(), "--force");
    JoinResult joined = RunJoin(arguments, options);
    EXPECT_EQ(joined.exit_code, 0) << joined.report << joined.errors;
    EXPECT_EQ(ReadFile(run.out_file()), run.original);
    EXPECT_EQ(std::distance(fs::directory_iterator(run.out()), fs::directory_iterator()), 1);
  }
}

// Every entry below `root`, as relative paths.
std::vector<std::string> Tree(const fs::path& root) {
  std::vector<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    paths.push_back(fs::relative(entry.path(), root).string());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// A sender's name for the file never makes it appear outside the output
// folder, nor under a name this host turns into something else.
TEST(JoinTest, HostileNamesStayInTheOutputFolderOrAreRefused) {
  static const struct {
    std::string name;
    const char* written;  // in the output folder; empty: nothing
    const char* line;     // after the name
  } kCases[] = {
      {"../../x", "x", ": 1 of 1 section, 3 bytes, written to OUT/x"},
      {"/etc/passwd", "passwd", ": 1 of 1 section, 3 bytes, written to OUT/passwd"},
      {"C:\\x", "x", ": 1 of 1 section, 3 bytes, written to OUT/x"},
      {"NUL", "NUL", ": 1 of 1 section, 3 bytes, written to OUT/NUL"},
      {"..", "", ": not written: it gives no file name"},
      {"x/.", "", ": not written: it gives no file name"},
      {"esc\x1b[2Jx", "", ": not written: the name holds a control character"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::path sub = dir.path() / "a" / "b";
    fs::create_directories(sub / "out");
    WriteFile(sub / "in.txt",
              "section 1 of 1 of file " + c.name + "\n\nbegin 644 " + c.name + "\n#86)C\n`\nend\n");
    JoinResult joined = RunJoin({"-o", "out", "in.txt"}, InFolder(sub));
    std::vector<std::string> tree = {"a", "a/b", "a/b/in.txt", "a/b/out"};
    std::string shown = c.name;
    if (c.name.find('\x1b') != std::string::npos) shown = "esc\\x1B[2Jx";
    std::string line = shown + c.line;
    std::size_t out = line.find("OUT");
    if (out != std::string::npos) line.replace(out, 3, "out");
    EXPECT_EQ(joined.lines, std::vector<std::string>{line});
    if (*c.written != 0) {
      EXPECT_EQ(joined.exit_code, 0);
      tree.push_back(std::string("a/b/out/") + c.written);
      EXPECT_EQ(ReadFile(sub / "out" / c.written), "abc");
    } else {
      EXPECT_EQ(joined.exit_code, 1);
    }
    std::sort(tree.begin(), tree.end());
    EXPECT_EQ(Tree(dir.path()), tree);
  }
  // A newline cannot stand in a line: the name ends there, and what follows
  // is no data.
  TempDir dir;
  WriteFile(dir.path() / "in.txt",
            "section 1 of 1 of file a\nb\n\nbegin 644 a\nb\n#86)C\n`\nend\n");
  JoinResult joined = RunJoin({"-o", dir.path().string(), (dir.path() / "in.txt").string()});
  EXPECT_EQ(joined.exit_code, 1);
  EXPECT_EQ(joined.lines,
            (std::vector<std::string>{"a: section 1 holds no data lines",
                                      "a: 0 of 1 section; unusable 1: ask the robot again"}));
  EXPECT_EQ(Tree(dir.path()), std::vector<std::string>{"in.txt"});
}

// What the system says of an input, a folder or the output folder that
// cannot be read, looked at or written, as an ordinary user meets it.
TEST(JoinTest, TheSystemsReasonIsGiven) {
  SmallRun run;
  TempDir dir;
  WriteFile(dir.path() / "secret.txt", "x");
  fs::permissions(dir.path() / "secret.txt", fs::perms::none);
  fs::create_directories(dir.path() / "locked");
  fs::permissions(dir.path() / "locked", fs::perms::none);
  fs::create_directories(dir.path() / "closed");
  WriteFile(dir.path() / "closed" / "inner.txt", "x");
  fs::permissions(dir.path() / "closed", fs::perms::owner_read);
  fs::create_directories(dir.path() / "ro");
  fs::permissions(dir.path() / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  JoinRunOptions options = InFolder(dir.path());
  options.unprivileged = true;
  JoinResult joined = RunJoin({"-o", "ro", "secret.txt", "locked", "closed/inner.txt", "closed",
                               run.robot.hold_dir().string()},
                              options);
  EXPECT_EQ(joined.exit_code, 1) << joined.report << joined.errors;
  const char* const kLines[] = {
      "secret.txt: cannot be read: Permission denied",
      "locked: the folder cannot be read: Permission denied",
      "closed/inner.txt: cannot be accessed: Permission denied",
      "closed/inner.txt: cannot be accessed: Permission denied",  // found in the folder
      "faq.txt: not written: no file can be made in ro: Permission denied",
  };
  std::vector<std::string> lines = joined.lines;
  for (const char* line : kLines) {
    auto found = std::find(lines.begin(), lines.end(), line);
    EXPECT_NE(found, lines.end()) << line << "\n" << joined.report;
    if (found != lines.end()) lines.erase(found);
  }
  EXPECT_TRUE(lines.empty()) << joined.report;
}

TEST(JoinTest, UsageAndInputsThatCannotBeRead) {
  TempDir dir;
  static const struct {
    std::vector<std::string> arguments;
    int exit_code;
    const char* out;  // the start of standard output
    const char* err;  // the start of standard error
  } kCases[] = {
      {{}, 2, "", "usage: quorbel-join [--list] [--force] [--from ADDRESS] [-o DIR] INPUT..."},
      {{"--bogus", "x"}, 2, "", "usage: quorbel-join"},
      {{"-o"}, 2, "", "usage: quorbel-join"},
      {{"--from"}, 2, "", "usage: quorbel-join"},
      {{"--from", "100/9", "x"},
       2,
       "",
       "quorbel-join: --from 100/9 is no FidoNet address (zone:net/node)"},
      {{"--help"},
       0,
       "usage: quorbel-join [--list] [--force] [--from ADDRESS] [-o DIR] INPUT...\n"
       "       quorbel-join --help | --version\n",
       ""},
      {{"--version"}, 0, "quorbel-join 1.0.0\n", ""},
      {{"-o", "/nonexistent/folder", "x"},
       2,
       "",
       "quorbel-join: /nonexistent/folder is not a folder"},
      {{"/nonexistent/input"}, 2, "/nonexistent/input: not found\n", ""},
  };
  for (const auto& c : kCases) {
    std::string shown;
    for (const std::string& a : c.arguments) shown += a + " ";
    SCOPED_TRACE(shown);
    JoinResult joined = RunJoin(c.arguments, InFolder(dir.path()));
    EXPECT_EQ(joined.exit_code, c.exit_code);
    EXPECT_EQ(joined.report.substr(0, std::string(c.out).size()), c.out) << joined.report;
    EXPECT_EQ(joined.errors.substr(0, std::string(c.err).size()), c.err) << joined.errors;
    if (*c.out == 0) {
      EXPECT_EQ(joined.report, "");
    }
  }
  // Inputs without any section, or an empty folder: nothing was rebuilt,
  // which is said and no success, as grep finds nothing.
  WriteFile(dir.path() / "letter.txt", "Dear John,\nno files today.\n");
  fs::create_directories(dir.path() / "empty");
  for (const char* input : {"letter.txt", "empty"}) {
    JoinResult nothing = RunJoin({input}, InFolder(dir.path()));
    EXPECT_EQ(nothing.exit_code, 1) << input;
    EXPECT_EQ(nothing.lines, std::vector<std::string>{"quorbel-join: no section of a file found"});
  }
}

}  // namespace
}  // namespace quorbel::testing
