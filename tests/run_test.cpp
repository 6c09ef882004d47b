// Whole runs of the program in a robot tree: arguments, catalogue, and the
// extraction through the real command interpreter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fido/robot_tree.h"
#include "tests/support/fakes.h"
#include "tests/support/robot.h"
#include "version.h"

namespace quorbel::testing {
namespace {

// Runs the built program as the robot would and checks what it leaves behind. Each test builds a
// fresh RobotTree, writes the plug-in files it needs, starts the program through Run, and compares
// the exit code, console text, hold files, queue lines or log. The extraction tests put a stub
// archiver first in PATH; it records its directory and arguments in files under the robot's root,
// which the test reads after the run. Code 255 stands for a refused argument count or an unknown
// key.
TEST(RunTest, WrongArgumentCountsTouchNothing) {
  RobotTree robot;
  robot.WritePluginFile("files.lst", "faq faq.txt\r\n");
  // Logging is switched on so that a missing quorbel.log below means the run stopped early, not
  // that logging was off.
  robot.WritePluginFile("quorbel.cfg", "LOG YES\r\n");
  // Nine is the count the program accepts, so 8 and 10 test both sides of it.
  for (std::size_t count : {0u, 1u, 8u, 10u, 50u}) {
    std::vector<std::string> arguments = TypicalArguments();
    // Shorter counts drop arguments from the end; longer ones are padded with "x".
    arguments.resize(count, "x");
    RobotTree::Result result = robot.Run(arguments);
    EXPECT_EQ(result.exit_code, 255) << count << " arguments";
    EXPECT_EQ(result.console, "") << count << " arguments";
    EXPECT_TRUE(result.hold_files.empty());
    EXPECT_FALSE(std::filesystem::exists(robot.plugin_dir() / fido::kSectionFileName));
    EXPECT_FALSE(std::filesystem::exists(robot.plugin_dir() / "quorbel.log"));
  }
}

// The operator's --help and --version are the only single arguments the
// program answers; the robot never sends one, and every other is refused
// as a wrong count.
TEST(RunTest, HelpAndVersionAloneAndNoOtherSingleArgument) {
  RobotTree robot;
  robot.WritePluginFile("files.lst", "faq faq.txt\r\n");
  RobotTree::Result result = robot.Run({"--version"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.console, std::string("quorbel ") + kVersion + "\n");
  EXPECT_EQ(result.errors, "");
  result = robot.Run({"--help"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.errors, "");
  // The nine arguments in the robot's order, one a line, and the codes.
  std::size_t at = 0;
  for (const char* line : {"\n  1 PLUGIN ", "\n  2 KEY ", "\n  3 LINES ", "\n  4 ROBOT_NAME ",
                           "\n  5 ROBOT_ADDR ", "\n  6 REQ_NAME ", "\n  7 REQ_ADDR ", "\n  8 KIND ",
                           "\n  9 TAG ", "\n  254 ", "\n  255 ", "\n    0 "}) {
    // Each search starts at the previous match, so a line that is present but out of order counts
    // as missing. After a miss the position stays put, and the remaining lines are still checked.
    std::size_t found = result.console.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << " in order in\n" << result.console;
    if (found != std::string::npos) at = found;
  }
  // Near misses: other case, an attached value, short forms, the bare word. Options are matched
  // exactly.
  for (const char* argument :
       {"--VERSION", "--version=1", "-v", "-V", "version", "--HELP", "-h", "--", "LIB"}) {
    result = robot.Run({argument});
    EXPECT_EQ(result.exit_code, 255) << argument;
    EXPECT_EQ(result.console, "") << argument;
    EXPECT_EQ(result.errors, "") << argument;
  }
  // An option counts only when it stands alone; beside a second argument, even a copy of itself,
  // it falls under the wrong count.
  for (std::vector<std::string> arguments : std::vector<std::vector<std::string>>{
           {"--version", "--version"}, {"--help", "LIB"}, {"LIB", "--help"}}) {
    result = robot.Run(arguments);
    EXPECT_EQ(result.exit_code, 255);
    EXPECT_EQ(result.console, "");
  }
  EXPECT_TRUE(result.hold_files.empty());
  EXPECT_FALSE(std::filesystem::exists(robot.plugin_dir() / "quorbel.log"));

  // A text that could not be written is no success.
  TempDir work;
  for (const char* option : {"--version", "--help"}) {
    // Writes to /dev/full fail with "no space left". The shell saves the program's status in rc,
    // because the status of the whole command would be that of echo.
    std::string command = ShellQuote(robot.program().string()) + " " + option +
                          " >/dev/full; echo $? >" + ShellQuote((work.path() / "rc").string());
    ASSERT_NE(std::system(command.c_str()), -1);
    EXPECT_EQ(ReadFile(work.path() / "rc"), "1\n") << option;
  }
}

TEST(RunTest, MissingCatalogue) {
  RobotTree robot;
  RobotTree::Result result = robot.Run(TypicalArguments());
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.console, "Error! 1\n");
}

TEST(RunTest, UnknownKeyShowsBothLines) {
  RobotTree robot;
  robot.WritePluginFile("files.lst", "[ARCHIVE=DOCS.ZIP]\r\nreadme readme.txt\r\nguide g.txt\r\n");
  RobotTree::Result result = robot.Run(TypicalArguments("index"));
  EXPECT_EQ(result.exit_code, 255);
  // The first line is the catalogue key at which the search ended, here the last entry because
  // nothing matched; the second is the requested key. Both are shown in upper case.
  EXPECT_EQ(result.console, "GUIDE\nINDEX\n");
  EXPECT_TRUE(result.hold_files.empty());
  EXPECT_TRUE(result.queue_lines.empty());
}

// An archiver that notes where and how it was run, then runs unzip.
void InstallRecordingUnzip(RobotTree& robot, const std::filesystem::path& bin) {
  // The listing is taken before extraction, so it shows the directory as the archiver found it.
  // The real unzip is called by its full path, since a PATH lookup would find this script again.
  WriteFile(bin / "unzip",
            "#!/bin/sh\n"
            "pwd > " +
                ShellQuote((robot.root() / "archiver.cwd").string()) +
                "\n"
                "printf '%s\\n' \"$@\" > " +
                ShellQuote((robot.root() / "archiver.args").string()) +
                "\n"
                "ls > " +
                ShellQuote((robot.root() / "archiver.ls").string()) +
                "\n"
                "exec /usr/bin/unzip \"$@\"\n");
  std::filesystem::permissions(bin / "unzip", std::filesystem::perms::owner_all);
}

TEST(RunTest, KnownKeyRunsTheArchiverInTheArchivesDirectory) {
  RobotTree robot;
  TempDir work;
  WriteFile(work.path() / "faq.txt", std::string(20000, 'f'));
  // Zipping inside the work directory stores the plain name faq.txt. Only the archive is moved, so
  // ARCHIVES holds no unpacked copy beforehand.
  ASSERT_EQ(std::system(("cd " + ShellQuote(work.path().string()) +
                         " && zip -q DOCS.ZIP faq.txt && mv DOCS.ZIP " +
                         ShellQuote(robot.archives_dir().string()))
                            .c_str()),
            0);
  InstallRecordingUnzip(robot, work.path() / "bin");
  robot.WritePluginFile("files.lst", "[ARCHIVE=DOCS.ZIP]\r\nfaq faq.txt FAQ\r\n");
  // In the command, % becomes the archive's full path and # the wanted file, giving the four
  // recorded arguments below.
  robot.WritePluginFile("archives.ext", "; ours\r\nzip unzip -o -qq % #\r\n");
  RobotTree::Options options;
  options.path_env = (work.path() / "bin").string() + ":/usr/bin:/bin";
  // Starting outside ARCHIVES makes the recorded directory prove that the program changed it for
  // the archiver.
  options.cwd = robot.plugin_dir().string();
  RobotTree::Result result = robot.Run(TypicalArguments(), options);
  EXPECT_EQ(result.console.substr(0, 8), "FAQ\nFAQ\n");
  EXPECT_EQ(ReadFile(robot.root() / "archiver.cwd"), robot.archives_dir().string() + "\n");
  EXPECT_EQ(ReadFile(robot.root() / "archiver.args"),
            "-o\n-qq\n" + (robot.archives_dir() / "DOCS.ZIP").string() + "\nfaq.txt\n");
  // The plug-in's own current directory is what it was: the archiver ran in a
  // child that changed directory, which the run's later relative paths show.
  EXPECT_EQ(ReadFile(robot.root() / "archiver.ls"), "DOCS.ZIP\n");
  EXPECT_TRUE(result.errors.empty()) << result.errors;
}

TEST(RunTest, UpperCaseNamesOnDiskAreFound) {
  RobotTree robot;
  TempDir work;
  InstallRecordingUnzip(robot, work.path() / "bin");
  WriteFile(robot.plugin_dir() / "FILES.LST", "[ARCHIVE=docs.zip]\r\nfaq faq.txt\r\n");
  WriteFile(robot.plugin_dir() / "ARCHIVES.EXT", "zip UNZIP -o %\r\n");
  // The contents don't matter: the test checks which names were found and passed on, not the
  // extraction.
  WriteFile(robot.archives_dir() / "DOCS.ZIP", "not really a zip");
  RobotTree::Options options;
  options.path_env = (work.path() / "bin").string() + ":/usr/bin:/bin";
  RobotTree::Result result = robot.Run(TypicalArguments(), options);
  EXPECT_EQ(result.console.substr(0, 8), "FAQ\nFAQ\n");
  // The catalogue says docs.zip, but the archiver gets the name as it is on disk.
  EXPECT_EQ(ReadFile(robot.root() / "archiver.args"),
            "-o\n" + (robot.archives_dir() / "DOCS.ZIP").string() + "\n");
}

TEST(RunTest, MissingArchiverIsNoFailureOfTheRun) {
  RobotTree robot;
  robot.WritePluginFile("files.lst", "[ARCHIVE=DOCS.ZIP]\r\nfaq faq.txt\r\n");
  robot.WritePluginFile("archives.ext", "zip NO-SUCH-ARCHIVER -x %\r\n");
  RobotTree::Options options;
  options.path_env = "/usr/bin:/bin";
  RobotTree::Result result = robot.Run(TypicalArguments(), options);
  // Without an archiver faq.txt never appears, so the run ends like one whose source cannot be
  // opened: both key lines, code 0, nothing queued.
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.console.substr(0, 8), "FAQ\nFAQ\n");
  EXPECT_TRUE(result.hold_files.empty());
  EXPECT_TRUE(result.queue_lines.empty());
}

TEST(RunTest, ProgramPathThroughALinkAndRelative) {
  RobotTree robot("LIB", RobotTree::Placement::kSymlink);
  RobotTree::Options options;
  // Relative to the robot directory.
  options.program = TreeName({fido::kPluginsFolder, "LIB", "quorbel"});
  RobotTree::Result result = robot.Run(TypicalArguments(), options);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.console, "Error! 1\n");
  // The same command now finds a catalogue, so the earlier error came from its absence and not
  // from a wrongly resolved directory.
  robot.WritePluginFile("files.lst", "other x\r\n");
  result = robot.Run(TypicalArguments(), options);
  EXPECT_EQ(result.console, "OTHER\nFAQ\n");
  EXPECT_EQ(result.exit_code, 255);
}

}  // namespace
}  // namespace quorbel::testing
