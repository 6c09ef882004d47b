// Windows XP has no GetTickCount64, yet the static thread library beneath
// std::thread and std::mutex imports it, and a program with that import
// does not start on XP. Every program links this stand-in in its place
// (see CMakeLists.txt beside this file): the system's function where the
// system has one, else the milliseconds of the performance counter, which
// XP has and which, unlike GetTickCount, does not wrap after 49.7 days.
#include "platform/tick_count_win32.h"

#include <windows.h>

#include <atomic>

namespace quorbel::platform::win32 {
namespace {

std::atomic<TickCount64Function> g_system{nullptr};
std::atomic<bool> g_looked_up{false};

ULONGLONG WINAPI TickCount64StandIn() {
  if (!g_looked_up.load(std::memory_order_acquire)) {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    FARPROC found = kernel != nullptr ? GetProcAddress(kernel, "GetTickCount64") : nullptr;
    g_system.store(reinterpret_cast<TickCount64Function>(reinterpret_cast<void (*)()>(found)),
                   std::memory_order_relaxed);
    g_looked_up.store(true, std::memory_order_release);
  }
  TickCount64Function system = g_system.load(std::memory_order_relaxed);
  return system != nullptr ? system() : CounterMilliseconds();
}

}  // namespace

std::uint64_t CounterMilliseconds() {
  LARGE_INTEGER frequency;
  LARGE_INTEGER now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  std::uint64_t per_second = static_cast<std::uint64_t>(frequency.QuadPart);
  std::uint64_t counter = static_cast<std::uint64_t>(now.QuadPart);
  return counter / per_second * 1000 + counter % per_second * 1000 / per_second;
}

}  // namespace quorbel::platform::win32

// The import's slot under the linker's name for it: the thread library
// calls through this pointer, which the linker would otherwise take from
// kernel32's import library.
extern "C" {
#if defined(__i386__)
quorbel::platform::win32::TickCount64Function quorbel_get_tick_count_64 __asm__(
    "__imp__GetTickCount64@0") = quorbel::platform::win32::TickCount64StandIn;
#else
quorbel::platform::win32::TickCount64Function quorbel_get_tick_count_64 __asm__(
    "__imp_GetTickCount64") = quorbel::platform::win32::TickCount64StandIn;
#endif
}

namespace quorbel::platform::win32 {

TickCount64Function TickCount64Import() {
  return quorbel_get_tick_count_64;
}

}  // namespace quorbel::platform::win32
