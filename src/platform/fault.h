#ifndef QUORBEL_PLATFORM_FAULT_H_
#define QUORBEL_PLATFORM_FAULT_H_

#include <cstdint>

namespace quorbel::platform {

inline constexpr int kFaultDivision = 200;
inline constexpr int kFaultOutOfMemory = 203;

// Makes an arithmetic trap and memory exhaustion end the process with the
// fault report and the fault number as exit code.
void InstallFaultReport();

// Clears the screen (only on a terminal), writes the three report lines in
// code page 866 and ends the process with `number`. `address` is the code
// address of the fault relative to the start of the program image, 0 when
// unknown. Safe to call from a signal handler.
[[noreturn]] void ReportFault(int number, std::uintptr_t address);

}  // namespace quorbel::platform

#endif  // QUORBEL_PLATFORM_FAULT_H_
