#ifndef QUORBEL_FIDO_PACKET_HEADER_H_
#define QUORBEL_FIDO_PACKET_HEADER_H_

#include <cstdint>
#include <string_view>

#include "fido/address.h"
#include "fido/layout.h"
#include "platform/clock.h"

namespace quorbel::fido {

// Fills the 58-byte type-2+ header of a packet from `own` to `recipient`,
// dated by `stamp`, with `password` in its password bytes. A point as the
// origin writes 0xFFFF for the origin net and its real net as the
// auxiliary net (FSC-0048).
void FillPacketHeader(const FidoAddress& own, const FidoAddress& recipient,
                      const platform::ClockStamp& stamp, std::string_view password,
                      std::uint8_t (&header)[packet::kSize]);

// The 8 password bytes of a packet header: the first 8 characters of
// `password`, filled up with blanks (never NUL bytes), no case changed.
void PutPacketPassword(std::uint8_t* header, std::string_view password);

// Whether a header's capability word says type 2+ (FSC-0048): bit 0 set
// in it and in its byte-swapped copy.
bool IsType2Plus(const std::uint8_t* header);

// The destination of a packet by its header: net and node, and for a type
// 2+ header its zone and point; any other type-2 header gives the zone of
// its QMail copy (0 when it has none) and no point. False, *destination
// untouched, when the header is not of type 2.
bool PacketDestination(const std::uint8_t* header, FidoAddress* destination);

}  // namespace quorbel::fido

#endif  // QUORBEL_FIDO_PACKET_HEADER_H_
