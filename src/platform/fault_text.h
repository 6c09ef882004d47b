#ifndef QUORBEL_PLATFORM_FAULT_TEXT_H_
#define QUORBEL_PLATFORM_FAULT_TEXT_H_

// The fault report's texts, shared by every host's handler. They are bytes
// of code page 866, written as they stand whatever the terminal expects.

#ifndef QUORBEL_MAINTAINER_MAIL
#define QUORBEL_MAINTAINER_MAIL "quorbel-maintainer@localhost"
#endif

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

}  // namespace quorbel::platform::fault_text

#endif  // QUORBEL_PLATFORM_FAULT_TEXT_H_
