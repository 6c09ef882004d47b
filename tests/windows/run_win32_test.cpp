#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fido/queue_line.h"
#include "fido/robot_tree.h"
#include "platform/file_system.h"
#include "tests/same_messages.h"
#include "tests/support/folders.h"
#include "tests/support/text_lines.h"
#include "tests/windows/interpreter_run.h"

namespace {

namespace fs = std::filesystem;
namespace fido = quorbel::fido;
using quorbel::testing::CrLfLines;
using quorbel::testing::RemoveGone;
using quorbel::testing::RunThroughInterpreter;
using Result = quorbel::testing::InterpreterRun;

// The path a queue line names; empty, and a failure, when it does not parse.
std::string QueuedPath(const std::string& line) {
  fido::QueueLine queued;
  if (fido::ParseQueueLine(line, &queued)) return queued.path;
  ADD_FAILURE() << "not a queue line: " << line;
  return "";
}

const fs::path kRobot = "C:\\ROBOT";
const fs::path kPlugin = "C:\\ROBOT\\PLUGINS\\LIB";
const fs::path kArchives = "C:\\ROBOT\\PLUGINS\\LIB\\ARCHIVES";
const char kProgram[] = "C:\\ROBOT\\PLUGINS\\LIB\\quorbel.exe";
const char kArguments[] = "LIB readme 400 Night_Owl 2:100/9 John_Smith 2:100/1 N A";

void Write(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  ASSERT_TRUE(out.good()) << path;
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// The text a .cmd script echoed, without the line end and the blank that
// `echo x> file` leaves.
std::string Echoed(const fs::path& path) {
  std::string text = Read(path);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return text;
}

// The test archiver: it tells where it ran and with what, and "extracts" by
// copying the archive to the file name it is given.
constexpr char kUnpack[] =
    "@echo off\r\n"
    "echo %CD%> cwd.txt\r\n"
    "echo %0> self.txt\r\n"
    "echo %*> args.txt\r\n"
    "copy /Y %1 %2 >NUL 2>&1\r\n";

constexpr char kCatalogue[] =
    "; the library\r\n"
    "[ARCHIVE=DOCS.ZIP]\r\n"
    "readme  readme.txt  short introduction\r\n"
    "[archive=more.zip]\r\n"
    "empty nothing.txt\r\n";

std::string Joined(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) text += " " + argument;
  return text;
}

std::vector<std::string> Names(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class WindowsRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RemoveGone(kRobot);
    fs::create_directories(kArchives);
    fs::create_directories(kRobot / fido::kHoldFolder);
    Write(kRobot / fido::kQueueFileName, "");
    fs::copy_file(QUORBEL_EXE_NAME, kProgram);
    // Upper-case on disk; the program asks for files.lst.
    Write(kPlugin / "FILES.LST", kCatalogue);
    Write(kPlugin / "archives.ext", "; archivers\r\nzip  unpack.cmd  % #\r\n");
    Write(kArchives / "DOCS.ZIP", "the text of readme\r\n");
    Write(kRobot / "UTIL" / "UNPACK.CMD", kUnpack);
  }
  void TearDown() override {
    RemoveGone(kRobot);
    RemoveGone(quorbel::testing::kInterpreterOutput);
  }

  // PATH as the robot might set it: the archiver's folder after one that
  // does not exist.
  static std::string WithUtilOnPath(const std::string& command) {
    return "set \"PATH=C:\\NOWHERE;C:\\ROBOT\\UTIL;%PATH%\" & " + command;
  }
};

TEST_F(WindowsRunTest, WrongArgumentCountEndsWith255AndSilence) {
  static const char* const kArgumentLists[] = {
      "",
      "LIB readme 400 Night_Owl 2:100/9 John_Smith 2:100/1 N",
      "LIB readme 400 Night_Owl 2:100/9 John_Smith 2:100/1 N A extra",
  };
  for (const char* arguments : kArgumentLists) {
    Result result = RunThroughInterpreter(std::string(kProgram) + " " + arguments);
    EXPECT_EQ(result.exit_code, 255) << arguments;
    EXPECT_EQ(result.output, "") << arguments;
  }
  EXPECT_FALSE(fs::exists(kArchives / "args.txt"));
}

TEST_F(WindowsRunTest, MissingCatalogueShowsError1AndEndsWith0) {
  fs::remove(kPlugin / "FILES.LST");
  Result result = RunThroughInterpreter(WithUtilOnPath(std::string(kProgram) + " " + kArguments));
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, "Error! 1\r\n");
  EXPECT_FALSE(fs::exists(kArchives / "args.txt"));
}

