/*
 * Turns an integer division fault or a failed allocation into the fault report and ends the
 * process with the fault number as exit code. Both handlers end in ReportFault, which does not
 * return: it formats the report in a stack buffer, so that it needs no heap when memory has run
 * out.
 */
#include <windows.h>

#include <new>

#include "platform/fault.h"
#include "platform/fault_text.h"

namespace quorbel::platform {
namespace {

void Put(const char* text, std::size_t n) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  while (n > 0) {
    DWORD put = 0;
    if (!WriteFile(out, text, static_cast<DWORD>(n), &put, nullptr) || put == 0) return;
    text += put;
    n -= put;
  }
}

// What the mode set of the DOS report did: light grey on black, empty
// screen, cursor home.
void ClearConsole(HANDLE out) {
  CONSOLE_SCREEN_BUFFER_INFO screen{};
  if (!GetConsoleScreenBufferInfo(out, &screen)) return;
  DWORD cells = static_cast<DWORD>(screen.dwSize.X) * static_cast<DWORD>(screen.dwSize.Y);
  COORD home{0, 0};
  DWORD done = 0;
  SetConsoleTextAttribute(out, 7);
  FillConsoleOutputCharacterA(out, ' ', cells, home, &done);
  FillConsoleOutputAttribute(out, 7, cells, home, &done);
  SetConsoleCursorPosition(out, home);
}

// Other exceptions go on to the next handler. The place is counted from the base of the
// executable: a fault at 0x41ABCD with the base at 0x400000 gives 0x1ABCD, shown as 0001:ABCD.
LONG WINAPI OnException(EXCEPTION_POINTERS* pointers) {
  DWORD code = pointers->ExceptionRecord->ExceptionCode;
  if (code != EXCEPTION_INT_DIVIDE_BY_ZERO && code != EXCEPTION_INT_OVERFLOW) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  auto address = reinterpret_cast<std::uintptr_t>(pointers->ExceptionRecord->ExceptionAddress);
  auto base = reinterpret_cast<std::uintptr_t>(GetModuleHandleA(nullptr));
  ReportFault(kFaultDivision, address >= base ? address - base : 0);
}

void OnOutOfMemory() {
  ReportFault(kFaultOutOfMemory, 0);
}

}  // namespace

void InstallFaultReport() {
  // The 1 puts this handler at the front of the list; vectored handlers run before any __try block
  // sees the exception.
  AddVectoredExceptionHandler(1, OnException);
  std::set_new_handler(OnOutOfMemory);
}

void ReportFault(int number, std::uintptr_t address) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  // GetConsoleMode fails for a file or a pipe, so redirected output holds the report alone.
  if (GetConsoleMode(out, &mode)) ClearConsole(out);
  char report[fault_text::kReportCapacity];
  Put(report, fault_text::FormatReport(number, address, "\r\n", report));
  // As _exit: no destructors, no buffers of a state that is not trusted.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(number));
  // Keeps the [[noreturn]] promise for the compiler, as TerminateProcess is not declared so.
  ExitProcess(static_cast<UINT>(number));
}

}  // namespace quorbel::platform
