#ifndef QUORBEL_TESTS_SAME_MESSAGES_H_
#define QUORBEL_TESTS_SAME_MESSAGES_H_

// One request served on every host: its input, and the messages it must
// give, byte for byte, with only the date and the serial masked (they come
// from the clock). The POSIX and the Windows whole runs both check their
// output against these bytes, so the two builds send the same messages.
//
// Only the standard library: the Windows runs link nothing of the program.

#include <cstddef>
#include <string>
#include <vector>

namespace quorbel::same_messages {

inline constexpr char kCatalogue[] = "[ARCHIVE=DOCS.ZIP]\r\nfaq faq.txt\r\n";
inline constexpr char kConfiguration[] = "ORIGIN Night Owl's library\r\nPASW secret\r\n";
inline constexpr char kTemplate[] = "Dear @@@FNAME @@@LNAME,\r\nhere is @@@FILE.\r\n";

// The file, already unpacked in ARCHIVES as faq.txt (there is no
// archives.ext): the bytes that text files treat specially first, then a
// spread of all others. At one line per section it fills three sections.
inline std::string Source() {
  std::string bytes("\x1a\x00\r\n", 4);
  for (int i = 0; i < 96; ++i) bytes += static_cast<char>((i * 53 + 7) % 256);
  return bytes;
}

// The nine arguments, for output kind "N" or "P".
inline std::vector<std::string> Arguments(const std::string& kind) {
  return {"LIB", "faq", "1", "Night_Owl", "2:100/9", "John_Smith", "2:100/1", kind, "A"};
}

// The message with what the clock decides replaced by '#': the date text
// (and in a packet the date fields of its header) and the MSGID serial.
inline std::string MaskClock(char kind, std::string bytes) {
  auto mask = [&bytes](std::size_t at, std::size_t n) {
    if (at + n <= bytes.size()) bytes.replace(at, n, n, '#');
  };
  if (kind == 'N') {
    mask(144, 19);  // date text of the stored-message header
  } else {
    mask(4, 12);        // year to second of the packet header
    mask(58 + 14, 19);  // date text behind the packed message header
  }
  std::size_t msgid = bytes.find("\x01MSGID: ");
  if (msgid != std::string::npos) {
    std::size_t blank = bytes.find(' ', msgid + 8);
    if (blank != std::string::npos) mask(blank + 1, 8);
  }
  return bytes;
}

// The bytes as a C string literal, to show in a failure.
inline std::string Escaped(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string text = "\"";
  for (char c : bytes) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      text += '\\';
      text += c;
    } else if (c == '\r') {
      text += "\\r\"\n\"";
    } else if (u >= 32 && u < 127) {
      text += c;
    } else {
      text += "\\x";
      text += kHex[u >> 4];
      text += kHex[u & 15];
      text += "\" \"";
    }
  }
  return text + "\"";
}

inline constexpr char kStoredMessage1[] =
    "Night Owl\x00                          John Smith\x00                         faq [1/3]\x00   "
    "                                                           "
    "###################\x00\x00\x00\x01\x00\x09\x00\x00\x00"
    "d\x00"
    "d\x00        \x02\x00\x81\x01o\x00\x01PID Seddick's Hestrum Quorbel v1.00\r"
    "\x01INTL 2:100/1 2:100/9\r"
    "\x01MSGID: 2:100/9 ########\r"
    "Dear John Smith,\r"
    "here is faq.txt.\r"
    "section 1 of 3 of file faq.txt\r"
    "\r"
    "begin 644 faq.txt\r"
    "M&@`-\"@<\\<:;;$$5ZK^093H.X[2)7C,'V*V\"5RO\\T:9[3\"#URI]P11GNPY1I/\r"
    "\r"
    "--- Seddick's Hestrum Quorbel v1.00\r"
    " * Origin: Night Owl's library (2:100/9)\r"
    "\r"
    "\x00";

inline constexpr char kStoredMessage2[] =
    "Night Owl\x00                          John Smith\x00                         faq [2/3]\x00   "
    "                                                           "
    "###################\x00\x00\x00\x01\x00\x09\x00\x00\x00"
    "d\x00"
    "d\x00        \x02\x00\x81\x01o\x00\x01PID Seddick's Hestrum Quorbel v1.00\r"
    "\x01INTL 2:100/1 2:100/9\r"
    "\x01MSGID: 2:100/9 ########\r"
    "section 2 of 3 of file faq.txt\r"
    "\r"
    "MA+GN(UB-PO<L89;+`#5JG]0)/G.HW1)'\x3f+'F&U\"%NN\\D68[#^\"UBE\\P!-FN@\r"
    "\r"
    "--- Seddick's Hestrum Quorbel v1.00\r"
    " * Origin: Night Owl's library (2:100/9)\r"
    "\r"
    "\x00";

