#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "platform/fault.h"
#include "platform/fault_text.h"

extern "C" char __executable_start;  // set by the linker

namespace quorbel::platform {
namespace {

using fault_text::kFaultPlace;
using fault_text::kPleaseReport;
using fault_text::kRunTimeError;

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
