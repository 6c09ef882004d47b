/*
 * Tests the archiver command, the program search and the file name check with POSIX paths and
 * shell quoting. Most cases use temporary directories whose names differ in case from the request,
 * since the results must carry the spelling found on disk. ExtractEntry is tested last with a
 * process runner that records the command and directory, which shows how the separately tested
 * pieces are put together.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "fido/robot_tree.h"
#include "run/extraction.h"
#include "run/extraction_test_support.h"
#include "tests/support/fakes.h"
#include "tests/support/forwarding_file_system.h"

namespace quorbel::run {
namespace {

TEST(BuildArchiverCommandTest, Placeholders) {
  auto& fs = platform::HostFileSystem();
  // Nothing exists below this path, so the expected texts also show that a path that cannot be
  // found on disk keeps the spelling it was given.
  const char* plugin = "/nonexistent/ROBOT/PLUGINS/LIB/";
  static const struct {
    const char* command_template;
    const char* file;
    const char* tail;
  } kCases[] = {
      {"-x % #", "readme.txt", "-x /nonexistent/ROBOT/PLUGINS/LIB/ARCHIVES/DOCS.ZIP readme.txt"},
      {"plain text", "readme.txt", "plain text"},
      {"%%", "r",
       "/nonexistent/ROBOT/PLUGINS/LIB/ARCHIVES/DOCS.ZIP"
       "/nonexistent/ROBOT/PLUGINS/LIB/ARCHIVES/DOCS.ZIP"},
      {"", "r", ""},
      {"e # #", "guide\\part1.txt", "e guide/part1.txt guide/part1.txt"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(BuildArchiverCommand(Archiver("UNZ", c.command_template), Entry(c.file, "DOCS.ZIP"),
                                   plugin, fs),
              c.tail)
        << c.command_template;
  }
  // The tail is held whole, however long: cut short, it would run another
  // command, or the archiver on another file.
  std::string archive = std::string(plugin) + "ARCHIVES/DOCS.ZIP";
  // One archive path has 48 characters, so a template of ten characters grows to a tail of 480.
  std::string ten;
  for (int i = 0; i < 10; ++i) ten += archive;
  EXPECT_EQ(BuildArchiverCommand(Archiver("UNZ", "%%%%%%%%%%"), Entry("r", "DOCS.ZIP"), plugin, fs),
            ten);
}

TEST(BuildArchiverCommandTest, QuotedWhereTheShellWouldTakeThemApart) {
  auto& fs = platform::HostFileSystem();
  // Each inserted value is quoted on its own, so a plugin directory with a blank leaves faq.txt
  // bare. Within single quotes the shell expands nothing, and a quote in the name is written by
  // closing the quotes, adding an escaped quote and opening them again: it's becomes 'it'\''s.
  static const struct {
    const char* plugin;
    const char* file;
    const char* tail;
  } kCases[] = {
      {"/srv/robot/PLUGINS/LIB/", "guide\\part1.txt",
       "-o /srv/robot/PLUGINS/LIB/ARCHIVES/DOCS.ZIP guide/part1.txt"},
      {"/srv/my robot/PLUGINS/LIB/", "faq.txt",
       "-o '/srv/my robot/PLUGINS/LIB/ARCHIVES/DOCS.ZIP' faq.txt"},
      {"/srv/r$(touch${IFS}x)/PLUGINS/LIB/", "faq.txt",
       "-o '/srv/r$(touch${IFS}x)/PLUGINS/LIB/ARCHIVES/DOCS.ZIP' faq.txt"},
      {"/srv/robot/PLUGINS/LIB/", "it's;$x.txt",
       "-o /srv/robot/PLUGINS/LIB/ARCHIVES/DOCS.ZIP 'it'\\''s;$x.txt'"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(
        BuildArchiverCommand(Archiver("UNZIP", "-o % #"), Entry(c.file, "DOCS.ZIP"), c.plugin, fs),
        c.tail)
        << c.plugin << " " << c.file;
  }
}

TEST(LeavesArchivesTest, NamesThatLeadOut) {
  // The names mix both separators because the catalogue may use either. a/../b.txt returns to the
  // start without going above it, so ".." alone does not make a name leave.
  static const struct {
    const char* name;
    bool leaves;
  } kCases[] = {
      {"faq.txt", false},
      {"guide\\part1.txt", false},
      {"a/../b.txt", false},
      {"./a//b.txt", false},
      {"a/b/../../c", false},
      {"../files.lst", true},
      {"..\\..\\victim.txt", true},
      {"a/../../b", true},
      {"/etc/passwd", true},
      {"..", true},
      {"", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(LeavesArchives(c.name), c.leaves) << c.name;
}

TEST(BuildArchiverCommandTest, ArchiveSpeltAsOnDisk) {
  testing::TempDir dir;
  testing::WriteFile(dir.path() / "Plugins" / "LIB" / fido::kArchivesFolder / "DOCS.ZIP", "z");
  // Both the plug-in directory and the archive are asked for in another case than on disk, so each
  // part of the path has to be matched, not just the last.
  std::string tail = BuildArchiverCommand(Archiver("UNZIP", "%"), Entry("r", "docs.zip"),
                                          dir.dir() + "PLUGINS/LIB/", platform::HostFileSystem());
  EXPECT_EQ(tail, dir.dir() + "Plugins/LIB/ARCHIVES/DOCS.ZIP");
}

TEST(FindArchiverProgramTest, SearchOrder) {
  testing::TempDir dir;
  auto& fs = platform::HostFileSystem();
  std::string archives = dir.dir() + "ARCHIVES/";
  testing::WriteFile(dir.path() / "bin1" / "unzip", "#!/bin/sh\n");
  testing::WriteFile(dir.path() / "bin2" / "UNZIP", "#!/bin/sh\n");
  std::filesystem::create_directories(dir.path() / "bin0" / "unzip");  // a directory: no hit
  std::filesystem::create_directories(dir.path() / fido::kArchivesFolder);
  // The list holds a directory entry that ends with a separator, which must not be doubled, and an
  // empty entry between two colons, which is passed over.
  std::string path = dir.dir() + "bin0:" + dir.dir() + "bin1/::" + dir.dir() + "bin2";
  // bin1 wins although bin2 holds the exact spelling: both spellings are tried in one directory
  // before the next is looked at.
  EXPECT_EQ(FindArchiverProgram("UNZIP", archives, path, fs).command, dir.dir() + "bin1/unzip");
  EXPECT_EQ(FindArchiverProgram("UNZIP", archives, dir.dir() + "bin2", fs).command,
            dir.dir() + "bin2/UNZIP");
  EXPECT_EQ(FindArchiverProgram("NOPE", archives, path, fs).command, "");
  EXPECT_EQ(FindArchiverProgram("", archives, path, fs).command, "");
  testing::WriteFile(dir.path() / fido::kArchivesFolder / "unz.exe", "#!/bin/sh\n");
  // With the program now in the archives directory, the command is relative to it while the path
  // stays full.
  ArchiverProgram in_archives = FindArchiverProgram("UNZ.EXE", archives, path, fs);
  EXPECT_EQ(in_archives.command, "./unz.exe");
  EXPECT_EQ(in_archives.path, archives + "unz.exe");
  EXPECT_TRUE(in_archives.in_archives);
  EXPECT_FALSE(FindArchiverProgram("UNZIP", archives, path, fs).in_archives);
  // An absolute name needs no search list. Only the last part is tried in lower case, so BIN1 does
  // not match as spelt and the hit comes from the second pass, which ignores case.
  EXPECT_EQ(FindArchiverProgram(dir.dir() + "BIN1/UNZIP", archives, "", fs).command,
            dir.dir() + "bin1/unzip");
}

// Counts the look-ups that may read a directory.
class ScanCountingFileSystem : public testing::ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  // FindArchiverProgram calls IsFile only in its second pass, and IsFileAsSpelt is not counted, so
  // a count of zero means that the first pass found the program.
  bool IsFile(std::string_view path) override {
    ++scans;
    return ForwardingFileSystem::IsFile(path);
  }
  int scans = 0;
};

TEST(FindArchiverProgramTest, NamedOrLowerCaseSpellingFoundWithoutReadingDirectories) {
  testing::TempDir dir;
  std::string archives = dir.dir() + "ARCHIVES/";
  std::filesystem::create_directories(dir.path() / fido::kArchivesFolder);
  testing::WriteFile(dir.path() / "bin1" / "Arj", "#!/bin/sh\n");
  testing::WriteFile(dir.path() / "bin2" / "unzip", "#!/bin/sh\n");
  testing::WriteFile(dir.path() / "bin2" / "arj", "#!/bin/sh\n");
  testing::WriteFile(dir.path() / "bin2" / "Lha", "#!/bin/sh\n");
  // bin0 is never created, so the search also has to pass over a listed directory that does not
  // exist.
  std::string path = dir.dir() + "bin0:" + dir.dir() + "bin1:" + dir.dir() + "bin2";
  static const struct {
    const char* program;
    const char* found;  // below the temporary folder; "" for none
    bool scans;         // a directory had to be read
  } cases[] = {
      {"unzip", "bin2/unzip", false},
      {"UNZIP", "bin2/unzip", false},
      // The spelling as named, or the lower-case one, comes before a name
      // that differs otherwise in an earlier directory.
      {"ARJ", "bin2/arj", false},
      {"Arj", "bin1/Arj", false},
      {"LHA", "bin2/Lha", true},
      {"NOPE", "", true},
  };
  for (const auto& c : cases) {
    // A new counter for each case keeps the scans of an earlier program out of the result.
    ScanCountingFileSystem fs(platform::HostFileSystem());
    ArchiverProgram found = FindArchiverProgram(c.program, archives, path, fs);
    EXPECT_EQ(found.command, *c.found ? dir.dir() + c.found : "") << c.program;
    // Only whether a scan took place matters, not how many: LHA and NOPE fail the first pass in
    // all four directories before the scans begin.
    EXPECT_EQ(fs.scans != 0, c.scans) << c.program;
  }
}

TEST(ExtractEntryTest, GivesTheInterpreterProgramAndTail) {
  testing::TempDir dir;
  testing::WriteFile(dir.path() / "util" / "unz.exe", "");
  // The archives directory exists but holds no program, so the search has to go on to the util
  // directory of the recorded PATH.
  std::filesystem::create_directories(dir.path() / fido::kPluginsFolder / "LIB" /
                                      fido::kArchivesFolder);
  testing::FixedClock clock;
  testing::RecordingConsole console;
  testing::RecordingProcesses processes;
  processes.path = dir.dir() + "util";
  // The clock and console only complete the Host; ExtractEntry uses its file system and processes.
  platform::Host host{platform::HostFileSystem(), clock, console, processes};
  std::string plugin = dir.dir() + "PLUGINS/LIB/";
  ExtractEntry(Archiver("UNZ.EXE", "-x % #"), Entry("readme.txt", "DOCS.ZIP"), plugin, host);
  ASSERT_EQ(processes.commands.size(), 1u);
  EXPECT_EQ(processes.commands[0],
            dir.dir() + "util/unz.exe -x " + plugin + "ARCHIVES/DOCS.ZIP readme.txt");
  // The interpreter starts in the archives directory, so the archiver unpacks there when its
  // template names no other place.
  EXPECT_EQ(processes.directories[0], plugin + "ARCHIVES/");

  // An empty template: the program and one blank; nothing found: a blank.
  ExtractEntry(Archiver("UNZ.EXE", ""), Entry("r", "A.ZIP"), plugin, host);
  EXPECT_EQ(processes.commands[1], dir.dir() + "util/unz.exe ");
  ExtractEntry(ArchiverEntry(), Entry("r", "A.ZIP"), plugin, host);
  EXPECT_EQ(processes.commands[2], " ");
}

}  // namespace
}  // namespace quorbel::run
