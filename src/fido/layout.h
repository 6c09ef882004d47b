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

}  // namespace quorbel::fido

#endif  // QUORBEL_FIDO_LAYOUT_H_
