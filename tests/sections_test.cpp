// Whole runs of the program from the extracted file to the exit code: the
// encoding, the clean-up and the run log, with output kinds that select no
// message writer.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace quorbel::testing