TEST_F(WindowsRunTest, UnknownKeyShowsTwoLinesAndEndsWith255) {
  Result result = RunThroughInterpreter(WithUtilOnPath(
      std::string(kProgram) + " LIB index 400 Night_Owl 2:100/9 John_Smith 2:100/1 N A"));
  EXPECT_EQ(result.exit_code, 255);
  EXPECT_EQ(result.output, "EMPTY\r\nINDEX\r\n");
  EXPECT_FALSE(fs::exists(kArchives / "args.txt"));
  EXPECT_EQ(Read(kRobot / fido::kQueueFileName), "");
}

TEST_F(WindowsRunTest, ArchiverFoundOnPathRunsThroughTheInterpreterInArchives) {
  Result result = RunThroughInterpreter(WithUtilOnPath(std::string(kProgram) + " " + kArguments));
  EXPECT_EQ(result.exit_code, 254);
  EXPECT_EQ(result.output, "README\r\nREADME\r\n");
  EXPECT_EQ(Echoed(kArchives / "cwd.txt"), "C:\\ROBOT\\PLUGINS\\LIB\\ARCHIVES");
  // The archiver as found on PATH, spelt as on disk.
  EXPECT_EQ(Echoed(kArchives / "self.txt"), "C:\\ROBOT\\UTIL\\UNPACK.CMD");
  EXPECT_EQ(Echoed(kArchives / "args.txt"),
            "C:\\ROBOT\\PLUGINS\\LIB\\ARCHIVES\\DOCS.ZIP readme.txt");
  // What it extracted went out as one stored message and was deleted.
  EXPECT_EQ(Read(kRobot / fido::kQueueFileName), "A#C:\\ROBOT\\HOLD\\1.msg\r\n");
  EXPECT_EQ(Names(kRobot / fido::kHoldFolder), (std::vector<std::string>{"1.msg", "quorbel.ser"}));
  std::string message = Read(kRobot / fido::kHoldFolder / "1.msg");
  EXPECT_NE(message.find("\rbegin 644 readme.txt\r"), std::string::npos) << message;
  EXPECT_FALSE(fs::exists(kArchives / "readme.txt"));
  EXPECT_FALSE(fs::exists(kPlugin / fido::kSectionFileName));
}

TEST_F(WindowsRunTest, ArchiverInTheArchivesFolderIsRunByItsBareName) {
  fs::rename(kRobot / "UTIL" / "UNPACK.CMD", kArchives / "UNPACK.CMD");
  Result result = RunThroughInterpreter(std::string(kProgram) + " " + kArguments);
  EXPECT_EQ(result.exit_code, 254);
  EXPECT_EQ(result.output, "README\r\nREADME\r\n");
  EXPECT_EQ(Echoed(kArchives / "self.txt"), "UNPACK.CMD");
  EXPECT_EQ(Echoed(kArchives / "args.txt"),
            "C:\\ROBOT\\PLUGINS\\LIB\\ARCHIVES\\DOCS.ZIP readme.txt");
}

TEST_F(WindowsRunTest, ExtractionThatYieldsNoFileEndsWith0) {
  // more.zip does not exist: the archiver runs, but nothing is extracted.
  Result result = RunThroughInterpreter(WithUtilOnPath(
      std::string(kProgram) + " LIB empty 400 Night_Owl 2:100/9 John_Smith 2:100/1 N A"));
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, "EMPTY\r\nEMPTY\r\n");
  EXPECT_EQ(Echoed(kArchives / "args.txt"),
            "C:\\ROBOT\\PLUGINS\\LIB\\ARCHIVES\\more.zip nothing.txt");
  EXPECT_FALSE(fs::exists(kArchives / "nothing.txt"));
  EXPECT_EQ(Read(kRobot / fido::kQueueFileName), "");
}

// A robot in a folder whose name cmd.exe would take apart: the archive's
// path reaches the archiver whole, in double quotes. (A '%' reaches a
// program whole as well, see the unit tests; the test archiver here is a
// batch file, and Wine's batch files drop it from their arguments.)
TEST_F(WindowsRunTest, RobotFolderWithABlankAndParentheses) {
  const fs::path robot = "C:\\MY ROBOT (1)";
  const fs::path archives = robot / fido::kPluginsFolder / "LIB" / fido::kArchivesFolder;
  RemoveGone(robot);
  fs::create_directories(archives);
  fs::create_directories(robot / fido::kHoldFolder);
  Write(robot / fido::kQueueFileName, "");
  fs::copy_file(QUORBEL_EXE_NAME, robot / fido::kPluginsFolder / "LIB" / "quorbel.exe");
  Write(robot / fido::kPluginsFolder / "LIB" / "files.lst", kCatalogue);
  Write(robot / fido::kPluginsFolder / "LIB" / "archives.ext", "zip  unpack.cmd  % #\r\n");
  Write(archives / "DOCS.ZIP", "the text of readme\r\n");
  Write(archives / "UNPACK.CMD", kUnpack);
  Result result = RunThroughInterpreter("cd /d \"" + robot.string() +
                                        "\" & PLUGINS\\LIB\\quorbel.exe " + kArguments);
  EXPECT_EQ(result.exit_code, 254) << result.output;
  EXPECT_EQ(Echoed(archives / "args.txt"),
            "\"C:\\MY ROBOT (1)\\PLUGINS\\LIB\\ARCHIVES\\DOCS.ZIP\" readme.txt");
  EXPECT_EQ(Read(robot / fido::kQueueFileName), "A#C:\\MY ROBOT (1)\\HOLD\\1.msg\r\n");
  std::string message = Read(robot / fido::kHoldFolder / "1.msg");
  EXPECT_NE(message.find("\rbegin 644 readme.txt\r"), std::string::npos) << message;
  EXPECT_FALSE(fs::exists(archives / "readme.txt"));
  RemoveGone(robot);
}

