#ifndef QUORBEL_TESTS_SAME_MESSAGES_H_
#define QUORBEL_TESTS_SAME_MESSAGES_H_

// One request served on every host: its input, and the messages it must
// give, byte for byte, with only the date and the serial masked (they come
// from the clock). The POSIX and the Windows whole runs both check their
// output against these bytes, so the two builds send the same messages; a
// difference is shown field by field.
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

// The bytes as text to show in a failure: printable ASCII as it is, every
// other byte escaped as in C.
inline std::string Escaped(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string text = "\"";
  for (char c : bytes) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      text += '\\';
      text += c;
    } else if (c == '\r') {
      text += "\\r";
    } else if (u >= 32 && u < 127) {
      text += c;
    } else {
      text += "\\x";
      text += kHex[u >> 4];
      text += kHex[u & 15];
    }
  }
  return text + "\"";
}

// The header of the stored message of section 1, masked (FTS-0001, 190
// bytes); the others differ only in the section number of the subject.
inline constexpr char kStoredHeader[] =
    // from, to and subject: each text, its NUL and blanks to 36, 36 and
    // 72 bytes
    "Night Owl\x00                          "
    "John Smith\x00                         "
    "faq [1/3]\x00                                                              "
    "###################\x00"  // date, 20 bytes
    "\x00\x00"                 // times read
    "\x01\x00"                 // destination node 1
    "\x09\x00"                 // origin node 9
    "\x00\x00"                 // cost
    "d\x00"                    // origin net 100
    "d\x00"                    // destination net 100
    "        "                 // fill: 8 blanks
    "\x02\x00"                 // reply to
    "\x81\x01"                 // attributes: private, kill/sent, local
    "o\x00";                   // next reply
static_assert(sizeof kStoredHeader - 1 == 190);

// The packet of section 1 up to its text, masked: the type 2+ packet
// header (FSC-0048, 58 bytes), the packed message header (14 bytes) and
// the date, to, from and subject texts with their NULs.
inline constexpr char kPacketHeader[] =
    "\x09\x00"                 // origin node 9
    "\x01\x00"                 // destination node 1
    "############"             // year, month, day, hour, minute, second
    "\x00\x00"                 // baud
    "\x02\x00"                 // packet type 2
    "d\x00"                    // origin net 100
    "d\x00"                    // destination net 100
    "\x00"                     // product code, low byte
    "\x00"                     // revision, major
    "secret  "                 // password, 8 bytes
    "\x02\x00"                 // origin zone 2 (QMail)
    "\x02\x00"                 // destination zone 2 (QMail)
    "\x00\x00"                 // auxiliary net
    "\x00\x01"                 // capability word, byte-swapped copy
    "\x00"                     // product code, high byte
    "\x00"                     // revision, minor
    "\x01\x00"                 // capability word: type 2+
    "\x02\x00"                 // origin zone 2
    "\x02\x00"                 // destination zone 2
    "\x00\x00"                 // origin point
    "\x00\x00"                 // destination point
    "\x00\x00\x00\x00"         // product data
    "\x02\x00"                 // packed message type 2
    "\x09\x00"                 // origin node 9
    "\x01\x00"                 // destination node 1
    "d\x00"                    // origin net 100
    "d\x00"                    // destination net 100
    "\x81\x01"                 // attributes: private, kill/sent, local
    "\x00\x00"                 // cost
    "###################\x00"  // date
    "John Smith\x00"           // to
    "Night Owl\x00"            // from
    "faq [1/3]\x00";           // subject
static_assert(sizeof kPacketHeader - 1 == 58 + 14 + 20 + 11 + 10 + 10);

// The control lines that open every message text, masked.
inline constexpr char kControlLines[] =
    "\x01PID Seddick's Hestrum Quorbel v1.00\r"
    "\x01INTL 2:100/1 2:100/9\r"
    "\x01MSGID: 2:100/9 ########\r";

// The section file of each message, as its lines: the template lines and
// the begin line in the first, the end lines in the last.
inline constexpr const char* kSectionLines[] = {
    "Dear John Smith,\r"
    "here is faq.txt.\r"
    "section 1 of 3 of file faq.txt\r"
    "\r"
    "begin 644 faq.txt\r"
    "M&@`-\"@<\\<:;;$$5ZK^093H.X[2)7C,'V*V\"5RO\\T:9[3\"#URI]P11GNPY1I/\r",

    "section 2 of 3 of file faq.txt\r"
    "\r"
    "MA+GN(UB-PO<L89;+`#5JG]0)/G.HW1)'\x3f+'F&U\"%NN\\D68[#^\"UBE\\P!-FN@\r",

    "section 3 of 3 of file faq.txt\r"
    "\r"
    "*U0H_=*G>$TA]LI\r"
    "`\r"
    "end\r",
};

// The lines that close every message text.
inline constexpr char kClosingLines[] =
    "\r"
    "--- Seddick's Hestrum Quorbel v1.00\r"
    " * Origin: Night Owl's library (2:100/9)\r";

