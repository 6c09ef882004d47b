/*
 * Runs real programs through HostPrograms() and checks what comes back: exit status and output, a
 * start that fails, and a run that passes its time limit.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/program.h"

namespace quorbel::platform {
namespace {

// The command interpreter, a program every Windows has.
std::string Interpreter() {
  char path[MAX_PATH];
  DWORD n = GetEnvironmentVariableA("COMSPEC", path, sizeof path);
  return n > 0 && n < sizeof path ? std::string(path, n)
                                  : std::string("C:\\windows\\system32\\cmd.exe");
}

ProgramResult RunFor(std::vector<std::string> arguments, std::int64_t limit_micros = 0) {
  ProgramCall call;
  call.arguments = std::move(arguments);
  call.time_limit_micros = limit_micros;
  call.grace_micros = 200'000;
  return HostPrograms().Run(call);
}

TEST(ProgramWin32Test, ExitStatusAndOutput) {
  // No blank before the &, since echo would print it too and the output would be "FAQ " with a
  // blank at its end.
  ProgramResult served = RunFor({Interpreter(), "/c", "echo FAQ& exit 254"});
  EXPECT_EQ(served.end, ProgramEnd::kExited);
  EXPECT_EQ(served.exit_code, 254);
  EXPECT_EQ(served.output, "FAQ\r\n");
  ProgramResult failed = RunFor({Interpreter(), "/c", "exit 3"});
  EXPECT_EQ(failed.end, ProgramEnd::kExited);
  EXPECT_EQ(failed.exit_code, 3);
}

TEST(ProgramWin32Test, AProgramThatCannotBeStarted) {
  ProgramResult result = RunFor({"C:\\nowhere\\quorbel.exe", "LIB"});
  EXPECT_EQ(result.end, ProgramEnd::kNotStarted);
  EXPECT_FALSE(result.reason.empty());
  // The length 3 keeps the zero byte in the argument; a command line ends at its first zero byte
  // and could not carry it.
  EXPECT_EQ(RunFor({Interpreter(), std::string("a\0b", 3)}).end, ProgramEnd::kNotStarted);
}

TEST(ProgramWin32Test, AProgramPastItsBoundIsEnded) {
  // A step of 0 never gets from 1 to 2, so the loop runs until it is ended.
  ProgramResult result = RunFor({Interpreter(), "/c", "for /l %i in (1,0,2) do rem"}, 300'000);
  EXPECT_EQ(result.end, ProgramEnd::kTimedOut);
}

}  // namespace
}  // namespace quorbel::platform
