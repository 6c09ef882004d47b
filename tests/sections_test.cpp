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

#include "tests/support/crashmail.h"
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
  return robot.plugin_dir() / "tempfile.$$$";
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

}  // namespace
}  // namespace quorbel::testing
