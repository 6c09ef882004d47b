/*
 * Drives ProgramEnding with invented times and a stop flag, so no program is started and each step
 * falls on an exact turn. One test walks whole runs through Look() and notes when it asks and
 * kills; the other checks the sleep times and what Killed() changes.
 */
#include "platform/program_ending.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/fakes.h"

namespace quorbel::platform {
namespace {

using Step = ProgramEnding::Step;

TEST(ProgramEndingTest, AsksOnceThenKillsItsGraceTimeLater) {
  static const struct {
    const char* what;
    std::int64_t limit;  // 0: no bound
    bool stop_at_30;     // a stop signal comes at 30
    // Look() writes the end only when it asks, so a run never asked keeps the default kNotStarted.
    ProgramEnd end;
    std::int64_t asked_at;  // -1: never
  } cases[] = {
      {"no bound, no stop", 0, false, ProgramEnd::kNotStarted, -1},
      {"a bound of 50", 50, false, ProgramEnd::kTimedOut, 50},
      {"a stop before the bound", 50, true, ProgramEnd::kStopped, 30},
      {"a stop and no bound", 0, true, ProgramEnd::kStopped, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramCall call;
    call.time_limit_micros = c.limit;
    call.grace_micros = 20;
    testing::StopFlag stop;
    ProgramResult result;
    ProgramEnding ending(call, 0);
    std::int64_t asked = -1, killed = -1;
    // With a bound of 50 and a grace of 20, Look() asks at 50, waits at 60 and kills at 70; going
    // on to 200 shows that neither step comes twice.
    for (std::int64_t now = 0; now <= 200; now += 10) {
      stop.stopped = c.stop_at_30 && now >= 30;
      switch (ending.Look(stop, now, &result)) {
        case Step::kWait:
          break;
        case Step::kAsk:
          EXPECT_EQ(asked, -1) << "asked again at " << now;
          asked = now;
          break;
        case Step::kKill:
          EXPECT_EQ(killed, -1) << "killed again at " << now;
          killed = now;
          break;
      }
    }
    EXPECT_EQ(result.end, c.end);
    EXPECT_EQ(asked, c.asked_at);
    EXPECT_EQ(killed, c.asked_at < 0 ? -1 : c.asked_at + 20);
    EXPECT_EQ(ending.ended_by_us(), c.asked_at >= 0);
  }
}

TEST(ProgramEndingTest, AProgramKilledAtOnceIsNotKilledAgain) {
  ProgramCall call;
  call.time_limit_micros = 10;
  call.grace_micros = 5;
  testing::StopFlag stop;
  ProgramResult result;
  ProgramEnding ending(call, 100);
  // The deadline is 100 + 10 = 110, six past 104.
  EXPECT_EQ(ending.MicrosToNextStep(104), 6);
  EXPECT_EQ(ending.Look(stop, 104, &result), Step::kWait);
  EXPECT_EQ(ending.Look(stop, 110, &result), Step::kAsk);
  // Asked at 110 with a grace of 5, the kill is due at 115.
  EXPECT_EQ(ending.MicrosToNextStep(112), 3);
  ending.Killed();
  // Well past 115, so only Killed() keeps this from being kKill.
  EXPECT_EQ(ending.Look(stop, 200, &result), Step::kWait);
  EXPECT_GT(ending.MicrosToNextStep(200), 1'000'000'000);
  EXPECT_EQ(result.end, ProgramEnd::kTimedOut);
}

}  // namespace
}  // namespace quorbel::platform
