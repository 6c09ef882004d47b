// Whole runs of the program from the extracted file to the exit code: the
// encoding, the clean-up and the run log, with output kinds that select no
// message writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "fido/robot_tree.h"
#include "tests/support/crashmail.h"
#include "tests/support/hold.h"
#include "tests/support/robot.h"

namespace quorbel::testing {
namespace {

// A library whose file already lies unpacked in ARCHIVES: the archiver
// table is empty, so nothing is extracted and the file is sent as it lies.
void SetUpUnpackedLibrary(RobotTree& robot, bool log) {
  robot.WritePluginFile("files.lst", "[ARCHIVE=DOCS.ZIP]\r\nfaq faq.txt\r\n");
  if (log) robot.WritePluginFile("quorbel.cfg", "LOG YES\r\n");
  robot.WritePluginFile("header.tpl", "Dear @@@FNAME,\r\n");
}

std::filesystem::path SectionFile(const RobotTree& robot) {
  return robot.plugin_dir() / fido::kSectionFileName;
}

std::filesystem::path Source(const RobotTree& robot) {
  return robot.archives_dir() / "faq.txt";
}

std::filesystem::path Log(const RobotTree& robot) {
  return robot.plugin_dir() / "quorbel.log";
}

// The log line of the typical request, whatever the clock said.
void ExpectLogLine(const RobotTree& robot) {
  ASSERT_TRUE(std::filesystem::exists(Log(robot)));
  static const std::regex kLine(
      "\xB3[0-3][0-9]/[01][0-9]/[0-9]{4}\xB3[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\xB3"
      " John Smith 2:100/1 faq\\.txt\r\n");
  std::string text = ReadFile(Log(robot));
  EXPECT_TRUE(std::regex_match(text, kLine)) << text;
}

TEST(SectionsRunTest, KindsWithoutAWriterSendNothing) {
  for (std::string kind : {"X", "PKT", "", "NET"}) {
    SCOPED_TRACE("kind '" + kind + "'");
    RobotTree robot;
    SetUpUnpackedLibrary(robot, /*log=*/true);
    WriteFile(Source(robot), std::string(20000, 'f'));
    RobotTree::Options options;
    options.path_env = "/usr/bin:/bin";
    RobotTree::Result result = robot.Run(TypicalArguments("faq", kind), options);
    EXPECT_EQ(result.exit_code, 254);
    EXPECT_EQ(result.console, "FAQ\nFAQ\n");
    EXPECT_TRUE(result.queue_lines.empty());
    EXPECT_TRUE(result.hold_files.empty());
    EXPECT_EQ(ReadFile(robot.queue_file()), "");
    EXPECT_FALSE(std::filesystem::exists(SectionFile(robot)));
    EXPECT_FALSE(std::filesystem::exists(Source(robot)));
    ExpectLogLine(robot);
  }
}

TEST(SectionsRunTest, NoLogLineWithoutLogYes) {
  RobotTree robot;
  SetUpUnpackedLibrary(robot, /*log=*/false);
  WriteFile(Source(robot), std::string(100, 'f'));
  RobotTree::Result result = robot.Run(TypicalArguments("faq", "X"));
  EXPECT_EQ(result.exit_code, 254);
  EXPECT_FALSE(std::filesystem::exists(SectionFile(robot)));
  EXPECT_FALSE(std::filesystem::exists(Source(robot)));
  EXPECT_FALSE(std::filesystem::exists(Log(robot)));
}

TEST(SectionsRunTest, LogLinesAccumulateAfterACtrlZ) {
  RobotTree robot;
  SetUpUnpackedLibrary(robot, /*log=*/true);
  WriteFile(Log(robot), "earlier\r\n\x1a");
  WriteFile(Source(robot), "x");
  EXPECT_EQ(robot.Run(TypicalArguments("faq", "X")).exit_code, 254);
  std::string text = ReadFile(Log(robot));
  EXPECT_EQ(text.substr(0, 10), "earlier\r\n\xB3");
  EXPECT_EQ(text.find('\x1a'), std::string::npos);
}

TEST(SectionsRunTest, EmptySource) {
  RobotTree robot;
  SetUpUnpackedLibrary(robot, /*log=*/true);
  WriteFile(Source(robot), "");
  WriteFile(robot.queue_file(), "A#old\r\n\x1a");
  RobotTree::Result result = robot.Run(TypicalArguments("faq", "N"));
  EXPECT_EQ(result.exit_code, 254);
  EXPECT_EQ(ReadFile(robot.queue_file()), "A#old\r\n\x1a");
  EXPECT_TRUE(result.hold_files.empty());
  EXPECT_FALSE(std::filesystem::exists(SectionFile(robot)));
  EXPECT_FALSE(std::filesystem::exists(Source(robot)));
  ExpectLogLine(robot);
}

TEST(SectionsRunTest, SourceThatCannotBeOpenedEndsWithZero) {
  RobotTree robot;
  SetUpUnpackedLibrary(robot, /*log=*/true);
  // A section file left from an earlier run is not touched either.
  WriteFile(SectionFile(robot), "stale");
  RobotTree::Result result = robot.Run(TypicalArguments("faq", "N"));
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.console, "FAQ\nFAQ\n");
  EXPECT_TRUE(result.queue_lines.empty());
  EXPECT_TRUE(result.hold_files.empty());
  EXPECT_EQ(ReadFile(SectionFile(robot)), "stale");
  EXPECT_FALSE(std::filesystem::exists(Log(robot)));
}

TEST(SectionsRunTest, SourceThatCannotBeReadEndsWithZero) {
  // A directory in place of the file opens, but every read of it fails.
  RobotTree robot;
  SetUpUnpackedLibrary(robot, /*log=*/true);
  std::filesystem::create_directory(Source(robot));
  RobotTree::Result result = robot.Run(TypicalArguments("faq", "N"));
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_TRUE(result.queue_lines.empty());
  EXPECT_TRUE(result.hold_files.empty());
  EXPECT_TRUE(std::filesystem::is_directory(Source(robot)));
  EXPECT_FALSE(std::filesystem::exists(Log(robot)));
}

TEST(SectionsRunTest, StatusLineOnATerminal) {
  RobotTree robot;
  SetUpUnpackedLibrary(robot, /*log=*/false);
  WriteFile(Source(robot), std::string(20000, 'f'));
  RobotTree::Options options;
  options.terminal = true;
  RobotTree::Result result = robot.Run(TypicalArguments("faq", "X"), options);
  EXPECT_EQ(result.exit_code, 254);
  EXPECT_NE(result.console.find("!QUORBEL!"), std::string::npos) << result.console;
  // The run leaves the terminal in its default colours.
  EXPECT_EQ(result.console.rfind("\x1b[0m"), result.console.size() - 4) << result.console;
}

TEST(SectionsRunTest, TypicalRequestSendsTwoStoredMessages) {
  // 20,000 bytes make 445 data lines: 400 in the first section, 45 and the
  // end lines in the second.
  RobotTree robot;
  TempDir work;
  std::string faq;
  for (int i = 0; faq.size() < 20000; ++i) faq += "Question " + std::to_string(i) + "?\r\n";
  faq.resize(20000);
  WriteFile(work.path() / "faq.txt", faq);
  ASSERT_EQ(std::system(("cd " + ShellQuote(work.path().string()) +
                         " && zip -q -X DOCS.ZIP faq.txt && mv DOCS.ZIP " +
                         ShellQuote(robot.archives_dir().string()))
                            .c_str()),
            0);
  robot.WritePluginFile("files.lst", "[ARCHIVE=DOCS.ZIP]\r\nfaq faq.txt\r\n");
  robot.WritePluginFile("archives.ext", "zip unzip -o -qq % #\r\n");
  robot.WritePluginFile("quorbel.cfg", "LOG YES\r\n");
  robot.WritePluginFile("header.tpl", "Dear @@@FNAME,\r\n");
  RobotTree::Options options;
  options.path_env = "/usr/bin:/bin";
  RobotTree::Result result = robot.Run(TypicalArguments("faq", "N"), options);

  EXPECT_EQ(result.exit_code, 254);
  EXPECT_EQ(result.console, "FAQ\nFAQ\n");
  EXPECT_EQ(result.hold_files, (std::vector<std::string>{"1.msg", "2.msg"}));
  EXPECT_EQ(result.queue_lines,
            (std::vector<std::string>{"A#" + (robot.hold_dir() / "1.msg").string(),
                                      "A#" + (robot.hold_dir() / "2.msg").string()}));
  EXPECT_FALSE(std::filesystem::exists(SectionFile(robot)));
  EXPECT_FALSE(std::filesystem::exists(Source(robot)));
  EXPECT_TRUE(std::filesystem::exists(robot.archives_dir() / "DOCS.ZIP"));
  ExpectLogLine(robot);

  std::string text;
  for (int k = 1; k <= 2; ++k) {
    StoredMessage message;
    std::string error;
    ASSERT_TRUE(
        ReadStoredMessage(robot.hold_dir() / (std::to_string(k) + ".msg"), &message, &error))
        << error;
    EXPECT_EQ(message.subject, "faq [" + std::to_string(k) + "/2]");
    EXPECT_EQ(message.to, "John Smith");
    EXPECT_EQ(message.from, "Night Owl");
    // The body, then an empty line, the tear line and the origin line.
    auto tear = std::find_if(message.lines.rbegin(), message.lines.rend(),
                             [](const std::string& line) { return line.rfind("--- ", 0) == 0; });
    ASSERT_NE(tear, message.lines.rend());
    std::size_t body_end = message.lines.rend() - tear - 2;
    ASSERT_EQ(message.lines[body_end], "");
    EXPECT_NE(message.lines[body_end + 2].find(" * Origin: "), std::string::npos);
    // A requester cuts the section line and the empty line in front of the
    // data of every later section before decoding.
    if (k > 1) {
      EXPECT_EQ(message.lines[0], "section 2 of 2 of file faq.txt");
      EXPECT_EQ(message.lines[1], "");
    }
    for (std::size_t i = k > 1 ? 2 : 0; i < body_end; ++i) text += message.lines[i] + "\n";
  }
  EXPECT_EQ(text.substr(0, 62),
            "Dear John,\nsection 1 of 2 of file faq.txt\n\nbegin 644 faq.txt\nM");
  EXPECT_EQ(text.substr(text.size() - 6), "`\nend\n");
  TempDir decoded;
  WriteFile(decoded.path() / "all.uue", text);
  ASSERT_EQ(
      std::system(("cd " + ShellQuote(decoded.path().string()) + " && uudecode all.uue 2>/dev/null")
                      .c_str()),
      0);
  EXPECT_TRUE(ReadFile(decoded.path() / "faq.txt") == faq);
}

// A key with a section list: the whole file is encoded as always and only
// the listed sections go out, each byte for byte as the whole file's, under
// the key alone; a list that is none leaves the key unknown, and a key of
// the catalogue that looks like a list is served as a key.
TEST(SectionsRunTest, RequestsForSomeSections) {
  RobotTree robot;
  robot.WritePluginFile("files.lst", "faq faq.txt\r\na whole.txt\r\na#1 a.txt\r\n");
  robot.WritePluginFile("quorbel.cfg", "LOG YES\r\n");
  robot.WritePluginFile("header.tpl", "Dear @@@FNAME,\r\n");
  const std::string faq = RandomBytes(1200, 17);  // 27 data lines: 3 sections of 10
  struct Served {
    RobotTree::Result result;
    std::vector<std::string> subjects;
    std::vector<std::vector<std::string>> sections;
  };
  auto serve = [&](const std::string& key) {
    for (const std::string& name : robot.HoldFiles())
      std::filesystem::remove(robot.hold_dir() / name);
    WriteFile(robot.queue_file(), "");
    WriteFile(Source(robot), faq);
    WriteFile(robot.archives_dir() / "a.txt", "a");
    WriteFile(robot.archives_dir() / "whole.txt", "whole");
    Served served;
    served.result = robot.Run(TypicalArguments(key, "N", "10"));
    for (const StoredMessage& message : QueuedMessages(served.result)) {
      served.subjects.push_back(message.subject);
      served.sections.push_back(SectionLines(message));
    }
    return served;
  };
  auto last_log_line = [&] {
    std::string text = ReadFile(Log(robot));
    std::size_t start = text.rfind('\n', text.size() - 2);
    return text.substr(start == std::string::npos ? 0 : start + 1);
  };

  Served whole = serve("faq");
  ASSERT_EQ(whole.result.exit_code, 254);
  ASSERT_EQ(whole.subjects, (std::vector<std::string>{"faq [1/3]", "faq [2/3]", "faq [3/3]"}));
  ASSERT_EQ(whole.sections[0][1], "section 1 of 3 of file faq.txt");

  static const struct {
    const char* key;
    std::vector<int> sections;
    const char* subject_key;
    const char* shown;  // the second console line
  } kServed[] = {
      {"faq#2", {2}, "faq", "FAQ#2"},
      {"Faq#1,3", {1, 3}, "Faq", "FAQ#1,3"},
      {"faq#2-9", {2, 3}, "faq", "FAQ#2-9"},
      {"faq#3,2-2,3", {2, 3}, "faq", "FAQ#3,2-2,3"},
  };
  for (const auto& c : kServed) {
    SCOPED_TRACE(c.key);
    Served served = serve(c.key);
    EXPECT_EQ(served.result.exit_code, 254);
    EXPECT_EQ(served.result.console, "FAQ\n" + std::string(c.shown) + "\n");
    std::vector<std::string> subjects;
    std::vector<std::vector<std::string>> sections;
    for (int k : c.sections) {
      subjects.push_back(std::string(c.subject_key) + " [" + std::to_string(k) + "/3]");
      sections.push_back(whole.sections[k - 1]);
    }
    EXPECT_EQ(served.subjects, subjects);
    EXPECT_EQ(served.sections, sections);
    EXPECT_TRUE(served.result.errors.empty()) << served.result.errors;
    std::string log = last_log_line();
    EXPECT_TRUE(log.ends_with(" John Smith 2:100/1 faq.txt " + std::string(c.key) + "\r\n")) << log;
    EXPECT_FALSE(std::filesystem::exists(SectionFile(robot)));
    EXPECT_FALSE(std::filesystem::exists(Source(robot)));
  }

  // No listed section exists: nothing to send, a failure, no log line.
  std::string log_before = ReadFile(Log(robot));
  Served none = serve("faq#9");
  EXPECT_EQ(none.result.exit_code, 0);
  EXPECT_EQ(none.result.console, "FAQ\nFAQ#9\n");
  EXPECT_TRUE(none.result.hold_files.empty());
  EXPECT_EQ(ReadFile(robot.queue_file()), "");
  EXPECT_EQ(ReadFile(Log(robot)), log_before);
  EXPECT_FALSE(std::filesystem::exists(SectionFile(robot)));
  EXPECT_FALSE(std::filesystem::exists(Source(robot)));

  for (std::string key : {"faq#", "faq#x", "faq#0", "faq#3-2", "faq#4294967296", "faq#2,"}) {
    SCOPED_TRACE(key);
    Served unknown = serve(key);
    EXPECT_EQ(unknown.result.exit_code, 255);
    std::transform(key.begin(), key.end(), key.begin(), [](char c) { return c == 'x' ? 'X' : c; });
    EXPECT_EQ(unknown.result.console, "A#1\nFAQ" + key.substr(3) + "\n");
    EXPECT_TRUE(unknown.result.hold_files.empty());
    EXPECT_EQ(ReadFile(Log(robot)), log_before);
  }

  // A key of the catalogue is a key, whatever it looks like.
  Served key = serve("a#1");
  EXPECT_EQ(key.result.exit_code, 254);
  EXPECT_EQ(key.result.console, "A#1\nA#1\n");
  ASSERT_EQ(key.subjects, std::vector<std::string>{"a#1 [1/1]"});
  EXPECT_EQ(key.sections[0][1], "section 1 of 1 of file a.txt");
  EXPECT_TRUE(last_log_line().ends_with(" John Smith 2:100/1 a.txt\r\n")) << last_log_line();
}

}  // namespace
}  // namespace quorbel::testing