inline constexpr char kStoredMessage3[] =
    "Night Owl\x00                          John Smith\x00                         faq [3/3]\x00   "
    "                                                           "
    "###################\x00\x00\x00\x01\x00\x09\x00\x00\x00"
    "d\x00"
    "d\x00        \x02\x00\x81\x01o\x00\x01PID Seddick's Hestrum Quorbel v1.00\r"
    "\x01INTL 2:100/1 2:100/9\r"
    "\x01MSGID: 2:100/9 ########\r"
    "section 3 of 3 of file faq.txt\r"
    "\r"
    "*U0H_=*G>$TA]LI\r"
    "`\r"
    "end\r"
    "\r"
    "--- Seddick's Hestrum Quorbel v1.00\r"
    " * Origin: Night Owl's library (2:100/9)\r"
    "\r"
    "\x00";

inline constexpr char kPacketMessage1[] =
    "\x09\x00\x01\x00############\x00\x00\x02\x00"
    "d\x00"
    "d\x00\x00\x00secret  "
    "\x02\x00\x02\x00\x00\x00\x00\x01\x00\x00\x01\x00\x02\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x02\x00\x09\x00\x01\x00"
    "d\x00"
    "d\x00\x81\x01\x00\x00###################\x00John Smith\x00Night Owl\x00"
    "faq [1/3]\x00\x01PID Seddick's Hestrum Quorbel v1.00\r"
    "\x01INTL 2:100/1 2:100/9\r"
    "\x01MSGID: 2:100/9 ########\r"
    "Dear John Smith,\r"
    "here is faq.txt.\r"
    "section 1 of 3 of file faq.txt\r"
    "\r"
    "begin 644 faq.txt\r"
    "M&@`-\"@<\\<:;;$$5ZK^093H.X[2)7C,'V*V\"5RO\\T:9[3\"#URI]P11GNPY1I/\r"
    "\r"
    "--- Seddick's Hestrum Quorbel v1.00\r"
    " * Origin: Night Owl's library (2:100/9)\r"
    "\x00\x00\x00";

inline constexpr char kPacketMessage2[] =
    "\x09\x00\x01\x00############\x00\x00\x02\x00"
    "d\x00"
    "d\x00\x00\x00secret  "
    "\x02\x00\x02\x00\x00\x00\x00\x01\x00\x00\x01\x00\x02\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x02\x00\x09\x00\x01\x00"
    "d\x00"
    "d\x00\x81\x01\x00\x00###################\x00John Smith\x00Night Owl\x00"
    "faq [2/3]\x00\x01PID Seddick's Hestrum Quorbel v1.00\r"
    "\x01INTL 2:100/1 2:100/9\r"
    "\x01MSGID: 2:100/9 ########\r"
    "section 2 of 3 of file faq.txt\r"
    "\r"
    "MA+GN(UB-PO<L89;+`#5JG]0)/G.HW1)'\x3f+'F&U\"%NN\\D68[#^\"UBE\\P!-FN@\r"
    "\r"
    "--- Seddick's Hestrum Quorbel v1.00\r"
    " * Origin: Night Owl's library (2:100/9)\r"
    "\x00\x00\x00";

inline constexpr char kPacketMessage3[] =
    "\x09\x00\x01\x00############\x00\x00\x02\x00"
    "d\x00"
    "d\x00\x00\x00secret  "
    "\x02\x00\x02\x00\x00\x00\x00\x01\x00\x00\x01\x00\x02\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x02\x00\x09\x00\x01\x00"
    "d\x00"
    "d\x00\x81\x01\x00\x00###################\x00John Smith\x00Night Owl\x00"
    "faq [3/3]\x00\x01PID Seddick's Hestrum Quorbel v1.00\r"
    "\x01INTL 2:100/1 2:100/9\r"
    "\x01MSGID: 2:100/9 ########\r"
    "section 3 of 3 of file faq.txt\r"
    "\r"
    "*U0H_=*G>$TA]LI\r"
    "`\r"
    "end\r"
    "\r"
    "--- Seddick's Hestrum Quorbel v1.00\r"
    " * Origin: Night Owl's library (2:100/9)\r"
    "\x00\x00\x00";

// The three messages of kind 'N' or 'P', in the order they are queued.
inline std::vector<std::string> Expected(char kind) {
  if (kind == 'N') {
    return {std::string(kStoredMessage1, sizeof kStoredMessage1 - 1),
            std::string(kStoredMessage2, sizeof kStoredMessage2 - 1),
            std::string(kStoredMessage3, sizeof kStoredMessage3 - 1)};
  }
  return {std::string(kPacketMessage1, sizeof kPacketMessage1 - 1),
          std::string(kPacketMessage2, sizeof kPacketMessage2 - 1),
          std::string(kPacketMessage3, sizeof kPacketMessage3 - 1)};
}

}  // namespace quorbel::same_messages

#endif  // QUORBEL_TESTS_SAME_MESSAGES_H_
