#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "platform/fault.h"
#include "platform/fault_text.h"

#if QUORBEL_HAVE_EXECUTABLE_START
extern "C" char __executable_start;  // set by the linker
#endif

namespace quorbel::platform {
namespace {

void Put(const char* text, std::size_t n) {
  while (n > 0) {
    ssize_t put = write(STDOUT_FILENO, text, n);
    if (put <= 0) return;
    text += put;
    n -= static_cast<std::size_t>(put);
  }
}

void Put(const char* text) {
  Put(text, std::strlen(text));
}

// The fault's code address from the start of the program image; 0 (no
// address known) where the linker does not say where the image starts.
std::uintptr_t ImageOffset(const void* address) {
#if QUORBEL_HAVE_EXECUTABLE_START
  auto at = reinterpret_cast<std::uintptr_t>(address);
  auto base = reinterpret_cast<std::uintptr_t>(&__executable_start);
  return at >= base ? at - base : 0;
#else
  static_cast<void>(address);
  return 0;
#endif
}

void OnArithmeticTrap(int, siginfo_t* info, void*) {
  ReportFault(kFaultDivision, ImageOffset(info->si_addr));
}

void OnOutOfMemory() {
  ReportFault(kFaultOutOfMemory, 0);
}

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
  char report[fault_text::kReportCapacity];
  Put(report, fault_text::FormatReport(number, address, "\n", report));
  _exit(number);
}

}  // namespace quorbel::platform
