// The built quorbel-check on real plug-in folders: the sample tree as it is
// shipped, and --extract through the real unzip, which must leave the
// robot tree exactly as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include "fido/robot_tree.h"
#include "tests/support/fakes.h"
#include "tests/support/robot.h"
#include "version.h"

namespace quorbel::testing {
namespace {

namespace fs = std::filesystem;

struct CheckResult {
  int exit_code = -1;
  std::string report;
};

// Runs quorbel-check with the arguments (as shell words), in `cwd` when
// one is given. With `unprivileged_in`, the check runs as an ordinary user,
// so that file modes bind: when the tests run as root that folder is handed
// to uid 65534, modes kept, and the check starts as that user.
CheckResult RunCheck(const std::string& arguments, const fs::path& temp_dir,
                     const fs::path& cwd = {}, const fs::path& unprivileged_in = {}) {
  TempDir work;
  std::string check = ShellQuote(QUORBEL_CHECK_BINARY) + " " + arguments;
  if (!unprivileged_in.empty()) {
    check = "if [ \"$(id -u)\" = 0 ]; then chown -R 65534:65534 " +
            ShellQuote(unprivileged_in.string()) +
            " && setpriv --reuid=65534 --regid=65534 --clear-groups " + check + "; else " + check +
            "; fi";
  }
  std::string command = (cwd.empty() ? "" : "cd " + ShellQuote(cwd.string()) + " && ") +
                        "TMPDIR=" + ShellQuote(temp_dir.string()) + " && export TMPDIR && { " +
                        check + "; } >" + ShellQuote((work.path() / "out").string()) +
                        " 2>&1; echo $? >" + ShellQuote((work.path() / "rc").string());
  if (std::system(command.c_str()) == -1) throw std::runtime_error("cannot start a shell");
  return {std::atoi(ReadFile(work.path() / "rc").c_str()), ReadFile(work.path() / "out")};
}

// Every file and folder below `root` with its content, for a before and
// after comparison.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string name = fs::relative(entry.path(), root).string();
    tree[name] = entry.is_regular_file() ? ReadFile(entry.path()) : std::string("<folder>");
  }
  return tree;
}

std::string Unzipped(const fs::path& archive, const std::string& member) {
  TempDir work;
  std::string command = "unzip -p " + ShellQuote(archive.string()) + " " + ShellQuote(member) +
                        " >" + ShellQuote((work.path() / "out").string());
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return ReadFile(work.path() / "out");
}

TEST(CheckRunTest, SampleTreeAsShippedIsClean) {
  const fs::path sample = fs::path(QUORBEL_SOURCE_DIR) / "examples" / "robot";
  TempDir copy;
  fs::copy(sample, copy.path() / "robot", fs::copy_options::recursive);
  const fs::path plugin = copy.path() / "robot" / fido::kPluginsFolder / "LIB";
  TempDir temp;

  CheckResult result = RunCheck(ShellQuote(plugin.string()), temp.path());
  EXPECT_EQ(result.exit_code, 0) << result.report;
  EXPECT_NE(result.report.find("No warnings"), std::string::npos) << result.report;

  // The shipped archive holds the sample documents as they are.
  for (const char* name : {"faq.txt", "rules.txt"}) {
    EXPECT_EQ(Unzipped(plugin / fido::kArchivesFolder / "DOCS.ZIP", name),
              ReadFile(plugin / "docs" / name))
        << name;
  }
}

// What the system says of a plug-in file or folder that an ordinary user
// cannot read.
TEST(CheckRunTest, TheSystemsReasonIsGiven) {
  TempDir tree;
  const fs::path plugin = tree.path() / "PLUGINS" / "LIB";
  fs::create_directories(plugin);
  WriteFile(plugin / "files.lst", "faq faq.txt\r\n");
  WriteFile(plugin / "header.tpl", "Hello @@@FNAME\r\n");
  fs::permissions(plugin / "files.lst", fs::perms::none);
  fs::permissions(plugin / "header.tpl", fs::perms::none);
  TempDir temp;
  CheckResult result = RunCheck(ShellQuote(plugin.string()), temp.path(), {}, tree.path());
  EXPECT_EQ(result.exit_code, 1) << result.report;
  for (const char* line :
       {"\n  files.lst cannot be opened: Permission denied\n",
        "\n  ! files.lst: is there but cannot be opened (Permission denied): every run ends",
        "\n  header.tpl cannot be opened: Permission denied\n",
        "\n  ! header.tpl: is there but cannot be opened (Permission denied): a run passes"}) {
    EXPECT_NE(result.report.find(line), std::string::npos) << line << "\n" << result.report;
  }

  fs::permissions(plugin, fs::perms::none);
  result = RunCheck(ShellQuote(plugin.string()), temp.path(), {}, tree.path());
  EXPECT_EQ(result.exit_code, 2) << result.report;
  EXPECT_EQ(result.report, "quorbel-check: cannot read the plug-in folder " + plugin.string() +
                               "/: Permission denied\n");
}

