#include "fido/msgid_serial.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/support/fakes.h"

namespace quorbel::fido {
namespace {

std::string Show(const ClockStamp& s) {
  return std::to_string(s.year) + "-" + std::to_string(s.month) + "-" + std::to_string(s.day) +
         " " + std::to_string(s.hour) + ":" + std::to_string(s.minute) + ":" +
         std::to_string(s.second) + "." + std::to_string(s.hundredths);
}

TEST(MsgIdSerialTest, Serials) {
  static const struct {
    ClockStamp stamp;
    std::uint8_t counter;
    const char* serial;
  } kCases[] = {
      {{2024, 5, 17, 13, 45, 30, 25}, 0, "903ffd19"},
      {{2024, 5, 17, 13, 45, 30, 25}, 1, "7a423d19"},
      {{2010, 10, 10, 10, 10, 10, 10}, 0, "224a810a"},
      {{2010, 10, 10, 10, 10, 10, 10}, 20, "224a810a"},
      {{2010, 10, 10, 10, 10, 10, 10}, 19, "8075410a"},
      {{1999, 12, 31, 23, 59, 59, 99}, 0, "49f7bfe3"},
      {{2024, 3, 7, 9, 5, 0, 0}, 0, "61fa9e00"},
      {{2024, 3, 7, 9, 5, 0, 0}, 255, "181c5e00"},  // 255 % 20 == 15
  };
  for (const auto& c : kCases) {
    text::ShortText serial = MsgIdSerial(c.counter, c.stamp);
    EXPECT_EQ(serial.view(), c.serial) << Show(c.stamp) << " counter " << int{c.counter};
  }
}

TEST(MsgIdSerialTest, SerialIsAlwaysEightLowerCaseDigits) {
  for (std::uint32_t value : {0u, 0xFu, 0xABCDEF01u, 0xFFFFFFFFu}) {
    std::string text = SerialText(value).str();
    ASSERT_EQ(text.size(), 8u) << value;
    for (char c : text) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << text;
  }
  EXPECT_EQ(SerialText(0xABCDEF01u).view(), "abcdef01");
  EXPECT_EQ(SerialText(0xFu).view(), "0000000f");
}

TEST(MsgIdSerialTest, CounterWrapsAfter256) {
  MessageCounter counter;
  for (int i = 0; i < 255; ++i) counter.Raise();
  EXPECT_EQ(counter.value(), 255);
  counter.Raise();
  EXPECT_EQ(counter.value(), 0);
}

TEST(MsgIdSerialTest, SourceNeverRepeatsAWrittenSerial) {
  testing::StopFlag stop;
  testing::FixedClock clock({2024, 3, 7, 9, 5, 0, 0});
  clock.set_ticking(true);
  SerialSource serials(clock, stop);
  std::set<std::uint32_t> seen;
  // 300 messages cross the counter's wrap; every serial stays new.
  for (int i = 0; i < 300; ++i) {
    std::uint32_t serial = 0;
    ASSERT_TRUE(serials.Next("", &serial)) << "message " << i;
    EXPECT_TRUE(seen.insert(serial).second) << "message " << i << " repeats " << serial;
    serials.Written(serial);
  }
  EXPECT_EQ(serials.counter().value(), 300 % 256);
}

TEST(MsgIdSerialTest, ClockSetBackDoesNotRepeatASerial) {
  testing::StopFlag stop;
  // A thousand messages, then the clock goes back to where it started: the
  // readings come again, their serials must not.
  testing::FixedClock clock({2024, 3, 7, 9, 5, 0, 0});
  clock.set_ticking(true);
  SerialSource serials(clock, stop);
  std::set<std::uint32_t> seen;
  for (int round = 0; round < 2; ++round) {
    clock.Set({2024, 3, 7, 9, 5, 0, 0});
    for (int i = 0; i < 1000; ++i) {
      std::uint32_t serial = 0;
      ASSERT_TRUE(serials.Next("", &serial)) << "round " << round << " message " << i;
      EXPECT_TRUE(seen.insert(serial).second) << "round " << round << " message " << i;
      serials.Written(serial);
    }
  }
}

TEST(MsgIdSerialTest, SourceWaitsForTheNextHundredth) {
  testing::StopFlag stop;
  // The counter makes 20 serials of one reading; the 21st message must wait
  // for the clock.
  testing::FixedClock clock({2024, 3, 7, 9, 5, 0, 0});
  SerialSource serials(clock, stop);
  std::uint32_t serial = 0;
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(serials.Next("", &serial)) << i;
    EXPECT_EQ(serial, MsgIdNumber(static_cast<std::uint8_t>(i), {2024, 3, 7, 9, 5, 0, 0}));
    serials.Written(serial);
  }
  // A clock that stands still: the call gives up instead of hanging, having
  // slept a hundredth at a time (a poll would have read it thousands of
  // times in that second).
  int readings_before = clock.readings();
  EXPECT_FALSE(serials.Next("", &serial));
  EXPECT_LE(clock.readings() - readings_before, 110);
  EXPECT_EQ(serials.counter().value(), 20);
  clock.set_ticking(true);
  ASSERT_TRUE(serials.Next("", &serial));
  EXPECT_EQ(serial, MsgIdNumber(20, {2024, 3, 7, 9, 5, 0, 1}));
}

TEST(MsgIdSerialTest, SleepUntilTheNextHundredth) {
  static const struct {
    std::int64_t micros_left, now, deadline, sleep;
  } cases[] = {
      {3000, 0, 1'000'000, 3020},        // just past the hundredth
      {0, 0, 1'000'000, 20},             // the hundredth is there
      {50'000, 0, 1'000'000, 10'020},    // a clock's remainder past a hundredth
      {3000, 999'000, 1'000'000, 1000},  // never past the deadline
      {3000, 1'000'001, 1'000'000, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SleepBeforeNextReading(c.micros_left, c.now, c.deadline), c.sleep)
        << c.micros_left << " " << c.now << " " << c.deadline;
  }
}

TEST(MsgIdSerialTest, FailedMessageLeavesTheSerialFree) {
  testing::StopFlag stop;
  testing::FixedClock clock({2024, 3, 7, 9, 5, 0, 0});
  SerialSource serials(clock, stop);
  std::uint32_t first = 0, again = 0;
  ASSERT_TRUE(serials.Next("", &first));
  // Not written: the next message gets the same serial step.
  ASSERT_TRUE(serials.Next("", &again));
  EXPECT_EQ(first, again);
  EXPECT_EQ(serials.counter().value(), 0);
}

TEST(MsgIdSerialTest, NextAfterNewReadingNeedsAMovingClock) {
  testing::StopFlag stop;
  testing::FixedClock clock({2024, 3, 7, 9, 5, 0, 0});
  SerialSource serials(clock, stop);
  std::uint32_t serial = 0;
  ASSERT_TRUE(serials.Next("", &serial));
  EXPECT_FALSE(serials.NextAfterNewReading("", &serial));
  clock.set_ticking(true);
  ASSERT_TRUE(serials.NextAfterNewReading("", &serial));
  EXPECT_NE(serial, MsgIdNumber(0, {2024, 3, 7, 9, 5, 0, 0}));
}

}  // namespace
}  // namespace quorbel::fido
