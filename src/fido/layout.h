#ifndef QUORBEL_FIDO_LAYOUT_H_
#define QUORBEL_FIDO_LAYOUT_H_

// The binary records of stored messages and packets, as tables of named
// offsets. Every number in them is little-endian; the records are filled
// into byte buffers field by field, never copied from a struct.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>

namespace quorbel::fido {

struct Field {
  std::size_t offset;
  std::size_t size;
};

// True when the fields follow each other without gap or overlap from offset
// 0 and end exactly at `size`.
constexpr bool FieldsCover(std::initializer_list<Field> fields, std::size_t size) {
  std::size_t next = 0;
  for (const Field& field : fields) {
    if (field.offset != next) return false;
    next += field.size;
  }
  return next == size;
}

inline void Put16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value & 0xFF);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void Put32(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value & 0xFF);
  at[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
  at[2] = static_cast<std::uint8_t>((value >> 16) & 0xFF);
  at[3] = static_cast<std::uint8_t>(value >> 24);
}

// Field-checked forms: Put16<kOrigNode>(record, node).
template <Field kField>
void Put8(std::uint8_t* record, std::uint8_t value) {
  static_assert(kField.size == 1);
  record[kField.offset] = value;
}
template <Field kField>
void Put16(std::uint8_t* record, std::uint16_t value) {
  static_assert(kField.size == 2);
  Put16(record + kField.offset, value);
}
template <Field kField>
void Put32(std::uint8_t* record, std::uint32_t value) {
  static_assert(kField.size == 4);
  Put32(record + kField.offset, value);
}

