#ifndef QUORBEL_PLATFORM_FAULT_TEXT_H_
#define QUORBEL_PLATFORM_FAULT_TEXT_H_

// The fault report's texts, shared by every host's handler. They are bytes
// of code page 866, written as they stand whatever the terminal expects.

#ifndef QUORBEL_MAINTAINER_MAIL
#define QUORBEL_MAINTAINER_MAIL "maintainers@quorbel.org"
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quorbel::platform::fault_text {

// "Ошибка выполнения программы: "
inline constexpr char kRunTimeError[] =
    "\x8e\xe8\xa8\xa1\xaa\xa0\x20\xa2\xeb\xaf\xae\xab\xad\xa5\xad\xa8\xef\x20\xaf\xe0\xae\xa3"
    "\xe0\xa0\xac\xac\xeb\x3a\x20";
// "Место ошибки: "
inline constexpr char kFaultPlace[] = "\x8c\xa5\xe1\xe2\xae\x20\xae\xe8\xa8\xa1\xaa\xa8\x3a\x20";
// "Сообщите, пожалуйста, об ошибке по адресу: "
inline constexpr char kPleaseReport[] =
    "\x91\xae\xae\xa1\xe9\xa8\xe2\xa5\x2c\x20\xaf\xae\xa6\xa0\xab\xe3\xa9\xe1\xe2\xa0\x2c\x20"
    "\xae\xa1\x20\xae\xe8\xa8\xa1\xaa\xa5\x20\xaf\xae\x20\xa0\xa4\xe0\xa5\xe1\xe3\x3a\x20";

// Room for the whole report.
inline constexpr std::size_t kReportCapacity = 512;

// The three report lines for fault `number` at `address` (shown as
// segment:offset of its two 16-bit halves), each ended by `line_end`, into
// `out`; returns the length. No allocation: it runs in signal handlers.
inline std::size_t FormatReport(int number, std::uintptr_t address, const char* line_end,
                                char (&out)[kReportCapacity]) {
  std::size_t used = 0;
  auto put = [&](const char* text, std::size_t n) {
    if (n > kReportCapacity - used) n = kReportCapacity - used;
    std::memcpy(out + used, text, n);
    used += n;
  };
  auto put_text = [&](const char* text) { put(text, std::strlen(text)); };
  auto put_hex4 = [&](unsigned value) {
    static const char kDigits[] = "0123456789ABCDEF";
    char digits[4];
    for (int i = 3; i >= 0; --i) {
      digits[i] = kDigits[value & 15];
      value >>= 4;
    }
    put(digits, 4);
  };
  const char code[4] = {static_cast<char>('0' + number / 100 % 10),
                        static_cast<char>('0' + number / 10 % 10),
                        static_cast<char>('0' + number % 10), 'h'};
  put_text(kRunTimeError);
  put(code, 4);
  put_text(line_end);
  put_text(kFaultPlace);
  put_hex4(static_cast<unsigned>((address >> 16) & 0xFFFF));
  put_text(":");
  put_hex4(static_cast<unsigned>(address & 0xFFFF));
  put_text(line_end);
  put_text(kPleaseReport);
  put_text(QUORBEL_MAINTAINER_MAIL);
  put_text(line_end);
  return used;
}

}  // namespace quorbel::platform::fault_text

#endif  // QUORBEL_PLATFORM_FAULT_TEXT_H_
