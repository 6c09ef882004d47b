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
  ScopedVariable(const char* name, const char* value) : name_(name) {
    char old[4096];
    DWORD n = GetEnvironmentVariableA(name, old, sizeof old);
    had_ = n > 0 && n < sizeof old;
    if (had_) old_.assign(old, n);
    SetEnvironmentVariableA(name, value);
  }
  ~ScopedVariable() { SetEnvironmentVariableA(name_, had_ ? old_.c_str() : nullptr); }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

TEST(ProcessesWin32Test, Environment) {
  auto& processes = HostProcesses();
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
  std::string comspec = processes.Environment("COMSPEC");
  // COMSPEC as set, and cmd.exe when it is not.
  static const char* const kInterpreters[] = {"as set", "unset"};
  for (const char* interpreter : kInterpreters) {
    SCOPED_TRACE(interpreter);
    ScopedVariable variable(
        "COMSPEC", interpreter == kInterpreters[0] && !comspec.empty() ? comspec.c_str() : nullptr);
    std::filesystem::remove(dir.path() / "ARCHIVES" / "where.txt");
    processes.RunCommandInterpreter("cd > where.txt", archives);
    EXPECT_EQ(std::filesystem::current_path(), before);
    ASSERT_TRUE(std::filesystem::exists(dir.path() / "ARCHIVES" / "where.txt"));
    EXPECT_EQ(Trimmed(ReadFile(dir.path() / "ARCHIVES" / "where.txt")) + "\\", archives);
  }
}

TEST(ProcessesWin32Test, InterpreterGetsTheTextAfterSlashC) {
  TempDir dir;
  std::string base = ToHostPath(dir.dir());
  testing::WriteFile(dir.path() / "ARCHIVES" / "SHOW.CMD", "@echo %*> args.txt\r\n");
  HostProcesses().RunCommandInterpreter("SHOW.CMD -x " + base + "DOCS.ZIP readme.txt",
                                        base + "ARCHIVES\\");
  EXPECT_EQ(Trimmed(ReadFile(dir.path() / "ARCHIVES" / "args.txt")),
            "-x " + base + "DOCS.ZIP readme.txt");
}

TEST(ProcessesWin32Test, MissingDirectoryRunsInTheCurrentOne) {
  TempDir dir;
  std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  HostProcesses().RunCommandInterpreter("echo ran> ran.txt", ToHostPath(dir.dir()) + "NONE\\");
  std::filesystem::current_path(before);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "ran.txt"));
}

}  // namespace
}  // namespace quorbel::platform
