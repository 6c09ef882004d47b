#include <windows.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"

namespace quorbel::platform {
namespace {

volatile LONG stop_requested = 0;

// Runs on a thread of its own: it only sets the flag that the run reads at
// its next console output.
BOOL WINAPI OnControlEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  InterlockedExchange(&stop_requested, 1);
  return TRUE;
}

constexpr std::int64_t kRepaintMicros = 50'000;

// The console's normal cursor fills the two bottom lines of an eight-line
// character cell: a quarter of its height.
constexpr DWORD kNormalCursorPercent = 25;

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

void WriteAll(HANDLE handle, const char* data, std::size_t n) {
  while (n > 0) {
    DWORD put = 0;
    DWORD chunk = n > 0x10000 ? 0x10000 : static_cast<DWORD>(n);
    if (!WriteFile(handle, data, chunk, &put, nullptr) || put == 0) return;  // console gone
    data += put;
    n -= put;
  }
}

class Win32Console : public Console {
 public:
  Win32Console() : out_(GetStdHandle(STD_OUTPUT_HANDLE)), console_(IsConsole(out_)) {}

  void WriteLine(std::string_view text) override {
    Flush();
    std::string line(text);
    line += "\r\n";
    WriteAll(out_, line.data(), line.size());
  }

  bool ShowsStatus() override { return console_; }

  bool RepaintDue() override {
    return console_ && SystemClock().MonotonicMicros() - last_repaint_ >= kRepaintMicros;
  }

  // The primitives are kept until Flush(), so that a frame costs the console
  // one burst of calls.
  void SetCursorVisible(bool visible) override {
    if (console_) frame_.push_back({Step::kCursorVisible, visible ? 1 : 0, 0, {}});
  }

  void MoveCursor(int column, int row) override {
    if (console_) frame_.push_back({Step::kMove, column, row, {}});
  }

  void SetColour(int colour) override {
    if (console_) frame_.push_back({Step::kColour, colour, 0, {}});
  }

  void Write(std::string_view text) override {
    if (console_) frame_.push_back({Step::kText, 0, 0, std::string(text)});
  }

  void EndLine() override {
    if (console_) frame_.push_back({Step::kText, 0, 0, "\r\n"});
  }

  void Flush() override {
    if (frame_.empty()) return;
    for (const Step& step : frame_) Apply(step);
    frame_.clear();
    last_repaint_ = SystemClock().MonotonicMicros();
  }

  bool StopRequested() override { return InterlockedCompareExchange(&stop_requested, 0, 0) != 0; }

  void DiscardInput() override {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (IsConsole(in)) FlushConsoleInputBuffer(in);
  }

 private:
  struct Step {
    enum Kind { kCursorVisible, kMove, kColour, kText } kind;
    int a;
    int b;
    std::string text;
  };

  void Apply(const Step& step) {
    switch (step.kind) {
      case Step::kCursorVisible: {
        CONSOLE_CURSOR_INFO info{};
        info.bVisible = step.a != 0;
        info.dwSize = kNormalCursorPercent;
        SetConsoleCursorInfo(out_, &info);
        break;
      }
      case Step::kMove: {
        // Row 1 is the top line of the window, as it was the top of the DOS
        // screen, wherever the window stands in the scroll-back buffer.
        CONSOLE_SCREEN_BUFFER_INFO screen{};
        SHORT left = 0, top = 0;
        if (GetConsoleScreenBufferInfo(out_, &screen)) {
          left = screen.srWindow.Left;
          top = screen.srWindow.Top;
        }
        COORD at;
        at.X = static_cast<SHORT>(left + step.a - 1);
        at.Y = static_cast<SHORT>(top + step.b - 1);
        SetConsoleCursorPosition(out_, at);
        break;
      }
      case Step::kColour: {
        // The PC colour numbers are the console's own foreground bits; the
        // background stays.
        CONSOLE_SCREEN_BUFFER_INFO screen{};
        WORD attributes = GetConsoleScreenBufferInfo(out_, &screen) ? screen.wAttributes : 0;
        SetConsoleTextAttribute(out_, static_cast<WORD>((attributes & 0xFFF0) | (step.a & 15)));
        break;
      }
      case Step::kText:
        WriteAll(out_, step.text.data(), step.text.size());
        break;
    }
  }

  HANDLE out_;
  bool console_;
  std::vector<Step> frame_;
  std::int64_t last_repaint_ = -kRepaintMicros;
};

}  // namespace

Console& HostConsole() {
  static Win32Console console;
  return console;
}

void OpenClosedStandardStreams() {
  static const DWORD kStreams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (DWORD stream : kStreams) {
    HANDLE handle = GetStdHandle(stream);
    SetLastError(NO_ERROR);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE &&
        (GetFileType(handle) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR)) {
      continue;
    }
    // Inheritable, so that the archiver gets it for the stream too.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE null_device =
        CreateFileA("NUL", stream == STD_INPUT_HANDLE ? GENERIC_READ : GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (null_device != INVALID_HANDLE_VALUE) SetStdHandle(stream, null_device);
  }
}

void InstallStopHandlers() {
  // A Ctrl-C that the caller had the program ignore reaches no handler.
  SetConsoleCtrlHandler(OnControlEvent, TRUE);
}

}  // namespace quorbel::platform