// However the program is started, its robot directory comes from its own
// path, never from the current directory.
TEST_F(WindowsRunTest, RobotDirectoryFromTheProgramsOwnPath) {
  static const struct {
    const char* how;
    const char* command;
  } kLaunches[] = {
      {"full path from C:\\", "cd /d C:\\ & C:\\ROBOT\\PLUGINS\\LIB\\quorbel.exe"},
      {"relative to the robot", "cd /d C:\\ROBOT & PLUGINS\\LIB\\quorbel.exe"},
      {"from its own folder", "cd /d C:\\ROBOT\\PLUGINS\\LIB & quorbel.exe"},
      {"other spelling", "cd /d C:\\ & c:\\robot\\plugins\\lib\\QUORBEL.EXE"},
      {"forward slashes", "cd /d C:\\ & C:/ROBOT/PLUGINS/LIB/quorbel.exe"},
      {"without COMSPEC", "set COMSPEC=& C:\\ROBOT\\PLUGINS\\LIB\\quorbel.exe"},
  };
  for (const auto& launch : kLaunches) {
    SCOPED_TRACE(launch.how);
    fs::remove(kArchives / "args.txt");
    fs::remove(kArchives / "cwd.txt");
    Result result =
        RunThroughInterpreter(WithUtilOnPath(std::string(launch.command) + " " + kArguments));
    EXPECT_EQ(result.output, "README\r\nREADME\r\n");
    EXPECT_EQ(Upper(Echoed(kArchives / "cwd.txt")), "C:\\ROBOT\\PLUGINS\\LIB\\ARCHIVES");
    EXPECT_EQ(Upper(Echoed(kArchives / "args.txt")),
              "C:\\ROBOT\\PLUGINS\\LIB\\ARCHIVES\\DOCS.ZIP README.TXT");
  }
}

// The request of tests/same_messages.h: both kinds, their queue lines with
// the host's paths, and messages byte for byte those of the POSIX build
// apart from what the clock decides.
TEST_F(WindowsRunTest, SameMessagesAsThePosixBuild) {
  for (char kind : {'N', 'P'}) {
    SCOPED_TRACE(std::string("kind ") + kind);
    SetUp();
    fs::remove(kPlugin / "archives.ext");
    Write(kPlugin / "files.lst", quorbel::same_messages::kCatalogue);
    Write(kPlugin / "quorbel.cfg", quorbel::same_messages::kConfiguration);
    Write(kPlugin / "header.tpl", quorbel::same_messages::kTemplate);
    Write(kArchives / "faq.txt", quorbel::same_messages::Source());
    Result result = RunThroughInterpreter(
        kProgram + Joined(quorbel::same_messages::Arguments(std::string(1, kind))));
    EXPECT_EQ(result.exit_code, 254);
    EXPECT_EQ(result.output, "FAQ\r\nFAQ\r\n");

    std::vector<std::string> expected = quorbel::same_messages::Expected(kind);
    std::vector<std::string> lines = CrLfLines(Read(kRobot / fido::kQueueFileName));
    ASSERT_EQ(lines.size(), expected.size());
    std::vector<std::string> names;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      const std::string& line = lines[k];
      const std::string hold = "C:\\ROBOT\\HOLD\\";
      ASSERT_EQ(line.substr(0, 2 + hold.size()), (kind == 'N' ? "A#" : "A$") + hold) << line;
      std::string name = line.substr(2 + hold.size());
      names.push_back(name);
      std::string bytes = Read(QueuedPath(line));
      if (kind == 'N') {
        EXPECT_EQ(name, std::to_string(k + 1) + ".msg");
      } else {
        // The packet is named by the serial of its MSGID line.
        ASSERT_EQ(name.size(), 12u) << name;
        EXPECT_EQ(name.substr(8), ".pkt");
        EXPECT_NE(bytes.find("\x01MSGID: 2:100/9 " + name.substr(0, 8) + "\r"), std::string::npos)
            << name;
      }
      std::string masked = quorbel::same_messages::MaskClock(kind, bytes);
      const std::string differences =
          quorbel::same_messages::Differences(kind, masked, expected[k]);
      EXPECT_TRUE(differences.empty()) << "message " << k + 1 << " of " << line << ":\n"
                                       << differences;
    }
    names.push_back("quorbel.ser");  // the record of serials handed out
    std::sort(names.begin(), names.end());
    EXPECT_EQ(Names(kRobot / fido::kHoldFolder), names) << "nothing else is left in HOLD";
    EXPECT_FALSE(fs::exists(kArchives / "faq.txt"));
    EXPECT_FALSE(fs::exists(kPlugin / fido::kSectionFileName));
  }
}

