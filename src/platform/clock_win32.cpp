#include <windows.h>

#include "platform/clock.h"

namespace quorbel::platform {
namespace {

class Win32Clock : public Clock {
 public:
  ClockStamp Now() override {
    std::int64_t micros_left = 0;
    return NowWithRemainder(&micros_left);
  }

  // The system time moves in ticks of up to about 16 ms: the remainder
  // said here may pass without a new reading, and the caller then asks
  // again.
  ClockStamp NowWithRemainder(std::int64_t* micros_left) override {
    SYSTEMTIME local{};
    GetLocalTime(&local);
    *micros_left = (10 - local.wMilliseconds % 10) * 1000;
    ClockStamp stamp;
    stamp.year = local.wYear;
    stamp.month = local.wMonth;
    stamp.day = local.wDay;
    stamp.hour = local.wHour;
    stamp.minute = local.wMinute;
    stamp.second = local.wSecond > 59 ? 59 : local.wSecond;
    stamp.hundredths = static_cast<std::uint16_t>(local.wMilliseconds / 10);
    return stamp;
  }

  std::int64_t MonotonicMicros() override {
    static const LONGLONG frequency = [] {
      LARGE_INTEGER f{};
      QueryPerformanceFrequency(&f);
      return f.QuadPart > 0 ? f.QuadPart : 1;
    }();
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    // Split to keep the product within 64 bits for any uptime.
    return static_cast<std::int64_t>(now.QuadPart / frequency * 1'000'000 +
                                     now.QuadPart % frequency * 1'000'000 / frequency);
  }

  void SleepMicros(std::int64_t micros) override {
    if (micros <= 0) return;
    // Sleep counts milliseconds; round up so that a short wait still waits.
    Sleep(static_cast<DWORD>((micros + 999) / 1000));
  }
};

}  // namespace

Clock& SystemClock() {
  static Win32Clock clock;
  return clock;
}

}  // namespace quorbel::platform
