#include <time.h>

#include "platform/clock.h"

namespace quorbel::platform {
namespace {

class PosixClock : public Clock {
 public:
  ClockStamp Now() override {
    std::int64_t micros_left = 0;
    return NowWithRemainder(&micros_left);
  }

  ClockStamp NowWithRemainder(std::int64_t* micros_left) override {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    *micros_left = kMicrosPerHundredth - (now.tv_nsec / 1000) % kMicrosPerHundredth;
    tm local{};
    localtime_r(&now.tv_sec, &local);
    auto field = [](long value) { return static_cast<std::uint16_t>(value); };
    return ClockStamp{
        .year = field(local.tm_year + 1900),
        .month = field(local.tm_mon + 1),
        .day = field(local.tm_mday),
        .hour = field(local.tm_hour),
        .minute = field(local.tm_min),
        // A leap second reads as 59, as DOS never showed 60.
        .second = field(local.tm_sec > 59 ? 59 : local.tm_sec),
        .hundredths = field(now.tv_nsec / 10'000'000),
    };
  }

  std::int64_t MonotonicMicros() override {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
  }

  // One nanosleep: a stop signal interrupts it (the stop handlers do not
  // restart calls), and the caller then sees the stop.
  void SleepMicros(std::int64_t micros) override {
    if (micros <= 0) return;
    timespec wait{};
    wait.tv_sec = static_cast<time_t>(micros / 1'000'000);
    wait.tv_nsec = static_cast<long>((micros % 1'000'000) * 1000);
    nanosleep(&wait, nullptr);
  }
};

}  // namespace

Clock& SystemClock() {
  static PosixClock clock;
  return clock;
}

}  // namespace quorbel::platform
