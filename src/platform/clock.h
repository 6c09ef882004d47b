#ifndef QUORBEL_PLATFORM_CLOCK_H_
#define QUORBEL_PLATFORM_CLOCK_H_

#include <cstdint>

namespace quorbel::platform {

// One reading of the local date and time, to the hundredth of a second.
struct ClockStamp {
  std::uint16_t year = 0;   // four digits
  std::uint16_t month = 0;  // 1 to 12
  std::uint16_t day = 0;    // 1 to 31
  std::uint16_t hour = 0;
  std::uint16_t minute = 0;
  std::uint16_t second = 0;
  std::uint16_t hundredths = 0;  // 0 to 99

  friend bool operator==(const ClockStamp&, const ClockStamp&) = default;
};

inline constexpr std::int64_t kMicrosPerHundredth = 10'000;

// Every reading of the date and time, and every wait, goes through a Clock,
// so that tests can set the time and wait without waiting.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual ClockStamp Now() = 0;

  // A reading, with *micros_left set to about how much real time is left
  // until the clock shows its next hundredth, so that a wait for it can
  // sleep once. A clock that cannot tell says a whole hundredth.
  virtual ClockStamp NowWithRemainder(std::int64_t* micros_left) {
    *micros_left = kMicrosPerHundredth;
    return Now();
  }

  // Elapsed time in microseconds from an arbitrary start, which setting the
  // date and time does not move: what every wait measures its bound by.
  virtual std::int64_t MonotonicMicros() = 0;

  // Gives up the processor for about the given time (nothing for 0 or
  // less). On POSIX a stop signal ends the sleep early, so that the caller
  // can look at the stop at once.
  virtual void SleepMicros(std::int64_t micros) = 0;
};

// The host's local clock, and the host's elapsed time and sleep.
Clock& SystemClock();

}  // namespace quorbel::platform

#endif  // QUORBEL_PLATFORM_CLOCK_H_