TEST(CheckRunTest, HelpAndVersionOnStandardOutput) {
  TempDir temp;
  CheckResult result = RunCheck("--version", temp.path());
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.report, std::string("quorbel-check ") + kVersion + "\n");
  result = RunCheck("--help", temp.path());
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_TRUE(
      result.report.starts_with("usage: quorbel-check [--extract] [--key KEY] PLUGIN_DIR\n"))
      << result.report;
  EXPECT_NE(result.report.find("Exit status:"), std::string::npos) << result.report;
}

class CheckExtractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TempDir source;
    WriteFile(source.path() / "faq.txt", std::string(20000, 'f'));
    WriteFile(source.path() / "rules.txt", "Be kind.\r\n");
    std::string command = "cd " + ShellQuote(source.path().string()) + " && zip -q -X " +
                          ShellQuote((robot_.archives_dir() / "DOCS.ZIP").string()) +
                          " faq.txt rules.txt";
    ASSERT_EQ(std::system(command.c_str()), 0);
    robot_.WritePluginFile("archives.ext", "zip unzip -C -o -qq % #\r\n");
    robot_.WritePluginFile("files.lst",
                           "[ARCHIVE=DOCS.ZIP]\r\nfaq faq.txt FAQ\r\nrules rules.txt Rules\r\n"
                           "ghost ghost.txt Not in the archive\r\n");
  }

  RobotTree robot_;
  TempDir temp_;
};

TEST_F(CheckExtractTest, ExtractsIntoATemporaryFolderAndTouchesNothing) {
  const auto before = Snapshot(robot_.root());

  CheckResult all = RunCheck("--extract " + ShellQuote(robot_.plugin_dir().string()), temp_.path());
  EXPECT_NE(all.report.find("extract:  faq.txt appeared, 20000 bytes"), std::string::npos)
      << all.report;
  EXPECT_NE(all.report.find("extract:  rules.txt appeared, 10 bytes"), std::string::npos)
      << all.report;
  EXPECT_NE(all.report.find("extract:  ghost.txt did NOT appear"), std::string::npos) << all.report;
  EXPECT_NE(all.report.find("the archiver did not extract ghost.txt"), std::string::npos)
      << all.report;
  // unzip ends with 11 for a member the archive does not hold, which a run
  // takes for a failed extraction; the others end with 0.
  EXPECT_NE(all.report.find("files.lst line 4: the archiver ended with status 11: a run takes"),
            std::string::npos)
      << all.report;
  EXPECT_EQ(all.report.find("the archiver ended with status 0"), std::string::npos) << all.report;
  EXPECT_NE(all.report.find("status:   the command ended with status 0"), std::string::npos)
      << all.report;
  EXPECT_EQ(all.exit_code, 1) << all.report;

  CheckResult one =
      RunCheck("--extract --key RULES " + ShellQuote(robot_.plugin_dir().string()), temp_.path());
  EXPECT_NE(one.report.find("extract:  rules.txt appeared"), std::string::npos) << one.report;
  EXPECT_EQ(one.report.find("extract:  faq.txt"), std::string::npos) << one.report;
  EXPECT_EQ(one.report.find("extract:  ghost.txt"), std::string::npos) << one.report;

  // Nothing in the robot tree changed, and the temporary folders are gone.
  EXPECT_EQ(Snapshot(robot_.root()), before);
  EXPECT_TRUE(fs::is_empty(temp_.path()));
}