// Where the program lies decides the tree: the robot directory is what stands before
// PLUGINS\<name>\, or nothing, and then every path is relative to the
// current directory.
TEST_F(WindowsRunTest, TheProgramsPlaceGivesTheTree) {
  struct Place {
    const char* program;
    const char* cwd;
    fs::path robot;  // where the run finds its files
    const char* hold_text;
  };
  const Place kPlaces[] = {
      {"C:\\PLUGINS\\LIB\\PLUGIN.EXE", "C:\\", "C:\\", "C:\\HOLD\\"},
      {"C:\\LIB\\PLUGIN.EXE", "C:\\ROBOT", kRobot, "HOLD\\"},
  };
  for (const Place& place : kPlaces) {
    SCOPED_TRACE(place.program);
    RemoveGone(kRobot);
    RemoveGone("C:\\PLUGINS");
    RemoveGone("C:\\HOLD");
    RemoveGone("C:\\LIB");
    RemoveGone("C:\\queue.dat");
    fs::path plugin = place.robot / fido::kPluginsFolder / "LIB";
    fs::create_directories(fs::path(place.program).parent_path());
    fs::copy_file(QUORBEL_EXE_NAME, place.program);
    Write(plugin / "files.lst", kCatalogue);
    Write(plugin / fido::kArchivesFolder / "readme.txt", "the text of readme\r\n");
    fs::create_directories(place.robot / fido::kHoldFolder);
    Write(place.robot / fido::kQueueFileName, "");
    Result result = RunThroughInterpreter(std::string("cd /d ") + place.cwd + " & " +
                                          place.program + " " + kArguments);
    EXPECT_EQ(result.exit_code, 254);
    EXPECT_EQ(result.output, "README\r\nREADME\r\n");
    EXPECT_EQ(Read(place.robot / fido::kQueueFileName),
              std::string("A#") + place.hold_text + "1.msg\r\n");
    EXPECT_TRUE(fs::exists(place.robot / fido::kHoldFolder / "1.msg"));
    EXPECT_FALSE(fs::exists(plugin / fido::kArchivesFolder / "readme.txt"));
  }
  RemoveGone("C:\\PLUGINS");
  RemoveGone("C:\\HOLD");
  RemoveGone("C:\\LIB");
  RemoveGone("C:\\queue.dat");
}

// The serial of a packet name as the record of serials stores it.
std::string StoredSerial(const std::string& packet) {
  std::uint32_t serial = static_cast<std::uint32_t>(std::stoul(packet.substr(0, 8), nullptr, 16));
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((serial >> (8 * i)) & 0xFF);
  return bytes;
}

// Runs one after the other keep their serials apart through the record in
// HOLD, locked with LockFileEx; a record whose lock a stranger keeps does
// not stop a run.
TEST_F(WindowsRunTest, RunsShareTheRecordOfSerials) {
  Write(kArchives / "DOCS.ZIP", std::string(2000, 'q'));  // 45 lines: 5 sections of 10
  const fs::path record = kRobot / fido::kHoldFolder / "quorbel.ser";
  const std::string command = WithUtilOnPath(
      std::string(kProgram) + " LIB readme 10 Night_Owl 2:100/9 John_Smith 2:100/1 P A");
  std::vector<std::string> serials;
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(RunThroughInterpreter(command).exit_code, 254) << run;
    std::string bytes = Read(record);
    ASSERT_EQ(bytes.size(), 2 * 4096u) << "a header and one bucket";
    EXPECT_EQ(bytes.substr(0, 8), "QBSERIAL");
    for (const std::string& name : Names(kRobot / fido::kHoldFolder)) {
      if (name == "quorbel.ser") continue;
      EXPECT_NE(bytes.find(StoredSerial(name), 16), std::string::npos) << name;
      serials.push_back(name);
      fs::remove(kRobot / fido::kHoldFolder / name);  // routed by the robot
    }
  }
  EXPECT_EQ(serials.size(), 10u);
  std::sort(serials.begin(), serials.end());
  EXPECT_EQ(std::adjacent_find(serials.begin(), serials.end()), serials.end());

  const std::string before = Read(record);
  bool busy = false;
  auto stranger = quorbel::platform::HostFileSystem().TryOpenLocked(record.string(), &busy);
  ASSERT_NE(stranger, nullptr);
  ASSERT_EQ(RunThroughInterpreter(command).exit_code, 254);
  EXPECT_EQ(Names(kRobot / fido::kHoldFolder).size(), 6u);
  stranger.reset();
  EXPECT_EQ(Read(record), before);
}

