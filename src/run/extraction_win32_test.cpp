/*
 * Checks on Windows how an archiver's command comes about: BuildArchiverCommand fills in the
 * template, FindArchiverProgram looks for the program in the archives directory and along PATH,
 * and ExtractEntry joins the two and runs the result. The tests use the host's file system, with
 * temporary trees for what has to exist on disk. The processes are a recording fake, so no
 * archiver starts.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "fido/robot_tree.h"
#include "platform/path.h"
#include "run/extraction.h"
#include "run/extraction_test_support.h"
#include "tests/support/fakes.h"

namespace quorbel::run {
namespace {

// The temporary directory with backslashes only, as the run builds paths.
std::string Base(const testing::TempDir& dir) {
  // The tests append folder names to this directly, so it has to end with a separator.
  return platform::ToHostPath(dir.dir());
}

// '%' becomes the archive's full path below ARCHIVES and '#' the file name with its slashes turned
// to backslashes, at each occurrence: "%%" gives the path twice with nothing between. The program
// "UNZ" is not part of the tail.
TEST(BuildArchiverCommandWin32Test, Placeholders) {
  auto& fs = platform::HostFileSystem();
  const char* plugin = "C:\\ROBOT\\PLUGINS\\LIB\\";
  static const struct {
    const char* command_template;
    const char* file;
    const char* tail;
  } kCases[] = {
      {"-x % #", "readme.txt", "-x C:\\ROBOT\\PLUGINS\\LIB\\ARCHIVES\\DOCS.ZIP readme.txt"},
      {"plain text", "readme.txt", "plain text"},
      {"%%", "r",
       "C:\\ROBOT\\PLUGINS\\LIB\\ARCHIVES\\DOCS.ZIPC:\\ROBOT\\PLUGINS\\LIB\\ARCHIVES\\DOCS.ZIP"},
      {"", "r", ""},
      {"e # #", "guide\\part1.txt", "e guide\\part1.txt guide\\part1.txt"},
      {"e #", "guide/part1.txt", "e guide\\part1.txt"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(BuildArchiverCommand(Archiver("UNZ", c.command_template), Entry(c.file, "DOCS.ZIP"),
                                   plugin, fs),
              c.tail)
        << c.command_template;
  }
}

TEST(BuildArchiverCommandWin32Test, ArchiveSpeltAsOnDisk) {
  testing::TempDir dir;
  // The disk has "Plugins" and "DOCS.ZIP" where the call says "PLUGINS" and "docs.zip"; the tail
  // has to carry the spelling of the disk.
  testing::WriteFile(dir.path() / "Plugins" / "LIB" / fido::kArchivesFolder / "DOCS.ZIP", "z");
  std::string base = Base(dir);
  std::string tail = BuildArchiverCommand(Archiver("UNZIP", "%"), Entry("r", "docs.zip"),
                                          base + "PLUGINS\\LIB\\", platform::HostFileSystem());
  EXPECT_EQ(tail, base + "Plugins\\LIB\\ARCHIVES\\DOCS.ZIP");
}

TEST(FindArchiverProgramWin32Test, SearchOrder) {
  testing::TempDir dir;
  auto& fs = platform::HostFileSystem();
  std::string base = Base(dir);
  std::string archives = base + "ARCHIVES\\";
  // Empty files are enough, as nothing here runs them. The lower-case name differs from the
  // "UNZIP.EXE" asked for, so the result shows whose spelling is returned.
  testing::WriteFile(dir.path() / "bin1" / "unzip.exe", "");
  testing::WriteFile(dir.path() / "bin2" / "UNARJ.EXE", "");
  std::filesystem::create_directories(dir.path() / "bin0" / "unzip.exe");  // a directory: no hit
  std::filesystem::create_directories(dir.path() / fido::kArchivesFolder);
  // PATH entries part at ';', with or without a trailing backslash, empty
  // ones skipped.
  std::string path = base + "bin0;" + base + "bin1\\;;" + base + "bin2";
  static const struct {
    std::string program;
    std::string found;
  } kCases[] = {
      {"UNZIP.EXE", base + "bin1\\unzip.exe"},
      {"UNARJ.EXE", base + "bin2\\UNARJ.EXE"},
      {"NOPE.EXE", ""},
      {"", ""},
      {base + "BIN1\\UNZIP.EXE", base + "bin1\\unzip.exe"},
      {base + "bin1/unzip.exe", base + "bin1\\unzip.exe"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FindArchiverProgram(c.program, archives, path, fs).command, c.found) << c.program;
  }
  // In the archives directory itself: the bare name, which the interpreter
  // finds in its current directory.
  testing::WriteFile(dir.path() / fido::kArchivesFolder / "UNZ.EXE", "");
  EXPECT_EQ(FindArchiverProgram("UNZ.EXE", archives, path, fs).command, "UNZ.EXE");
  // Asked for in lower case, given back as spelt on disk; the path is full although the command is
  // bare.
  ArchiverProgram in_archives = FindArchiverProgram("unz.exe", archives, path, fs);
  EXPECT_EQ(in_archives.command, "UNZ.EXE");
  EXPECT_EQ(in_archives.path, archives + "UNZ.EXE");
  EXPECT_TRUE(in_archives.in_archives);
}

TEST(ExtractEntryWin32Test, GivesTheInterpreterProgramAndTail) {
  testing::TempDir dir;
  testing::WriteFile(dir.path() / "UTIL" / "UNZ.EXE", "");
  std::filesystem::create_directories(dir.path() / fido::kPluginsFolder / "LIB" /
                                      fido::kArchivesFolder);
  testing::FixedClock clock;
  testing::RecordingConsole console;
  testing::RecordingProcesses processes;
  std::string base = Base(dir);
  // UNZ.EXE lies in UTIL, the second entry, so the search has to get past the first.
  processes.path = "C:\\NOWHERE;" + base + "UTIL";
  platform::Host host{platform::HostFileSystem(), clock, console, processes};
  std::string plugin = base + "PLUGINS\\LIB\\";
  ExtractEntry(Archiver("UNZ.EXE", "-x % #"), Entry("readme.txt", "DOCS.ZIP"), plugin, host);
  ASSERT_EQ(processes.commands.size(), 1u);
  EXPECT_EQ(processes.commands[0],
            base + "UTIL\\UNZ.EXE -x " + plugin + "ARCHIVES\\DOCS.ZIP readme.txt");
  // The command runs in the archives directory, so the bare readme.txt it extracts lands where
  // RunPlugin later looks for it.
  EXPECT_EQ(processes.directories[0], plugin + "ARCHIVES\\");
}

}  // namespace
}  // namespace quorbel::run
