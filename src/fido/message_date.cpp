/*
 * Turns a clock stamp into a fixed-width date text by overwriting digits and letters in a template
 * whose blanks and colons stay put.
 */
#include "fido/message_date.h"

namespace quorbel::fido {
namespace {

constexpr char kMonthNames[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A value of 100 or more is cut to its last two digits, so it cannot spill over its two places.
void PutTwoDigits(char* at, unsigned value) {
  value %= 100;
  at[0] = static_cast<char>('0' + value / 10);
  at[1] = static_cast<char>('0' + value % 10);
}

}  // namespace

text::ShortText MessageDateText(const platform::ClockStamp& stamp) {
  char date[] = "dd Mmm yy  hh:mm:ss";
  static_assert(sizeof date - 1 == 19);
  PutTwoDigits(date, stamp.day);
  const char* month = stamp.month >= 1 && stamp.month <= 12 ? kMonthNames[stamp.month - 1] : "???";
  date[3] = month[0];
  date[4] = month[1];
  date[5] = month[2];
  PutTwoDigits(date + 7, stamp.year % 100);
  PutTwoDigits(date + 11, stamp.hour);
  PutTwoDigits(date + 14, stamp.minute);
  PutTwoDigits(date + 17, stamp.second);
  return text::ShortText(std::string_view(date, 19));
}

}  // namespace quorbel::fido