TEST_F(WindowsRunTest, ProgramRunsAloneWithoutRuntimeLibraries) {
  // Only the program itself was copied into the tree, and it ran: here it
  // is checked that it does not even look for the compiler's DLLs.
  std::string image = Read(kProgram);
  static const char* const kLibraries[] = {"libstdc++-6.dll", "libgcc_s_seh-1.dll",
                                           "libwinpthread-1.dll"};
  for (const char* library : kLibraries) {
    EXPECT_EQ(image.find(library), std::string::npos) << library;
  }
  Result result = RunThroughInterpreter(std::string(kProgram));
  EXPECT_EQ(result.exit_code, 255);
}

// quorbel-check.exe reads the folder as quorbel.exe does: the archiver as
// found along PATH, the command for cmd.exe, and --extract into a folder of
// its own, leaving ARCHIVES as it was.
TEST_F(WindowsRunTest, CheckerShowsTheRunsCommandAndExtractsElsewhere) {
  Write(kPlugin / "FILES.LST", "[ARCHIVE=DOCS.ZIP]\r\nreadme  readme.txt  short introduction\r\n");
  std::string checker = QUORBEL_CHECK_EXE;  // relative to the build folder
  std::replace(checker.begin(), checker.end(), '/', '\\');
  Result result = RunThroughInterpreter(WithUtilOnPath(checker + " --extract " + kPlugin.string()));
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_NE(result.output.find(
                "/C \"C:\\ROBOT\\UTIL\\UNPACK.CMD C:\\ROBOT\\PLUGINS\\LIB\\ARCHIVES\\DOCS.ZIP "
                "readme.txt\""),
            std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("readme.txt appeared, 20 bytes"), std::string::npos)
      << result.output;
  EXPECT_EQ(Names(kArchives), std::vector<std::string>{"DOCS.ZIP"});
}

// Every entry below `top` with what it holds: "d" for a folder, "f:" and the
// bytes for a file (only the size of a program, to keep failures readable).
std::map<std::string, std::string> Snapshot(const fs::path& top) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(top)) {
    std::string name = entry.path().lexically_relative(top).string();
    if (entry.is_directory()) {
      entries[name] = "d";
    } else if (entry.path().extension() == ".exe") {
      entries[name] = "f:" + std::to_string(entry.file_size()) + " bytes";
    } else {
      entries[name] = "f:" + Read(entry.path());
    }
  }
  return entries;
}

// The longest path the Windows calls of the program take: MAX_PATH less its
// NUL. The runtime library's folder listing (and so remove_all) needs room
// for "\\*" behind a folder, so no test makes a folder longer than 257;
// files may lie beyond the limit. (Do not reach for "rmdir /s" instead: on a
// deeper tree Wine's cmd removed its current directory's files.)
constexpr std::size_t kMaxPath = 259;
constexpr std::size_t kMaxTestFolder = kMaxPath - 2;

// Puts a file where each path, cut at 255 characters (as texts are) or at
// the limit, would lead; `content` makes a run that took it for the path
// show it. Returns the files placed.
std::vector<std::string> PlaceTraps(const std::vector<std::string>& paths,
                                    const std::string& content) {
  std::vector<std::string> traps;
  for (const std::string& path : paths) {
    for (std::size_t cut_at : {std::size_t{255}, kMaxPath}) {
      if (path.size() <= cut_at) continue;
      std::string cut = path.substr(0, cut_at);
      std::string folder = cut.substr(0, cut.rfind('\\'));
      // Windows drops a name's closing dot: that would be another name.
      if (cut.back() == '\\' || cut.back() == '.' || fs::exists(cut)) continue;
      if (folder.size() > kMaxTestFolder || !fs::is_directory(folder)) continue;
      Write(cut, content);
      traps.push_back(cut);
    }
  }
  return traps;
}

