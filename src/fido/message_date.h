#ifndef QUORBEL_FIDO_MESSAGE_DATE_H_
#define QUORBEL_FIDO_MESSAGE_DATE_H_

#include "platform/clock.h"
#include "text/short_text.h"

namespace quorbel::fido {

// The 19-character message date, for example '07 Mar 24  09:05:00' (two
// blanks between the year and the hour).
text::ShortText MessageDateText(const platform::ClockStamp& stamp);

}  // namespace quorbel::fido

#endif  // QUORBEL_FIDO_MESSAGE_DATE_H_
