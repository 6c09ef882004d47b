/*
 * Turns a NetmailSpec into message bytes, with field offsets and sizes taken from the fido layout
 * constants. StoredMessageBytes returns a complete file as one string. JamBaseBuilder collects
 * messages through Add in two growing strings, headers and texts, tied together by the text offset
 * in each header, and WriteTo saves them as a pair of files. The defaults in NetmailSpec already
 * describe a message, so a test sets only the fields it is about.
 */
#ifndef QUORBEL_TESTS_SUPPORT_NETMAIL_H_
#define QUORBEL_TESTS_SUPPORT_NETMAIL_H_

// Netmail as a tosser leaves it for the robot: stored messages (FTS-0001
// .msg with INTL, FMPT, TOPT and MSGID lines) and JAM bases (the names and
// addresses in subfields, other control lines as FTS kludge subfields, the
// text in the .jdt file), built byte by byte for the tests.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fido/address.h"
#include "fido/layout.h"
#include "tests/support/fakes.h"

namespace quorbel::testing {

struct NetmailSpec {
  std::string from = "John Smith";
  std::string to = "Night Owl";
  std::string subject = "LIB faq";
  fido::FidoAddress from_address{2, 100, 1, 0};
  fido::FidoAddress to_address{2, 100, 9, 0};
  bool intl = true;                            // write INTL (and FMPT, TOPT for points)
  bool msgid = true;                           // write a MSGID line
  std::string serial = "1a2b3c4d";             // the serial of its MSGID
  std::vector<std::string> kludges;            // more control lines, without their ^A
  std::vector<std::string> lines;              // the text
  std::uint16_t attributes = 0x0001;           // stored message: Private
  std::uint32_t jam_attributes = 0x02000004u;  // JAM: MSG_TYPENET | MSG_PRIVATE
  // Copied as it stands into the stored header; JamBaseBuilder does not use it and counts its
  // dates up instead.
  std::string date = "26 Dec 26  03:55:30";
};

// 0x1234 gives the bytes 34 12 (hex). The braces make a string of exactly two characters, so a
// zero byte does not end it early.
inline std::string Le16Bytes(std::uint16_t value) {
  return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

// Low half first, so 0x12345678 gives 78 56 34 12 (hex).
inline std::string Le32Bytes(std::uint32_t value) {
  return Le16Bytes(static_cast<std::uint16_t>(value & 0xFFFF)) +
         Le16Bytes(static_cast<std::uint16_t>(value >> 16));
}

// The control lines a stored message carries its addresses and MSGID in.
inline std::vector<std::string> AddressKludges(const NetmailSpec& spec) {
  std::vector<std::string> kludges;
  if (spec.intl) {
    // INTL names the destination before the origin. Points get lines of their own, and a point of
    // 0 writes none; without intl they are left out even when set.
    kludges.push_back("INTL " + fido::AddressText(spec.to_address, false) + " " +
                      fido::AddressText(spec.from_address, false));
    if (spec.from_address.point != 0) {
      kludges.push_back("FMPT " + std::to_string(spec.from_address.point));
    }
    if (spec.to_address.point != 0) {
      kludges.push_back("TOPT " + std::to_string(spec.to_address.point));
    }
  }
  if (spec.msgid) {
    kludges.push_back("MSGID: " + fido::AddressText(spec.from_address, true) + " " + spec.serial);
  }
  return kludges;
}

inline std::string StoredMessageBytes(const NetmailSpec& spec) {
  namespace stored = fido::stored;
  // The NUL fill ends each text shorter than its field and leaves the fields not set below at
  // zero.
  std::string header(stored::kSize, '\0');
  // A longer value is cut at the field's size; one that fills the field leaves no NUL inside it.
  auto text = [&header](fido::Field field, const std::string& value) {
    std::memcpy(header.data() + field.offset, value.data(),
                value.size() < field.size ? value.size() : field.size);
  };
  auto number = [&header](fido::Field field, std::uint16_t value) {
    std::memcpy(header.data() + field.offset, Le16Bytes(value).data(), 2);
  };
  text(stored::kFromName, spec.from);
  text(stored::kToName, spec.to);
  text(stored::kSubject, spec.subject);
  text(stored::kDate, spec.date);
  // Only net and node go into the header here; zones and points are carried by the control lines.
  number(stored::kDestNode, spec.to_address.node);
  number(stored::kOrigNode, spec.from_address.node);
  number(stored::kOrigNet, spec.from_address.net);
  number(stored::kDestNet, spec.to_address.net);
  number(stored::kAttribute, spec.attributes);
  std::string body;
  // The control lines must come ahead of the text, each as ^A, its content and a CR, the address
  // lines before the spec's own.
  for (const std::string& k : AddressKludges(spec)) body += "\x01" + k + "\r";
  for (const std::string& k : spec.kludges) body += "\x01" + k + "\r";
  for (const std::string& line : spec.lines) body += line + "\r";
  return header + body + '\0';
}

// A JAM base of netmail as crashmail writes it.
class JamBaseBuilder {
 public:
  void Add(const NetmailSpec& spec) {
    namespace h = fido::jam::header;
    std::string text;
    for (const std::string& line : spec.lines) text += line + "\r";
    std::string fields;
    // A subfield is its id, two zero bytes, a 4-byte length and the data without a NUL, so "Night
    // Owl" takes 8 + 9 = 17 bytes.
    auto field = [&fields](std::uint16_t id, const std::string& data) {
      fields +=
          Le16Bytes(id) + Le16Bytes(0) + Le32Bytes(static_cast<std::uint32_t>(data.size())) + data;
    };
    field(fido::jam::subfield::kSenderName, spec.from);
    field(fido::jam::subfield::kReceiverName, spec.to);
    field(fido::jam::subfield::kSubject, spec.subject);
    if (spec.intl) {
      field(fido::jam::subfield::kOriginAddress, fido::AddressText(spec.from_address, true));
      field(fido::jam::subfield::kDestinationAddress, fido::AddressText(spec.to_address, true));
    }
    if (spec.msgid) {
      field(fido::jam::subfield::kMsgId,
            fido::AddressText(spec.from_address, true) + " " + spec.serial);
    }
    for (const std::string& k : spec.kludges) field(fido::jam::subfield::kFtsKludge, k);
    std::string header(h::kSize, '\0');
    // Copies f.size bytes without looking at the length of `bytes`, which must therefore be at
    // least that long.
    auto put = [&header](fido::Field f, const std::string& bytes) {
      std::memcpy(header.data() + f.offset, bytes.data(), f.size);
    };
    put(h::kSignature, std::string(fido::jam::kSignature));
    put(h::kRevision, Le16Bytes(1));
    put(h::kSubfieldLength, Le32Bytes(static_cast<std::uint32_t>(fields.size())));
    // The date is taken before the next line raises count_: the first message gets 1000000 and
    // number 1, the second 1000001 and number 2.
    put(h::kDateWritten, Le32Bytes(1'000'000 + count_));
    put(h::kMessageNumber, Le32Bytes(++count_));
    put(h::kAttribute, Le32Bytes(spec.jam_attributes));
    // texts_ still holds only the earlier messages here, so its size is where this text will
    // start. Appending the text before this line would shift the offset by its own length.
    put(h::kTextOffset, Le32Bytes(static_cast<std::uint32_t>(texts_.size())));
    put(h::kTextLength, Le32Bytes(static_cast<std::uint32_t>(text.size())));
    put(h::kPasswordCrc, Le32Bytes(0xFFFFFFFFu));
    headers_ += header + fields;
    texts_ += text;
  }

  // The base header is made afresh on each call, so its message count fits the messages added so
  // far. Its base number 1 matches the number Add gives the first message.
  std::string headers() const {
    std::string base(fido::jam::base::kSize, '\0');
    std::memcpy(base.data(), fido::jam::kSignature.data(), 4);
    std::memcpy(base.data() + fido::jam::base::kActiveMessages.offset, Le32Bytes(count_).data(), 4);
    std::memcpy(base.data() + fido::jam::base::kBaseMessageNumber.offset, Le32Bytes(1).data(), 4);
    return base + headers_;
  }
  const std::string& texts() const { return texts_; }

  // Writes BASE.jhr and BASE.jdt.
  void WriteTo(const std::filesystem::path& base) const {
    WriteFile(base.string() + ".jhr", headers());
    WriteFile(base.string() + ".jdt", texts_);
  }

 private:
  std::string headers_;
  std::string texts_;
  std::uint32_t count_ = 0;
};

}  // namespace quorbel::testing

#endif  // QUORBEL_TESTS_SUPPORT_NETMAIL_H_
