/*
 * Runs the Windows process layer against the real environment and the real cmd.exe. A command's
 * effect is seen through the files it leaves in a TempDir, or through the CommandOutcome it comes
 * back with; the quoting table alone starts nothing. Environment variables and the current
 * directory belong to the whole test process, so a test that changes them puts them back before it
 * ends.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "platform/path.h"
#include "platform/process.h"
#include "tests/support/fakes.h"

namespace quorbel::platform {
namespace {

using testing::ReadFile;
using testing::TempDir;

// Sets an environment variable for the test's span, and back.
class ScopedVariable {
 public:
  // A null value removes the variable. GetEnvironmentVariableA returns the length without the NUL
  // when the value fits, but the size needed when it does not, so only an n below the buffer's
  // size counts as a value read.
  ScopedVariable(const char* name, const char* value) : name_(name) {
    char old[4096];
    DWORD n = GetEnvironmentVariableA(name, old, sizeof old);
    had_ = n > 0 && n < sizeof old;
    if (had_) old_.assign(old, n);
    SetEnvironmentVariableA(name, value);
  }
  // A null pointer deletes the variable, which is how one that had no value before goes back to
  // being unset.
  ~ScopedVariable() { SetEnvironmentVariableA(name_, had_ ? old_.c_str() : nullptr); }

 private:
  // Only the pointer is kept, so the name must outlive this object; the tests pass literals.
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// Text echoed by cmd.exe ends in CR LF; only the end is stripped, so blanks inside stay.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

TEST(ProcessesWin32Test, Environment) {
  auto& processes = HostProcesses();
  // Longer than the 256 bytes Environment() tries first: that call returns 1001, the size with the
  // NUL, and the second round reads 1000 characters into the grown buffer.
  std::string long_value(1000, 'x');
  ScopedVariable set("QUORBEL_TEST_LONG", long_value.c_str());
  ScopedVariable unset("QUORBEL_TEST_UNSET", nullptr);
  EXPECT_EQ(processes.Environment("QUORBEL_TEST_LONG"), long_value);
  EXPECT_EQ(processes.Environment("QUORBEL_TEST_UNSET"), "");
  EXPECT_FALSE(processes.Environment("PATH").empty());
}

TEST(ProcessesWin32Test, InterpreterRunsInTheGivenDirectory) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "ARCHIVES");
  std::string archives = ToHostPath(dir.dir()) + "ARCHIVES\\";
  std::filesystem::path before = std::filesystem::current_path();
  auto& processes = HostProcesses();
  // Read before the loop, as the second round runs with COMSPEC removed.
  std::string comspec = processes.Environment("COMSPEC");
  // COMSPEC as set, and cmd.exe when it is not.
  static const char* const kInterpreters[] = {"as set", "unset"};
  for (const char* interpreter : kInterpreters) {
    SCOPED_TRACE(interpreter);
    // Compares pointers, not text, which holds because the loop walks the same array. The null of
    // the second round makes InterpreterCall fall back to "cmd.exe".
    ScopedVariable variable(
        "COMSPEC", interpreter == kInterpreters[0] && !comspec.empty() ? comspec.c_str() : nullptr);
    // Otherwise the second round could pass on the file the first one left.
    std::filesystem::remove(dir.path() / "ARCHIVES" / "where.txt");
    processes.RunCommandInterpreter("cd > where.txt", archives);
    EXPECT_EQ(std::filesystem::current_path(), before);
    ASSERT_TRUE(std::filesystem::exists(dir.path() / "ARCHIVES" / "where.txt"));
    // A bare cd prints the directory without its closing backslash, so one is added before
    // comparing.
    EXPECT_EQ(Trimmed(ReadFile(dir.path() / "ARCHIVES" / "where.txt")) + "\\", archives);
  }
}

TEST(ProcessesWin32Test, InterpreterGetsTheTextAfterSlashC) {
  TempDir dir;
  std::string base = ToHostPath(dir.dir());
  testing::WriteFile(dir.path() / "ARCHIVES" / "SHOW.CMD", "@echo %*> args.txt\r\n");
  // SHOW.CMD is named without a path, so finding it depends on the directory passed along.
  HostProcesses().RunCommandInterpreter("SHOW.CMD -x " + base + "DOCS.ZIP readme.txt",
                                        base + "ARCHIVES\\");
  EXPECT_EQ(Trimmed(ReadFile(dir.path() / "ARCHIVES" / "args.txt")),
            "-x " + base + "DOCS.ZIP readme.txt");
}

TEST(ProcessesWin32Test, InterpreterPassesTheExitCodeOn) {
  TempDir dir;
  std::string base = ToHostPath(dir.dir());
  // With /B only the script ends; cmd.exe /C then hands its 50 on as its own exit code.
  testing::WriteFile(dir.path() / "FAIL.CMD", "@exit /B 50\r\n");
  static const struct {
    const char* command;
    std::uint32_t status;
  } kCases[] = {
      {"exit 0", 0}, {"exit 1", 1}, {"exit 11", 11}, {"FAIL.CMD", 50}, {"ver >NUL & exit 3", 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(HostProcesses().RunCommandInterpreter(c.command, base),
              CommandOutcome::Exited(c.status));
  }
  // The explicit length carries the NUL into the view; built from the bare literal, it would end
  // after "exit 0" and run.
  EXPECT_EQ(HostProcesses().RunCommandInterpreter(std::string_view("exit 0\0 1", 10), base),
            CommandOutcome::Ending(CommandOutcome::End::kNotStarted));
}

TEST(ProcessesWin32Test, MissingDirectoryRunsInTheCurrentOne) {
  TempDir dir;
  std::filesystem::path before = std::filesystem::current_path();
  // The second attempt, without a directory, runs wherever this process is, so ran.txt is to land
  // here.
  std::filesystem::current_path(dir.path());
  HostProcesses().RunCommandInterpreter("echo ran> ran.txt", ToHostPath(dir.dir()) + "NONE\\");
  // Back before the TempDir goes, as Windows does not remove a directory that is a process's
  // current one.
  std::filesystem::current_path(before);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "ran.txt"));
}

TEST(ProcessesWin32Test, QuoteForInterpreter) {
  // The last case traced: one backslash before a quote becomes 1 * 2 + 1 = 3, the third escaping
  // the quote; the caret pass then puts ^ before that quote and the outer two.
  static const struct {
    const char* text;
    const char* quoted;
  } kCases[] = {
      // Nothing cmd.exe takes apart: byte for byte.
      {"C:\\ROBOT\\PLUGINS\\LIB\\ARCHIVES\\DOCS.ZIP",
       "C:\\ROBOT\\PLUGINS\\LIB\\ARCHIVES\\DOCS.ZIP"},
      {"guide\\part1.txt", "guide\\part1.txt"},
      {"it's;a,b=c.txt", "it's;a,b=c.txt"},
      {"", ""},
      // In double quotes for the program, and every quote and operator
      // after a caret for cmd.exe.
      {"C:\\MY ROBOT\\A.ZIP", "^\"C:\\MY ROBOT\\A.ZIP^\""},
      {"a&b|c<d>e(f)^g", "^\"a^&b^|c^<d^>e^(f^)^^g^\""},
      {"C:\\100%\\A.ZIP", "^\"C:\\100^%\\A.ZIP^\""},
      {"%PATH%", "^\"^%PATH^%^\""},
      {"say \"hi\"", "^\"say \\^\"hi\\^\"^\""},
      {"C:\\MY DIR\\", "^\"C:\\MY DIR\\\\^\""},  // the closing quote not escaped
      {"a\\\"b c", "^\"a\\\\\\^\"b c^\""},
  };
  for (const auto& c : kCases) EXPECT_EQ(QuoteForInterpreter(c.text), c.quoted) << c.text;
}

TEST(ProcessesWin32Test, QuotedNameReachesTheInterpreterWhole) {
  // cmd.exe's own copy makes each file under the name it was given: the
  // name arrives whole, nothing of it run or expanded.
  TempDir dir;
  std::string base = ToHostPath(dir.dir());
  const std::string names[] = {"my robot.txt", "a&b.txt",  "(1).txt",
                               "x^y.txt",      "100%.txt", "%NO_SUCH_VARIABLE%.txt"};
  for (const std::string& name : names) {
    // The redirections stay outside the quoted text, since cmd.exe must still act on them.
    HostProcesses().RunCommandInterpreter(
        "copy /Y NUL " + QuoteForInterpreter(base + name) + " >NUL 2>&1", base);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / name)) << name;
  }
}

}  // namespace
}  // namespace quorbel::platform
