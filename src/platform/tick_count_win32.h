#ifndef QUORBEL_PLATFORM_TICK_COUNT_WIN32_H_
#define QUORBEL_PLATFORM_TICK_COUNT_WIN32_H_

#include <cstdint>

namespace quorbel::platform::win32 {

// Milliseconds of the performance counter: the tick count on a Windows
// without GetTickCount64.
std::uint64_t CounterMilliseconds();

// What a call of GetTickCount64 in the programs runs.
using TickCount64Function = unsigned long long(__stdcall*)();
TickCount64Function TickCount64Import();

}  // namespace quorbel::platform::win32

#endif  // QUORBEL_PLATFORM_TICK_COUNT_WIN32_H_