// An archive made on DOS holds its members in upper case, and unzip -C
// writes README.TXT for the catalogue's readme.txt: a run finds and sends
// it, so the check finds it too and says how it is spelt.
TEST(CheckRunTest, ExtractFindsTheFileAsARunDoes) {
  RobotTree robot;
  TempDir source, temp;
  WriteFile(source.path() / "README.TXT", "Read me.\r\n");
  std::string command = "cd " + ShellQuote(source.path().string()) + " && zip -q -X " +
                        ShellQuote((robot.archives_dir() / "DOCS.ZIP").string()) + " README.TXT";
  ASSERT_EQ(std::system(command.c_str()), 0);
  robot.WritePluginFile("archives.ext", "zip unzip -C -o -qq % #\r\n");
  robot.WritePluginFile("files.lst", "[ARCHIVE=DOCS.ZIP]\r\nreadme readme.txt Read me\r\n");
  CheckResult result =
      RunCheck("--extract " + ShellQuote(robot.plugin_dir().string()), temp.path());
  EXPECT_NE(result.report.find("extract:  readme.txt appeared as README.TXT, 10 bytes"),
            std::string::npos)
      << result.report;
  EXPECT_EQ(result.report.find("did NOT appear"), std::string::npos) << result.report;
  EXPECT_EQ(result.exit_code, 0) << result.report;
}

// The folder named as an operator names it from wherever they stand, and
// ARCHIVES spelt as an operator may spell it: each report is the one of the
// absolute path, and says what a real run then does.
TEST_F(CheckExtractTest, EveryWayOfNamingTheFolderGivesTheRunsAnswers) {
  const fs::path robot = robot_.root();
  const fs::path plugin = robot_.plugin_dir();
  static const struct {
    const char* cwd;  // below the robot directory
    const char* folder;
  } kWays[] = {
      {"", "PLUGINS/LIB"},  {"", "./PLUGINS/LIB/"},         {"PLUGINS", "LIB"},
      {"PLUGINS/LIB", "."}, {"PLUGINS/LIB/ARCHIVES", ".."}, {"HOLD", "../PLUGINS/LIB"},
  };
  for (const char* archives : {"ARCHIVES", "Archives"}) {
    if (std::string(archives) != "ARCHIVES") fs::rename(plugin / "ARCHIVES", plugin / archives);
    for (const char* extract : {"", "--extract "}) {
      CheckResult absolute = RunCheck(extract + ShellQuote(plugin.string()), temp_.path());
      SCOPED_TRACE(std::string(archives) + ", " + extract + "\n" + absolute.report);
      // Only with --extract is ghost.txt found missing from the archive.
      EXPECT_EQ(absolute.exit_code, *extract != '\0' ? 1 : 0);
      EXPECT_NE(absolute.report.find("Robot directory: " + robot.string() + "/"),
                std::string::npos);
      EXPECT_NE(
          absolute.report.find("archive: present as " + (plugin / archives / "DOCS.ZIP").string()),
          std::string::npos);
      EXPECT_EQ(absolute.report.find("MISSING"), std::string::npos);
      if (*extract != '\0') {
        EXPECT_NE(absolute.report.find("extract:  faq.txt appeared, 20000 bytes"),
                  std::string::npos);
      }
      for (const auto& way : kWays) {
        fs::path cwd = robot / (std::string(way.cwd) == "PLUGINS/LIB/ARCHIVES"
                                    ? "PLUGINS/LIB/" + std::string(archives)
                                    : std::string(way.cwd));
        CheckResult relative = RunCheck(extract + ShellQuote(way.folder), temp_.path(), cwd);
        EXPECT_EQ(relative.exit_code, absolute.exit_code) << way.cwd << ": " << way.folder;
        EXPECT_EQ(relative.report, absolute.report) << way.cwd << ": " << way.folder;
      }
    }
    // And the run, started as the robot starts it, serves the entry the
    // report calls present.
    WriteFile(robot_.queue_file(), "");
    RobotTree::Result run = robot_.Run(TypicalArguments("faq"));
    EXPECT_EQ(run.exit_code, 254) << archives << run.console << run.errors;
    EXPECT_EQ(run.queue_lines.size(), 2u) << archives;
  }
}

}  // namespace
}  // namespace quorbel::testing
