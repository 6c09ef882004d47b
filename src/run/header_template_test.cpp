/*
 * Checks the expansion of the "@@@" macros and the copying of header.tpl by comparing whole output
 * texts. The ExpandMacros tests call it directly with hand-made MacroValues and a fake clock, so
 * that dates and times are known in advance. The WriteTemplateLines test goes through real files
 * in a temporary directory and reads back what was written.
 */
#include "run/header_template.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file_system.h"
#include "tests/support/fakes.h"

namespace quorbel::run {
namespace {

using quorbel::testing::FixedClock;
using quorbel::testing::ReadFile;
using quorbel::testing::TempDir;
using quorbel::testing::WriteFile;

// A clock whose seconds go up by one with each reading.
class SteppingClock : public platform::Clock {
 public:
  platform::ClockStamp Now() override {
    // The seconds are the count of earlier readings, so the first reading shows 00 and the second
    // 01. The cast is needed because braces allow no narrowing from int.
    platform::ClockStamp now = {2024, 3, 7, 9, 5, static_cast<std::uint16_t>(readings), 0};
    ++readings;
    return now;
  }
  // Its elapsed time moves only with its sleeps.
  std::int64_t MonotonicMicros() override { return micros; }
  void SleepMicros(std::int64_t m) override { micros += m > 0 ? m : 0; }
  int readings = 0;
  std::int64_t micros = 0;
};

using testing::Printable;

// Rows that leave out requester and robot get the member defaults. The members are filled in
// order, so a row that sets the robot must give a requester too, "x" where the name plays no part.
TEST(ExpandMacrosTest, Lines) {
  // Three of these with two blanks make 302 characters, well past the cut at 255.
  const std::string kLongRobot(100, 'R');
  static const struct {
    std::string line;
    std::string expected;
    std::string requester = "John Ronald Smith";
    std::string robot = "Night Owl";
  } kCases[] = {
      {"Sent: @@@@@@DATE at @@@@TIME", "Sent: 07/03/2024 at 09:05:00"},
      {"Dear @@@FNAME @@@LNAME,", "Dear John Ronald,"},
      {"Dear @@@FNAME @@@LNAME,", "Dear Sysop ,", "Sysop"},
      {"Dear @@@FNAME @@@LNAME,", "Dear  ,", ""},
      {"Dear @@@FNAME @@@LNAME,", "Dear John Smith,", "  John   Smith  Jr"},
      {"Key: @@@SUBJ", "Key: FAQ"},
      {"@@@FNAME@@@LNAME", "JohnRonald"},
      {"@@@FILE", "faq.txt"},
      {"x@@@FILE", "xfaq.txt"},
      {"@@@FILE@@@FILE", "faq.txtfaq.txt"},
      {"From @@@ROBNAME", "From Night Owl"},
      // Surplus signs before a token stay.
      {"@@@@FILE", "@faq.txt"},
      {"@@@@@@TIME", "@@09:05:00"},
      {"@@@@@TIME", "@09:05:00"},
      {"@@@@@@@DATE", "@07/03/2024"},
      // Lower case, too few signs, cut short by the end: left alone.
      {"@@@file", "@@@file"},
      {"@@@DATE", "@@@DATE"},
      {"@@@TIME", "@@@TIME"},
      {"@@@@@DATE", "@@@@@DATE"},
      {"@@@FIL", "@@@FIL"},
      {"see @@@ROBNAM", "see @@@ROBNAM"},
      {"@@@ FILE", "@@@ FILE"},
      {"", ""},
      {"@", "@"},
      {"@@", "@@"},
      // A token a value brings in is replaced when it starts after the
      // value's first character, or at its start when its test comes later.
      {"@@@ROBNAME", "Rfaq.txt", "x", "R@@@FILE"},
      {"@@@ROBNAME", "@@@FILE", "x", "@@@FILE"},
      {"@@@FNAME!", "FAQ!", "@@@SUBJ"},
      {"<@@@LNAME>", "<Night Owl>", "Who @@@ROBNAME"},
      // A value that brings itself in again grows until the cut ends it.
      {"@@@FNAME", std::string(248, 'A') + "@@@FNAM", "A@@@FNAME"},
      // Growth past 255 is cut.
      {"@@@ROBNAME @@@ROBNAME @@@ROBNAME",
       (kLongRobot + " " + kLongRobot + " " + kLongRobot).substr(0, 255), "x", kLongRobot},
      {std::string(240, '.') + "@@@ROBNAME", std::string(240, '.') + std::string(15, 'R'), "x",
       kLongRobot},
      // The look-alike bytes of the line itself, and only those.
      {"\x8D"
       "ello \xE0"
       "al",
       "Hello pal"},
      {"\x8D@@@FNAME\xE0", "HJ\x8Dn\xE0p", "J\x8Dn\xE0"},
      {"@@@ROBNAME", "R\x8D\xE0", "x", "R\x8D\xE0"},
      {"\x8D@@@ROBNAME", "H@@@FILE", "x", "@@@FILE"},
  };
  // In the row of the growing value, each replacement puts one 'A' before the token and the scan
  // moves on by one. After 247 of them the line is 247 + 8 = 255 long; the next would make 256, so
  // the cut takes the final 'E' and "@@@FNAM" matches no token. A "@@@SUBJ" brought in by FNAME is
  // still replaced at the same position because its test comes later, while ROBNAME is tried last,
  // so a "@@@FILE" it brings in there stays.
  for (const auto& c : kCases) {
    FixedClock clock;
    MacroValues values{c.requester, "FAQ", "/r/PLUGINS/LIB/ARCHIVES/faq.txt", c.robot, clock};
    EXPECT_EQ(ExpandMacros(c.line, values).str(), c.expected)
        << "line '" << Printable(c.line) << "', requester '" << Printable(c.requester)
        << "', robot '" << Printable(c.robot) << "'";
  }
}

// In the last row the date takes the first reading, so the time already shows second 01 although
// no seconds were printed before.
TEST(ExpandMacrosTest, ClockReadForEachDateAndTimeToken) {
  static const struct {
    std::string line;
    std::string expected;
    int readings;
  } kCases[] = {
      {"no tokens @@@DATE", "no tokens @@@DATE", 0},
      {"@@@@TIME @@@@TIME", "09:05:00 09:05:01", 2},
      {"@@@@@@DATE @@@@TIME @@@FILE", "07/03/2024 09:05:01 f.txt", 2},
  };
  for (const auto& c : kCases) {
    SteppingClock clock;
    MacroValues values{"A B", "K", "f.txt", "R", clock};
    EXPECT_EQ(ExpandMacros(c.line, values).str(), c.expected) << c.line;
    EXPECT_EQ(clock.readings, c.readings) << c.line;
  }
}

// Day, month and the parts of the time get a leading '0' below 10; the year is written as it is,
// so 999 keeps three digits.
TEST(ExpandMacrosTest, DigitsOfDateAndTime) {
  static const struct {
    platform::ClockStamp stamp;
    std::string expected;
  } kCases[] = {
      {{1999, 3, 5, 7, 4, 9, 99}, "05/03/1999 07:04:09"},
      {{2024, 12, 31, 23, 59, 59, 0}, "31/12/2024 23:59:59"},
      {{2000, 1, 1, 0, 0, 0, 0}, "01/01/2000 00:00:00"},
      {{999, 10, 10, 10, 10, 10, 0}, "10/10/999 10:10:10"},
  };
  for (const auto& c : kCases) {
    FixedClock clock(c.stamp);
    MacroValues values{"", "", "", "", clock};
    EXPECT_EQ(ExpandMacros("@@@@@@DATE @@@@TIME", values).str(), c.expected) << c.expected;
  }
}

// Of the 300 characters, the 45 past the cut are dropped, not carried into a line of their own.
// Ctrl-Z ends the text even in mid-line, and the "b" before it still gets its CR LF.
TEST(WriteTemplateLinesTest, Lines) {
  static const struct {
    const char* name;
    std::string content;  // of header.tpl; "<none>" for no file
    std::string expected;
  } kCases[] = {
      {"none", "<none>", ""},
      {"empty", "", ""},
      {"lines", "Dear @@@FNAME,\r\n\r\nyour @@@FILE\r\n", "Dear John,\r\n\r\nyour faq.txt\r\n"},
      {"last line unended", "a\r\nb", "a\r\nb\r\n"},
      {"lone line feeds", "a\nb\n", "a\r\nb\r\n"},
      {"ctrl-z ends it",
       "a\r\nb\x1a"
       "c\r\n",
       "a\r\nb\r\n"},
      {"long line cut", std::string(300, 'x') + "\r\ny", std::string(255, 'x') + "\r\ny\r\n"},
      {"look-alikes", "\x8D\xE0\r\n", "Hp\r\n"},
  };
  for (const auto& c : kCases) {
    TempDir dir;
    if (c.content != "<none>") WriteFile(dir.path() / "header.tpl", c.content);
    FixedClock clock;
    MacroValues values{"John Smith", "FAQ", "ARCHIVES/faq.txt", "Night Owl", clock};
    auto out_file = platform::HostFileSystem().Create(dir.dir() + "out");
    ASSERT_NE(out_file, nullptr);
    text::BufferedWriter out(out_file.get());
    WriteTemplateLines(platform::HostFileSystem(), dir.dir(), values, &out);
    // The writer buffers, so its text has to reach the file before the close and the comparison.
    ASSERT_TRUE(out.Flush());
    ASSERT_TRUE(out_file->Close());
    EXPECT_EQ(ReadFile(dir.path() / "out"), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace quorbel::run
