#include <windows.h>

#include <cstring>
#include <new>

#include "platform/fault.h"
#include "platform/fault_text.h"

namespace quorbel::platform {
namespace {

using fault_text::kFaultPlace;
using fault_text::kPleaseReport;
using fault_text::kRunTimeError;

void Put(const char* text, std::size_t n) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  while (n > 0) {
    DWORD put = 0;
    if (!WriteFile(out, text, static_cast<DWORD>(n), &put, nullptr) || put == 0) return;
    text += put;
    n -= put;
  }
}

void Put(const char* text) {
  Put(text, std::strlen(text));
}

void PutHex4(unsigned value) {
  static const char kDigits[] = "0123456789ABCDEF";
  char digits[4];
  for (int i = 3; i >= 0; --i) {
    digits[i] = kDigits[value & 15];
    value >>= 4;
  }
  Put(digits, 4);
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
  AddVectoredExceptionHandler(1, OnException);
  std::set_new_handler(OnOutOfMemory);
}

void ReportFault(int number, std::uintptr_t address) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(out, &mode)) ClearConsole(out);
  char code[6] = {static_cast<char>('0' + number / 100 % 10),
                  static_cast<char>('0' + number / 10 % 10),
                  static_cast<char>('0' + number % 10),
                  'h',
                  '\r',
                  '\n'};
  Put(kRunTimeError);
  Put(code, 6);
  Put(kFaultPlace);
  PutHex4(static_cast<unsigned>((address >> 16) & 0xFFFF));
  Put(":");
  PutHex4(static_cast<unsigned>(address & 0xFFFF));
  Put("\r\n");
  Put(kPleaseReport);
  Put(QUORBEL_MAINTAINER_MAIL "\r\n");
  // As _exit: no destructors, no buffers of a state that is not trusted.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(number));
  ExitProcess(static_cast<UINT>(number));
}

}  // namespace quorbel::platform