// Robot directories of these lengths, with the closing backslash, below
// C:\ROBOT: every path that fits the limit is used whole, those past 255
// characters included, and one that does not fit fails as a missing file
// does, with nothing touched in its place.
TEST_F(WindowsRunTest, PathsAtTheWindowsLimit) {
  static const struct {
    std::size_t robot_dir;
    const char* kind;
    int exit_code;
    const char* console;
    const char* what;
  } kDepths[] = {
      {232, "P", 254, "FAQ\r\nFAQ\r\n",
       "the section file, archives.ext, archive and source pass 255"},
      {233, "N", 254, "FAQ\r\nFAQ\r\n", "the run log and quorbel.cfg pass 255 as well"},
      {236, "N", 0, "FAQ\r\nFAQ\r\n",
       "files.lst fits; archives.ext and the unpacked source (260) do not"},
      {239, "N", 0, "Error! 1\r\n", "files.lst (260) does not fit"},
  };
  std::string source;  // 10,000 bytes: three sections of 100 lines
  for (int i = 0; i < 10000; ++i) source += static_cast<char>(' ' + i * 7919 % 95);
  for (const auto& depth : kDepths) {
    SCOPED_TRACE(std::to_string(depth.robot_dir) + " characters: " + depth.what);
    RemoveGone(kRobot);
    fs::path robot = quorbel::testing::DirectoryOfLength(kRobot, depth.robot_dir, 'r');
    const std::string r = robot.string() + "\\";
    const std::string p = r + "PLUGINS\\LIB\\";
    const std::string archives = p + "ARCHIVES";
    fs::create_directories(r + "HOLD");
    fs::create_directories(p);
    Write(r + "queue.dat", "");
    fs::copy_file(QUORBEL_EXE_NAME, p + "q.exe");
    Write(p + "files.lst", "[ARCHIVE=D.Z]\r\nfaq a.t\r\n");
    Write(p + "archives.ext", "z  unpack.cmd  % #\r\n");
    Write(p + "quorbel.cfg", "LOG YES\r\n");
    Write(p + "header.tpl", "Dear @@@FNAME, here is @@@FILE.\r\n");
    if (archives.size() <= kMaxTestFolder) {
      Write(archives + "\\D.Z", source);
      // Too deep to be opened, the unpacked file must not be sent.
      if (archives.size() + 4 > kMaxPath) Write(archives + "\\a.t", source);
    }
    Write(kRobot / "UTIL" / "UNPACK.CMD", "@copy /Y %1 %2 >NUL 2>&1\r\n");
    std::vector<std::string> traps =
        PlaceTraps({p + "archives.ext", p + "quorbel.cfg", p + "files.lst", p + "header.tpl",
                    p + "tempfile.$$$", p + "quorbel.log", archives + "\\D.Z", archives + "\\a.t"},
                   "faq a.t\r\n");
    std::map<std::string, std::string> before = Snapshot(kRobot);

    Result result = RunThroughInterpreter(
        WithUtilOnPath("cd /d C:\\ & " + p + "q.exe LIB faq 100 Night_Owl 2:100/9 John_Smith " +
                       "2:100/1 " + depth.kind + " A"));
    EXPECT_EQ(result.exit_code, depth.exit_code);
    EXPECT_EQ(result.output, depth.console);
    EXPECT_FALSE(traps.empty());
    std::map<std::string, std::string> after = Snapshot(kRobot);
    std::string root = robot.lexically_relative(kRobot).string() + "\\";
    std::vector<std::string> lines = CrLfLines(Read(r + "queue.dat"));
    if (depth.exit_code != 254) {
      EXPECT_TRUE(lines.empty());
      EXPECT_EQ(after, before) << "nothing touched";
      continue;
    }
    // Every message in the real HOLD, queued by its whole path.
    const std::string hold = r + "HOLD\\";
    const std::string prefix = std::string("A") + (depth.kind[0] == 'N' ? "#" : "$") + hold;
    ASSERT_EQ(lines.size(), 3u);
    for (std::size_t k = 0; k < lines.size(); ++k) {
      ASSERT_EQ(lines[k].substr(0, prefix.size()), prefix) << lines[k];
      std::string name = lines[k].substr(prefix.size());
      EXPECT_EQ(name.size(), depth.kind[0] == 'N' ? 5u : 12u) << name;
      std::string message = Read(QueuedPath(lines[k]));
      EXPECT_NE(message.find("\rsection " + std::to_string(k + 1) + " of 3 of file a.t\r"),
                std::string::npos)
          << name;
      if (k == 0) {
        EXPECT_NE(message.find("Dear John, here is a.t.\r"), std::string::npos);
      }
      EXPECT_EQ(after.erase(root + "HOLD\\" + name), 1u) << name;
    }
    std::string log = Read(p + "quorbel.log");
    EXPECT_TRUE(log.ends_with("\xB3 John Smith 2:100/1 a.t\r\n")) << log;
    EXPECT_EQ(after.erase(root + "PLUGINS\\LIB\\quorbel.log"), 1u);
    EXPECT_EQ(after[root + "HOLD\\quorbel.ser"].size(), 2u + 2 * 4096u)
        << "the record of serials: a header and one bucket";
    after.erase(root + "HOLD\\quorbel.ser");
    after.erase(root + "queue.dat");
    before.erase(root + "queue.dat");
    EXPECT_EQ(after, before) << "nothing else touched, no work file left";
  }
}