// What follows the text: a stored message's last CR and its NUL; the
// packed message's NUL and the packet's two.
inline const std::string kStoredEnd("\r\x00", 2);
inline const std::string kPacketEnd("\x00\x00\x00", 3);

// The three messages of kind 'N' or 'P', in the order they are queued.
inline std::vector<std::string> Expected(char kind) {
  std::string header = kind == 'N' ? std::string(kStoredHeader, sizeof kStoredHeader - 1)
                                   : std::string(kPacketHeader, sizeof kPacketHeader - 1);
  const std::size_t number = header.find("faq [1/3]") + 5;
  std::vector<std::string> messages;
  for (std::size_t k = 0; k < 3; ++k) {
    header[number] = static_cast<char>('1' + k);
    messages.push_back(header + kControlLines + kSectionLines[k] + kClosingLines +
                       (kind == 'N' ? kStoredEnd : kPacketEnd));
  }
  return messages;
}

// One named part of a message file.
struct Field {
  std::string name;
  std::string bytes;
};

// A stored message or a packet of kind 'N' or 'P' cut into its fields, in
// order and covering every byte: the header fields by their offsets, the
// packed message's texts to their NULs, each line of the text with its CR,
// and what follows the last line. A file cut short gives fewer fields.
inline std::vector<Field> Fields(char kind, const std::string& bytes) {
  struct Fixed {
    const char* name;
    std::size_t width;
  };
  static const Fixed kStored[] = {
      {"from", 36},           {"to", 36},        {"subject", 72},
      {"date", 20},           {"times read", 2}, {"destination node", 2},
      {"origin node", 2},     {"cost", 2},       {"origin net", 2},
      {"destination net", 2}, {"fill", 8},       {"reply to", 2},
      {"attributes", 2},      {"next reply", 2},
  };
  static const Fixed kPacket[] = {
      {"packet origin node", 2},
      {"packet destination node", 2},
      {"year", 2},
      {"month", 2},
      {"day", 2},
      {"hour", 2},
      {"minute", 2},
      {"second", 2},
      {"baud", 2},
      {"packet type", 2},
      {"packet origin net", 2},
      {"packet destination net", 2},
      {"product code, low byte", 1},
      {"revision, major", 1},
      {"password", 8},
      {"origin zone (QMail)", 2},
      {"destination zone (QMail)", 2},
      {"auxiliary net", 2},
      {"capability word, swapped", 2},
      {"product code, high byte", 1},
      {"revision, minor", 1},
      {"capability word", 2},
      {"origin zone", 2},
      {"destination zone", 2},
      {"origin point", 2},
      {"destination point", 2},
      {"product data", 4},
      {"packed message type", 2},
      {"origin node", 2},
      {"destination node", 2},
      {"origin net", 2},
      {"destination net", 2},
      {"attributes", 2},
      {"cost", 2},
  };
  std::vector<Field> fields;
  std::size_t at = 0;
  auto take = [&](const std::string& name, std::size_t n) {
    if (at >= bytes.size()) return;
    fields.push_back({name, bytes.substr(at, n)});
    at += fields.back().bytes.size();
  };
  if (kind == 'N') {
    for (const Fixed& f : kStored) take(f.name, f.width);
  } else {
    for (const Fixed& f : kPacket) take(f.name, f.width);
    for (const char* name : {"date", "to", "from", "subject"}) {
      std::size_t nul = bytes.find('\0', at);
      take(name, nul == std::string::npos ? std::string::npos : nul + 1 - at);
    }
  }
  for (int line = 1; at < bytes.size(); ++line) {
    std::size_t cr = bytes.find('\r', at);
    if (cr == std::string::npos) {
      take("after the last line", std::string::npos);
    } else {
      take("text line " + std::to_string(line), cr + 1 - at);
    }
  }
  return fields;
}

// The fields in which `actual` differs from `expected`, a line for each
// (the first ten); empty when the two are the same bytes.
inline std::string Differences(char kind, const std::string& actual, const std::string& expected) {
  if (actual == expected) return "";
  std::vector<Field> got = Fields(kind, actual);
  std::vector<Field> want = Fields(kind, expected);
  std::string text;
  int shown = 0;
  for (std::size_t i = 0; i < got.size() || i < want.size(); ++i) {
    if (i < got.size() && i < want.size() && got[i].name == want[i].name &&
        got[i].bytes == want[i].bytes) {
      continue;
    }
    if (++shown > 10) {
      text += "...\n";
      break;
    }
    if (i >= want.size()) {
      text += got[i].name + ": " + Escaped(got[i].bytes) + ", where the message had ended\n";
    } else if (i >= got.size()) {
      text += want[i].name + ": missing, " + Escaped(want[i].bytes) + " expected\n";
    } else {
      text += want[i].name + ": " + Escaped(got[i].bytes) + " instead of " +
              Escaped(want[i].bytes) + "\n";
    }
  }
  return text.empty() ? "the same fields, other bytes\n" : text;
}

}  // namespace quorbel::same_messages

#endif  // QUORBEL_TESTS_SAME_MESSAGES_H_
