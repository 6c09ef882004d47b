#include <windows.h>

#include <cstring>
#include <new>

#include "platform/fault.h"

#ifndef QUORBEL_MAINTAINER_MAIL
#define QUORBEL_MAINTAINER_MAIL "quorbel-maintainer@localhost"
#endif

namespace quorbel::platform {
namespace {

// The report's texts in code page 866.
constexpr char kRunTimeError[] =
    "\x8e\xe8\xa8\xa1\xaa\xa0\x20\xa2\xeb\xaf\xae\xab\xad\xa5\xad\xa8\xef\x20\xaf\xe0\xae\xa3"
    "\xe0\xa0\xac\xac\xeb\x3a\x20";  // "Ошибка выполнения программы: "
constexpr char kFaultPlace[] = "\x8c\xa5\xe1\xe2\xae\x20\xae\xe8\xa8\xa1\xaa\xa8\x3a\x20";
// "Место ошибки: "
constexpr char kPleaseReport[] =
    "\x91\xae\xae\xa1\xe9\xa8\xe2\xa5\x2c\x20\xaf\xae\xa6\xa0\xab\xe3\xa9\xe1\xe2\xa0\x2c\x20"
    "\xae\xa1\x20\xae\xe8\xa8\xa1\xaa\xa5\x20\xaf\xae\x20\xa0\xa4\xe0\xa5\xe1\xe3\x3a\x20";
// "Сообщите, пожалуйста, об ошибке по адресу: "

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
