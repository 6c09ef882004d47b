#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "platform/fault.h"

#ifndef QUORBEL_MAINTAINER_MAIL
#define QUORBEL_MAINTAINER_MAIL "quorbel-maintainer@localhost"
#endif

extern "C" char __executable_start;  // set by the linker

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
  while (n > 0) {
    ssize_t put = write(STDOUT_FILENO, text, n);
    if (put <= 0) return;
    text += put;
    n -= static_cast<std::size_t>(put);
  }
}

void Put(const char* text) { Put(text, std::strlen(text)); }

void PutHex4(unsigned value) {
  static const char kDigits[] = "0123456789ABCDEF";
  char digits[4];
  for (int i = 3; i >= 0; --i) {
    digits[i] = kDigits[value & 15];
    value >>= 4;
  }
  Put(digits, 4);
}

void OnArithmeticTrap(int, siginfo_t* info, void*) {
  auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  auto base = reinterpret_cast<std::uintptr_t>(&__executable_start);
  ReportFault(kFaultDivision, address >= base ? address - base : 0);
}

void OnOutOfMemory() { ReportFault(kFaultOutOfMemory, 0); }

}  // namespace

void InstallFaultReport() {
  struct sigaction action {};
  action.sa_sigaction = OnArithmeticTrap;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO;
  sigaction(SIGFPE, &action, nullptr);
  std::set_new_handler(OnOutOfMemory);
}

void ReportFault(int number, std::uintptr_t address) {
  if (isatty(STDOUT_FILENO) == 1) Put("\x1b[0m\x1b[2J\x1b[H");
  char code[5] = {static_cast<char>('0' + number / 100 % 10),
                  static_cast<char>('0' + number / 10 % 10), static_cast<char>('0' + number % 10),
                  'h', '\n'};
  Put(kRunTimeError);
  Put(code, 5);
  Put(kFaultPlace);
  PutHex4(static_cast<unsigned>((address >> 16) & 0xFFFF));
  Put(":");
  PutHex4(static_cast<unsigned>(address & 0xFFFF));
  Put("\n");
  Put(kPleaseReport);
  Put(QUORBEL_MAINTAINER_MAIL "\n");
  _exit(number);
}

}  // namespace quorbel::platform
