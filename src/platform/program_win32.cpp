#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/path.h"
#include "platform/program.h"
#include "platform/program_ending.h"

namespace quorbel::platform {
namespace {

constexpr DWORD kWaitSliceMillis = 50;

// One argument as the C run-time of a Windows program takes its command
// line apart: as it is when nothing in it separates, else in double
// quotes, a quote inside as \", the backslashes before a quote (and before
// the closing one) doubled.
void AppendArgument(std::string* line, const std::string& argument) {
  if (!line->empty()) *line += ' ';
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
    *line += argument;
    return;
  }
  *line += '"';
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') backslashes = backslashes * 2 + 1;
    line->append(backslashes, '\\');
    backslashes = 0;
    *line += c;
  }
  line->append(backslashes * 2, '\\');
  *line += '"';
}

std::string SystemReason(DWORD error) {
  char text[512];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           error, 0, text, sizeof text, nullptr);
  std::string reason(text, n);
  while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n' ||
                             reason.back() == ' ' || reason.back() == '.')) {
    reason.pop_back();
  }
  if (reason.empty()) reason = "system error " + std::to_string(error);
  return reason;
}

// Reads what the pipe holds now, without waiting.
void ReadAvailable(HANDLE pipe, std::string* output) {
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0) return;
    char buffer[4096];
    DWORD got = 0;
    DWORD want = available < sizeof buffer ? available : sizeof buffer;
    if (!ReadFile(pipe, buffer, want, &got, nullptr) || got == 0) return;
    KeepOutput(buffer, got, output);
  }
}

class Win32Programs : public Programs {
 public:
  Win32Programs(StopSignal& stop, Clock& clock) : stop_(stop), clock_(clock) {}

  ProgramResult Run(const ProgramCall& call) override {
    ProgramResult result;
    result.reason = UnstartableCall(call);
    if (!result.reason.empty()) return result;
    std::string line;
    for (const std::string& argument : call.arguments) AppendArgument(&line, argument);
    std::string program = ToHostPath(call.arguments[0]);

    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE output_read = nullptr, output_write = nullptr;
    if (!CreatePipe(&output_read, &output_write, &inherited, 0)) {
      result.reason = SystemReason(GetLastError());
      return result;
    }
    SetHandleInformation(output_read, HANDLE_FLAG_INHERIT, 0);
    HANDLE input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                               OPEN_EXISTING, 0, nullptr);
    HANDLE errors = nullptr;
    HANDLE own_errors = GetStdHandle(STD_ERROR_HANDLE);
    if (own_errors == nullptr || own_errors == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), own_errors, GetCurrentProcess(), &errors, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
      errors = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                           OPEN_EXISTING, 0, nullptr);
    }

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output_write;
    startup.hStdError = errors;
    PROCESS_INFORMATION child{};
    std::vector<char> writable(line.begin(), line.end());
    writable.push_back('\0');
    // Suspended until it is in its job, so that nothing it starts escapes
    // the job; a group of its own, so that it can be sent Ctrl-Break alone.
    BOOL started = CreateProcessA(program.c_str(), writable.data(), nullptr, nullptr, TRUE,
                                  CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED, nullptr, nullptr,
                                  &startup, &child);
    DWORD start_error = started ? 0 : GetLastError();
    CloseHandle(output_write);
    if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
    if (errors != nullptr && errors != INVALID_HANDLE_VALUE) CloseHandle(errors);
    if (!started) {
      CloseHandle(output_read);
      result.reason = SystemReason(start_error);
      return result;
    }
    // A job is not to be had everywhere (a program may run in a job of its
    // own that allows none inside): then the program alone is ended.
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    if (job != nullptr && !AssignProcessToJobObject(job, child.hProcess)) {
      CloseHandle(job);
      job = nullptr;
    }
    ResumeThread(child.hThread);
    CloseHandle(child.hThread);
    Wait(child, job, output_read, call, &result);
    CloseHandle(output_read);
    if (job != nullptr) CloseHandle(job);
    CloseHandle(child.hProcess);
    return result;
  }

 private:
  void Wait(const PROCESS_INFORMATION& child, HANDLE job, HANDLE output, const ProgramCall& call,
            ProgramResult* result) {
    ProgramEnding ending(call, clock_.MonotonicMicros());
    auto end_it = [&] {
      if (job != nullptr) TerminateJobObject(job, 1);
      TerminateProcess(child.hProcess, 1);
      ending.Killed();
    };
    for (;;) {
      DWORD waited = WaitForSingleObject(child.hProcess, kWaitSliceMillis);
      ReadAvailable(output, &result->output);
      if (waited != WAIT_TIMEOUT) break;
      switch (ending.Look(stop_, clock_.MonotonicMicros(), result)) {
        case ProgramEnding::Step::kWait:
          break;
        case ProgramEnding::Step::kAsk:
          // Without a console to share, it cannot be asked: it is ended.
          if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, child.dwProcessId)) end_it();
          break;
        case ProgramEnding::Step::kKill:
          end_it();
          break;
      }
    }
    ReadAvailable(output, &result->output);
    if (ending.ended_by_us() && job != nullptr) TerminateJobObject(job, 1);
    DWORD code = 0;
    if (GetExitCodeProcess(child.hProcess, &code)) result->exit_code = static_cast<int>(code);
    if (!ending.ended_by_us()) result->end = ProgramEnd::kExited;
  }

  StopSignal& stop_;
  Clock& clock_;
};

}  // namespace

Programs& HostPrograms() {
  static Win32Programs programs(HostConsole(), SystemClock());
  return programs;
}

}  // namespace quorbel::platform
