#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/path.h"
#include "platform/process.h"

namespace quorbel::platform {
namespace {

// While the archiver runs, Ctrl-C and Ctrl-Break are the archiver's business:
// this handler, called before the run's own, takes them so that they do not
// stop the run afterwards. The child keeps its own default handling.
BOOL WINAPI IgnoreWhileChildRuns(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

class Win32Processes : public Processes {
 public:
  std::string Environment(std::string_view name) override {
    std::string key(name);
    std::vector<char> value(256);
    for (;;) {
      SetLastError(ERROR_SUCCESS);
      DWORD n =
          GetEnvironmentVariableA(key.c_str(), value.data(), static_cast<DWORD>(value.size()));
      if (n == 0) return std::string();
      if (n < value.size()) return std::string(value.data(), n);
      value.resize(n);
    }
  }

  std::string SearchPath() override { return Environment("PATH"); }

  CommandOutcome RunCommandInterpreter(std::string_view command,
                                       std::string_view directory) override {
    // CreateProcess reads a text only up to a NUL: a command cut there runs
    // something else, and a directory cut there is another one.
    if (command.find('\0') != command.npos || directory.find('\0') != directory.npos) {
      return CommandOutcome::Ending(CommandOutcome::End::kNotStarted);
    }
    std::string line = InterpreterCall(*this) + " " + std::string(command);
    std::string host_directory = ToHostPath(directory);

    SetConsoleCtrlHandler(IgnoreWhileChildRuns, TRUE);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    // CreateProcess may write into the command line it is given.
    std::vector<char> writable(line.begin(), line.end());
    writable.push_back('\0');
    BOOL started =
        CreateProcessA(nullptr, writable.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       host_directory.empty() ? nullptr : host_directory.c_str(), &startup, &child);
    if (!started && !host_directory.empty()) {
      // DOS went on in the old directory when the change failed; so do we.
      writable.assign(line.begin(), line.end());
      writable.push_back('\0');
      started = CreateProcessA(nullptr, writable.data(), nullptr, nullptr, TRUE, 0, nullptr,
                               nullptr, &startup, &child);
    }
    CommandOutcome outcome = CommandOutcome::Ending(CommandOutcome::End::kNotStarted);
    if (started) {
      // cmd.exe /C ends with the exit code of the last command it ran.
      DWORD code = 0;
      if (WaitForSingleObject(child.hProcess, INFINITE) == WAIT_OBJECT_0 &&
          GetExitCodeProcess(child.hProcess, &code)) {
        outcome = CommandOutcome::Exited(code);
      } else {
        // How it ended cannot be told: its work is taken as incomplete.
        outcome = CommandOutcome::Ending(CommandOutcome::End::kKilled);
      }
      CloseHandle(child.hThread);
      CloseHandle(child.hProcess);
    }
    SetConsoleCtrlHandler(IgnoreWhileChildRuns, FALSE);
    return outcome;
  }
};

// What cmd.exe takes apart: blanks and its own operators; '%' it expands
// even inside double quotes.
bool PlainForCmd(unsigned char c) {
  if (c <= ' ' || c == 127) return false;
  switch (c) {
    case '"':
    case '^':
    case '%':
    case '&':
    case '|':
    case '<':
    case '>':
    case '(':
    case ')':
      return false;
    default:
      return true;
  }
}

}  // namespace

void IgnoreBrokenPipes() {}

Processes& HostProcesses() {
  static Win32Processes processes;
  return processes;
}

std::string QuoteForInterpreter(std::string_view text) {
  if (std::all_of(text.begin(), text.end(), PlainForCmd)) return std::string(text);
  // First as the program reads its command line: in double quotes, a quote
  // inside as \", backslashes before a quote doubled. Then every character
  // cmd.exe acts on, the quotes included, after a caret: cmd.exe then sees
  // no quoted part at all, takes each such character as it is and drops the
  // carets, and "^%" breaks up every %NAME% it would expand.
  std::string argument = "\"";
  std::size_t backslashes = 0;
  for (char c : text) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') backslashes = backslashes * 2 + 1;
    argument.append(backslashes, '\\');
    backslashes = 0;
    argument += c;
  }
  argument.append(backslashes * 2, '\\');
  argument += '"';
  std::string quoted;
  for (char c : argument) {
    if (std::string_view("()%!^\"<>&|").find(c) != std::string_view::npos) quoted += '^';
    quoted += c;
  }
  return quoted;
}

std::string InterpreterCall(Processes& processes) {
  std::string interpreter = processes.Environment("COMSPEC");
  if (interpreter.empty()) interpreter = "cmd.exe";
  if (interpreter.find(' ') != std::string::npos && interpreter.front() != '"') {
    interpreter = "\"" + interpreter + "\"";
  }
  return interpreter + " /C";
}

}  // namespace quorbel::platform
