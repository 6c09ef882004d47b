#include "platform/tick_count_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quorbel::platform::win32 {
namespace {

// The programs call the stand-in, not kernel32's GetTickCount64, and where
// the system has the function the stand-in gives its value.
TEST(TickCountTest, ProgramsCallTheStandInWhichForwardsToTheSystem) {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  auto system = reinterpret_cast<TickCount64Function>(
      reinterpret_cast<void (*)()>(GetProcAddress(kernel, "GetTickCount64")));
  ASSERT_NE(system, nullptr) << "this Windows has GetTickCount64";
  TickCount64Function import = TickCount64Import();
  EXPECT_NE(import, system);
  std::uint64_t before = system();
  std::uint64_t seen = import();
  std::uint64_t after = system();
  EXPECT_LE(before, seen);
  EXPECT_LE(seen, after);
}

// XP's stand-in: milliseconds that go on as the tick count does.
TEST(TickCountTest, CounterMillisecondsKeepPaceWithTheTickCount) {
  DWORD start_ticks = GetTickCount();
  std::uint64_t start = CounterMilliseconds();
  std::uint64_t last = start;
  while (GetTickCount() - start_ticks < 100) {
    std::uint64_t now = CounterMilliseconds();
    ASSERT_GE(now, last);
    last = now;
    Sleep(1);
  }
  std::uint64_t elapsed = CounterMilliseconds() - start;
  EXPECT_GE(elapsed, 80u);
  EXPECT_LE(elapsed, 5000u);
}

// The thread library's timed waits run on the stand-in.
TEST(TickCountTest, TimedWaitEndsAfterItsTime) {
  std::mutex mutex;
  std::condition_variable never;
  std::unique_lock<std::mutex> lock(mutex);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(never.wait_for(lock, std::chrono::milliseconds(50)), std::cv_status::timeout);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
}

}  // namespace
}  // namespace quorbel::platform::win32
