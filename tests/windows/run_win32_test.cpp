#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kRobot = "C:\\ROBOT";
const fs::path kPlugin = "C:\\ROBOT\\PLUGINS\\LIB";
const fs::path kArchives = "C:\\ROBOT\\PLUGINS\\LIB\\ARCHIVES";
const char kProgram[] = "C:\\ROBOT\\PLUGINS\\LIB\\quorbel.exe";
const char kOutput[] = "C:\\quorbel-run-output.txt";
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
    "echo %*> args.txt\r\n"
    "copy /Y %1 %2 >NUL 2>&1\r\n";

constexpr char kCatalogue[] =
    "; the library\r\n"
    "[ARCHIVE=DOCS.ZIP]\r\n"
    "readme  readme.txt  short introduction\r\n"
    "[archive=more.zip]\r\n"
    "empty nothing.txt\r\n";

struct Result {
  int exit_code;
  std::string output;
};

// Runs a command line through the command interpreter with standard output
// and error going to a file, as a robot that logs its children does.
Result RunThroughInterpreter(const std::string& command) {
  fs::remove(kOutput);
  std::string line = command + " > " + kOutput + " 2>&1";
  int code = std::system(line.c_str());
  return Result{code, Read(kOutput)};
}

class WindowsRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(kRobot);
    fs::create_directories(kArchives);
    fs::create_directories(kRobot / "HOLD");
    Write(kRobot / "queue.dat", "");
    fs::copy_file(QUORBEL_EXE_NAME, kProgram);
    // Upper-case on disk; the program asks for files.lst.
    Write(kPlugin / "FILES.LST", kCatalogue);
    Write(kPlugin / "archives.ext", "; archivers\r\nzip  unpack.cmd  % #\r\n");
    Write(kArchives / "DOCS.ZIP", "the text of readme\r\n");
    Write(kRobot / "UTIL" / "UNPACK.CMD", kUnpack);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(kRobot, ignored);
    fs::remove(kOutput, ignored);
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
  EXPECT_EQ(Read(kRobot / "queue.dat"), "");
}

TEST_F(WindowsRunTest, ArchiverFoundOnPathRunsThroughTheInterpreterInArchives) {
  Result result = RunThroughInterpreter(WithUtilOnPath(std::string(kProgram) + " " + kArguments));
  EXPECT_EQ(result.output, "README\r\nREADME\r\n");
  EXPECT_EQ(Echoed(kArchives / "cwd.txt"), "C:\\ROBOT\\PLUGINS\\LIB\\ARCHIVES");
  EXPECT_EQ(Echoed(kArchives / "args.txt"),
            "C:\\ROBOT\\PLUGINS\\LIB\\ARCHIVES\\DOCS.ZIP readme.txt");
}

TEST_F(WindowsRunTest, ArchiverInTheArchivesFolderIsRunByItsBareName) {
  fs::rename(kRobot / "UTIL" / "UNPACK.CMD", kArchives / "UNPACK.CMD");
  Result result = RunThroughInterpreter(std::string(kProgram) + " " + kArguments);
  EXPECT_EQ(result.output, "README\r\nREADME\r\n");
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
  EXPECT_EQ(Read(kRobot / "queue.dat"), "");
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

}  // namespace
