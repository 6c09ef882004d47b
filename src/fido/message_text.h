#ifndef QUORBEL_FIDO_MESSAGE_TEXT_H_
#define QUORBEL_FIDO_MESSAGE_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "fido/address.h"
#include "platform/file_system.h"
#include "text/text_file.h"

namespace quorbel::fido {

// The program's name in the PID and tear lines.
inline constexpr std::string_view kProductName = "Seddick's Hestrum Quorbel v1.00";

// What names the program that writes a message, beside its MSGID: the
// PID line after its ^A, the program its tear line names, and control
// lines after the MSGID line (each without its ^A). Empty texts give the
// plug-in's own: "PID " and kProductName, and kProductName.
struct ProgramLines {
  std::string_view pid_line;
  std::string_view tear_product;
  std::span<const std::string> extra_kludges;
};

// Appends one message line: the text cut to 255 characters, every NUL
// written as a blank, then a CR alone.
void WriteMessageLine(text::BufferedWriter& out, std::string_view text);

// Where the MSGID serial's digits stand in what a message text was written
// into: `offset` bytes from the start, `length` of them (fewer than 8, even
// none, when a long address cut the MSGID line at 255 characters).
struct SerialPlace {
  std::uint64_t offset = 0;
  std::size_t length = 0;
};

// Appends the text of a message: the PID, INTL, FMPT (origin point only),
// TOPT (destination point only) and MSGID lines, the `program`'s further
// control lines, the lines of the section
// file as the body (of `section_bytes` instead, when given: the file's
// bytes as still held in memory), an empty line, the tear line and the
// origin line.
// `origin_address_text` goes into the MSGID and origin lines as passed.
// *serial_place, when given, tells where the serial went. False when the section file cannot be
// opened or read (the control lines are then already appended); write errors are left in `out` for
// the caller to see at its flush.
bool WriteMessageText(text::BufferedWriter& out, platform::FileSystem& fs,
                      const FidoAddress& origin, const FidoAddress& destination,
                      std::string_view origin_address_text, std::string_view serial,
                      std::string_view section_file, std::optional<std::string_view> section_bytes,
                      std::string_view origin_text, SerialPlace* serial_place = nullptr,
                      const ProgramLines& program = {});

}  // namespace quorbel::fido

#endif  // QUORBEL_FIDO_MESSAGE_TEXT_H_