// A plug-in folder whose path is longer than the Windows calls take: no file
// of it can be opened ("Error! 1", exit 0), and nothing is touched where its
// catalogue's path, cut at 255 characters or at the limit, would lead.
TEST_F(WindowsRunTest, PluginFolderBeyondTheWindowsLimitTouchesNothing) {
  const std::string part(200, 'p');
  const std::string name = "LIB\\" + part + "\\" + std::string(60, 'p');
  const std::string folder = (kRobot / fido::kPluginsFolder).string() + "\\" + name + "\\";
  ASSERT_GT(folder.size(), kMaxPath);
  fs::create_directories(kPlugin / part);
  std::vector<std::string> traps = PlaceTraps({folder + "files.lst"}, "faq files.lst\r\n");
  ASSERT_EQ(traps.size(), 2u);
  std::map<std::string, std::string> before = Snapshot(kRobot);
  Result result = RunThroughInterpreter(std::string(kProgram) + " " + name +
                                        " faq 400 Night_Owl 2:100/9 John_Smith 2:100/1 N A");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, "Error! 1\r\n");
  EXPECT_EQ(Snapshot(kRobot), before);
}

// quorbel-join.exe puts a run's file back together from its packets and
// its stored messages in HOLD, as a requester on Windows runs it, refuses
// a device name and writes nothing it was not asked to.
TEST_F(WindowsRunTest, JoinPutsARunsFileBackTogether) {
  std::string original;
  for (int i = 0; i < 30000; ++i) original += static_cast<char>((i * 7919 + i / 13) & 0xFF);
  Write(kPlugin / "files.lst", "data data.bin\r\n");
  fs::remove(kPlugin / "archives.ext");
  std::string joiner = QUORBEL_JOIN_EXE;  // relative to the build folder
  std::replace(joiner.begin(), joiner.end(), '/', '\\');
  const fs::path out = "C:\\JOINED";
  for (const char* kind : {"P", "N"}) {
    SCOPED_TRACE(std::string("kind ") + kind);
    RemoveGone(kRobot / fido::kHoldFolder);
    fs::create_directories(kRobot / fido::kHoldFolder);
    RemoveGone(out);
    fs::create_directories(out);
    Write(kArchives / "data.bin", original);
    Result run =
        RunThroughInterpreter(std::string(kProgram) +
                              " LIB data 100 Night_Owl 2:100/9 John_Smith 2:100/1 " + kind + " A");
    ASSERT_EQ(run.exit_code, 254) << run.output;
    std::vector<std::string> sent = Names(kRobot / fido::kHoldFolder);
    sent.erase(std::remove(sent.begin(), sent.end(), "quorbel.ser"), sent.end());
    ASSERT_EQ(sent.size(), 7u);
    Result joined = RunThroughInterpreter(joiner + " -o " + out.string() + " C:\\ROBOT\\HOLD");
    EXPECT_EQ(joined.exit_code, 0) << joined.output;
    EXPECT_EQ(joined.output,
              "data.bin: 7 of 7 sections, 30,000 bytes, written to C:\\JOINED\\data.bin\r\n");
    EXPECT_TRUE(Read(out / "data.bin") == original);
    // Once more over the same messages: the file is there already.
    Result again = RunThroughInterpreter(joiner + " -o " + out.string() + " C:\\ROBOT\\HOLD");
    EXPECT_EQ(again.exit_code, 0);
    EXPECT_EQ(again.output,
              "data.bin: 7 of 7 sections, 30,000 bytes, already there as "
              "C:\\JOINED\\data.bin\r\n");
    Write(out / "data.bin", "mine");
    Result mine = RunThroughInterpreter(joiner + " -o " + out.string() + " C:\\ROBOT\\HOLD");
    EXPECT_EQ(mine.exit_code, 1);
    EXPECT_EQ(mine.output,
              "data.bin: not written, C:\\JOINED\\data.bin exists "
              "(--force replaces it)\r\n");
    EXPECT_EQ(Read(out / "data.bin"), "mine");
  }
  Write("C:\\JOINED\\in.txt",
        "section 1 of 1 of file NUL.txt\r\n\r\nbegin 644 NUL.txt\r\n"
        "#86)C\r\n`\r\nend\r\n");
  Result device = RunThroughInterpreter(joiner + " -o C:\\JOINED C:\\JOINED\\in.txt");
  EXPECT_EQ(device.exit_code, 1);
  EXPECT_EQ(device.output, "NUL.txt: not written: the name is that of a device here\r\n");
  EXPECT_EQ(Names(out), (std::vector<std::string>{"data.bin", "in.txt"}));
  RemoveGone(out);
}