// The bytes of a record read as text, for the accessors below.
inline const std::uint8_t* BytesOf(std::string_view text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

inline std::uint16_t Get16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

inline std::uint32_t Get32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
         (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

template <Field kField>
std::uint16_t Get16(const std::uint8_t* record) {
  static_assert(kField.size == 2);
  return Get16(record + kField.offset);
}
template <Field kField>
std::uint32_t Get32(const std::uint8_t* record) {
  static_assert(kField.size == 4);
  return Get32(record + kField.offset);
}

// The FTS-0001 attribute word of every message: Private (bit 0),
// Kill/Sent (bit 7), Local (bit 8).
inline constexpr std::uint16_t kMessageAttributes = 0x0181;

// The stored message (.msg) header; the message text follows at kSize.
namespace stored {
inline constexpr Field kFromName{0, 36};
inline constexpr Field kToName{36, 36};
inline constexpr Field kSubject{72, 72};
inline constexpr Field kDate{144, 20};
inline constexpr Field kTimesRead{164, 2};
inline constexpr Field kDestNode{166, 2};
inline constexpr Field kOrigNode{168, 2};
inline constexpr Field kCost{170, 2};
inline constexpr Field kOrigNet{172, 2};
inline constexpr Field kDestNet{174, 2};
inline constexpr Field kFill{176, 8};  // eight blanks
inline constexpr Field kReplyTo{184, 2};
inline constexpr Field kAttribute{186, 2};
inline constexpr Field kNextReply{188, 2};
inline constexpr std::size_t kSize = 190;
static_assert(FieldsCover({kFromName, kToName, kSubject, kDate, kTimesRead, kDestNode, kOrigNode,
                           kCost, kOrigNet, kDestNet, kFill, kReplyTo, kAttribute, kNextReply},
                          kSize));
static_assert(kSize == 190);

inline constexpr std::uint16_t kReplyToValue = 2;
inline constexpr std::uint16_t kNextReplyValue = 111;

// The FTS-0001 attribute bit that says the addressee has the message.
inline constexpr std::uint16_t kReceived = 0x0004;
}  // namespace stored

// The type-2+ packet header (FTS-0001 with the FSC-0048 extension).
namespace packet {
inline constexpr Field kOrigNode{0, 2};
inline constexpr Field kDestNode{2, 2};
inline constexpr Field kYear{4, 2};
inline constexpr Field kMonth{6, 2};  // 0 for January
inline constexpr Field kDay{8, 2};
inline constexpr Field kHour{10, 2};
inline constexpr Field kMinute{12, 2};
inline constexpr Field kSecond{14, 2};
inline constexpr Field kBaud{16, 2};
inline constexpr Field kPacketType{18, 2};
inline constexpr Field kOrigNet{20, 2};  // 0xFFFF for a point
inline constexpr Field kDestNet{22, 2};
inline constexpr Field kProductLow{24, 1};
inline constexpr Field kMajorRevision{25, 1};
inline constexpr Field kPassword{26, 8};  // filled with blanks
inline constexpr Field kQOrigZone{34, 2};
inline constexpr Field kQDestZone{36, 2};
inline constexpr Field kAuxNet{38, 2};  // a point's own net, else 0
inline constexpr Field kCapabilitySwapped{40, 2};
inline constexpr Field kProductHigh{42, 1};
inline constexpr Field kMinorRevision{43, 1};
inline constexpr Field kCapability{44, 2};
inline constexpr Field kOrigZone{46, 2};
inline constexpr Field kDestZone{48, 2};
inline constexpr Field kOrigPoint{50, 2};
inline constexpr Field kDestPoint{52, 2};
inline constexpr Field kProductData{54, 4};
inline constexpr std::size_t kSize = 58;
static_assert(FieldsCover({kOrigNode,
                           kDestNode,
                           kYear,
                           kMonth,
                           kDay,
                           kHour,
                           kMinute,
                           kSecond,
                           kBaud,
                           kPacketType,
                           kOrigNet,
                           kDestNet,
                           kProductLow,
                           kMajorRevision,
                           kPassword,
                           kQOrigZone,
                           kQDestZone,
                           kAuxNet,
                           kCapabilitySwapped,
                           kProductHigh,
                           kMinorRevision,
                           kCapability,
                           kOrigZone,
                           kDestZone,
                           kOrigPoint,
                           kDestPoint,
                           kProductData},
                          kSize));
static_assert(kSize == 58);

inline constexpr std::uint16_t kPacketTypeValue = 2;
inline constexpr std::uint16_t kPointNet = 0xFFFF;
inline constexpr std::uint16_t kCapabilityValue = 0x0001;         // type 2+
inline constexpr std::uint16_t kCapabilitySwappedValue = 0x0100;  // its bytes swapped
}  // namespace packet

// The packed message header that opens a message inside a packet; the date
// text and the NUL-ended names and subject follow it.
namespace packed {
inline constexpr Field kMessageType{0, 2};
inline constexpr Field kOrigNode{2, 2};
inline constexpr Field kDestNode{4, 2};
inline constexpr Field kOrigNet{6, 2};  // always the real net
inline constexpr Field kDestNet{8, 2};
inline constexpr Field kAttribute{10, 2};
inline constexpr Field kCost{12, 2};
inline constexpr std::size_t kSize = 14;
static_assert(FieldsCover({kMessageType, kOrigNode, kDestNode, kOrigNet, kDestNet, kAttribute,
                           kCost},
                          kSize));
static_assert(kSize == 14);

inline constexpr std::uint16_t kMessageTypeValue = 2;
// FTS-0001 widths with their NUL: a tosser refuses the whole packet when a
// name or the subject is longer.
inline constexpr std::size_t kMaxNameLength = 35;
inline constexpr std::size_t kMaxSubjectLength = 71;
}  // namespace packed

// The JAM message base: the header file (.jhr) opens with a fixed header,
// then holds one message header after the other, each followed by its
// subfields (sender, subject, MSGID and the other kludges); each message's
// text lies in the text file (.jdt) at the offset and length its header
// gives. Numbers are 32-bit little-endian.
namespace jam {
inline constexpr std::string_view kSignature{"JAM\0", 4};

namespace base {
inline constexpr Field kSignature{0, 4};
inline constexpr Field kDateCreated{4, 4};
inline constexpr Field kModifications{8, 4};
inline constexpr Field kActiveMessages{12, 4};
inline constexpr Field kPasswordCrc{16, 4};
inline constexpr Field kBaseMessageNumber{20, 4};
inline constexpr Field kReserved{24, 1000};
inline constexpr std::size_t kSize = 1024;
static_assert(FieldsCover({kSignature, kDateCreated, kModifications, kActiveMessages, kPasswordCrc,
                           kBaseMessageNumber, kReserved},
                          kSize));
}  // namespace base

namespace header {
inline constexpr Field kSignature{0, 4};
inline constexpr Field kRevision{4, 2};
inline constexpr Field kReservedWord{6, 2};
inline constexpr Field kSubfieldLength{8, 4};  // the bytes of subfields that follow
inline constexpr Field kTimesRead{12, 4};
inline constexpr Field kMsgIdCrc{16, 4};
inline constexpr Field kReplyCrc{20, 4};
inline constexpr Field kReplyTo{24, 4};
inline constexpr Field kReplyFirst{28, 4};
inline constexpr Field kReplyNext{32, 4};
inline constexpr Field kDateWritten{36, 4};
inline constexpr Field kDateReceived{40, 4};
inline constexpr Field kDateProcessed{44, 4};
inline constexpr Field kMessageNumber{48, 4};
inline constexpr Field kAttribute{52, 4};
inline constexpr Field kAttribute2{56, 4};
inline constexpr Field kTextOffset{60, 4};
inline constexpr Field kTextLength{64, 4};
inline constexpr Field kPasswordCrc{68, 4};
inline constexpr Field kCost{72, 4};
inline constexpr std::size_t kSize = 76;
static_assert(FieldsCover({kSignature,   kRevision,     kReservedWord,  kSubfieldLength, kTimesRead,
                           kMsgIdCrc,    kReplyCrc,     kReplyTo,       kReplyFirst,     kReplyNext,
                           kDateWritten, kDateReceived, kDateProcessed, kMessageNumber,  kAttribute,
                           kAttribute2,  kTextOffset,   kTextLength,    kPasswordCrc,    kCost},
                          kSize));

// Bits of kAttribute.
inline constexpr std::uint32_t kRead = 0x00000008u;  // read by the addressee
inline constexpr std::uint32_t kDeleted = 0x80000000u;
}  // namespace header

// A subfield: its kind, a word that widens the kind, the length of its
// data, then the data.
namespace subfield {
inline constexpr Field kId{0, 2};
inline constexpr Field kHighId{2, 2};
inline constexpr Field kDataLength{4, 4};
inline constexpr std::size_t kSize = 8;
static_assert(FieldsCover({kId, kHighId, kDataLength}, kSize));

inline constexpr std::uint16_t kOriginAddress = 0;
inline constexpr std::uint16_t kDestinationAddress = 1;
inline constexpr std::uint16_t kSenderName = 2;
inline constexpr std::uint16_t kReceiverName = 3;
inline constexpr std::uint16_t kMsgId = 4;
inline constexpr std::uint16_t kSubject = 6;
inline constexpr std::uint16_t kPid = 7;
inline constexpr std::uint16_t kFtsKludge = 2000;  // any other control line
}  // namespace subfield
}  // namespace jam

}  // namespace quorbel::fido

#endif  // QUORBEL_FIDO_LAYOUT_H_