// cmd.exe /C ends with the archiver's exit code: 2 or more fails the run
// with nothing sent and what the archiver wrote left in ARCHIVES; 1, a
// warning with the file whole, goes on.
TEST_F(WindowsRunTest, ArchiverStatusDecidesTheRun) {
  static const struct {
    const char* status;
    int exit_code;
  } kCases[] = {{"50", 0}, {"11", 0}, {"1", 254}, {"0", 254}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string("exit /B ") + c.status);
    RemoveGone(kRobot / "HOLD");
    fs::create_directories(kRobot / "HOLD");
    Write(kRobot / "queue.dat", "");
    Write(kArchives / "DOCS.ZIP", "the text of readme\r\n");
    Write(kRobot / "UTIL" / "UNPACK.CMD",
          std::string("@copy /Y %1 %2 >NUL 2>&1\r\n@exit /B ") + c.status + "\r\n");
    Result result = RunThroughInterpreter(WithUtilOnPath(std::string(kProgram) + " " + kArguments));
    EXPECT_EQ(result.exit_code, c.exit_code) << result.output;
    if (c.exit_code == 0) {
      EXPECT_EQ(Read(kRobot / "queue.dat"), "");
      EXPECT_TRUE(fs::is_empty(kRobot / "HOLD"));
      EXPECT_EQ(Read(kArchives / "readme.txt"), "the text of readme\r\n");
    } else {
      EXPECT_EQ(Read(kRobot / "queue.dat"), "A#C:\\ROBOT\\HOLD\\1.msg\r\n");
      EXPECT_FALSE(fs::exists(kArchives / "readme.txt"));
    }
  }
}

// Windows ignores the case of names: FAQ.TXT and faq.txt sent by two
// catalogue entries are one name there. The first is written, the second
// is a conflict and takes its place under neither name, with --force too.
TEST_F(WindowsRunTest, JoinKeepsNamesThatDifferOnlyInCaseApart) {
  std::string joiner = QUORBEL_JOIN_EXE;  // relative to the build folder
  std::replace(joiner.begin(), joiner.end(), '/', '\\');
  const fs::path out = "C:\\JOINED";
  RemoveGone(out);
  fs::create_directories(out / "in");
  // One data line each: "abc" and "xyz".
  Write(out / "in" / "upper.txt",
        "section 1 of 1 of file FAQ.TXT\r\n\r\nbegin 644 FAQ.TXT\r\n#86)C\r\n`\r\nend\r\n");
  Write(out / "in" / "lower.txt",
        "section 1 of 1 of file faq.txt\r\n\r\nbegin 644 faq.txt\r\n#>'EZ\r\n`\r\nend\r\n");
  for (const char* force : {"", "--force "}) {
    SCOPED_TRACE(force);
    Result joined = RunThroughInterpreter(joiner + " " + force + "-o " + out.string() + " " +
                                          (out / "in").string());
    EXPECT_EQ(joined.exit_code, 1) << joined.output;
    std::string first = *force == '\0' ? "FAQ.TXT: 1 of 1 section, 3 bytes, written to "
                                         "C:\\JOINED\\FAQ.TXT\r\n"
                                       : "FAQ.TXT: 1 of 1 section, 3 bytes, already there as "
                                         "C:\\JOINED\\FAQ.TXT\r\n";
    EXPECT_EQ(joined.output, first +
                                 "faq.txt: 1 of 1 section, 3 bytes, not written: its name and "
                                 "FAQ.TXT's differ only in case, and a disk that ignores case "
                                 "holds one file for both\r\n");
    EXPECT_EQ(Names(out), (std::vector<std::string>{"FAQ.TXT", "in"}));
    EXPECT_EQ(Read(out / "FAQ.TXT"), "abc");
  }
  RemoveGone(out);
}

// quorbel-check.exe given the folder relatively, from the robot folder and
// from inside the plug-in folder, reads it as a run does: the robot folder
// above it and the commands a run gives cmd.exe, with full paths.
TEST_F(WindowsRunTest, CheckerOnARelativeFolderPrintsTheRunsCommands) {
  Write(kPlugin / "FILES.LST", "[ARCHIVE=DOCS.ZIP]\r\nreadme  readme.txt  short introduction\r\n");
  std::string checker = fs::absolute(QUORBEL_CHECK_EXE).string();
  std::replace(checker.begin(), checker.end(), '/', '\\');
  for (const char* way : {"cd /d C:\\ROBOT & ", "cd /d C:\\ROBOT\\PLUGINS\\LIB & "}) {
    std::string folder = std::string(way).find("LIB") != std::string::npos ? "." : "PLUGINS\\LIB";
    SCOPED_TRACE(folder);
    Result result = RunThroughInterpreter(WithUtilOnPath(way + checker + " --extract " + folder));
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_NE(result.output.find("Robot directory: C:\\ROBOT\\"), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find(
                  "/C \"C:\\ROBOT\\UTIL\\UNPACK.CMD C:\\ROBOT\\PLUGINS\\LIB\\ARCHIVES\\DOCS.ZIP "
                  "readme.txt\""),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("readme.txt appeared, 20 bytes"), std::string::npos)
        << result.output;
  }
  EXPECT_EQ(Names(kArchives), std::vector<std::string>{"DOCS.ZIP"});
}

}  // namespace
