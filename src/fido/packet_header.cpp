/*
 * Builds the fixed header of a packet and reads back from one whom it is for. Writing stores the
 * zones twice and marks the header with a capability word and its byte-swapped copy. Reading
 * checks the packet type first, then lets that pair of words decide which zone copy to use and
 * whether there is a point to read. Both directions go through the same layout fields, so they
 * cannot disagree about a position.
 */
#include "fido/packet_header.h"

#include <cstring>

namespace quorbel::fido {

void FillPacketHeader(const FidoAddress& own, const FidoAddress& recipient,
                      const platform::ClockStamp& stamp, std::string_view password,
                      std::uint8_t (&header)[packet::kSize]) {
  // The fields together cover all 58 bytes, those with no value as explicit zeros, because a
  // caller may pass an array it never initialised.
  Put16<packet::kOrigNode>(header, own.node);
  Put16<packet::kDestNode>(header, recipient.node);
  Put16<packet::kYear>(header, stamp.year);
  // The header counts months from 0: May, 5 in the stamp, is stored as 4.
  Put16<packet::kMonth>(header, static_cast<std::uint16_t>(stamp.month - 1));
  Put16<packet::kDay>(header, stamp.day);
  Put16<packet::kHour>(header, stamp.hour);
  Put16<packet::kMinute>(header, stamp.minute);
  Put16<packet::kSecond>(header, stamp.second);
  Put16<packet::kBaud>(header, 0);
  Put16<packet::kPacketType>(header, packet::kPacketTypeValue);
  Put16<packet::kOrigNet>(header, own.point != 0 ? packet::kPointNet : own.net);
  Put16<packet::kDestNet>(header, recipient.net);
  Put8<packet::kProductLow>(header, 0);
  Put8<packet::kMajorRevision>(header, 0);
  PutPacketPassword(header, password);
  Put16<packet::kQOrigZone>(header, own.zone);
  Put16<packet::kQDestZone>(header, recipient.zone);
  // For 2:5020/1.3 the origin net above reads 0xFFFF and 5020 stands here; for a node, with point
  // 0, this is 0.
  Put16<packet::kAuxNet>(header, own.point != 0 ? own.net : 0);
  Put16<packet::kCapabilitySwapped>(header, packet::kCapabilitySwappedValue);
  Put8<packet::kProductHigh>(header, 0);
  Put8<packet::kMinorRevision>(header, 0);
  Put16<packet::kCapability>(header, packet::kCapabilityValue);
  Put16<packet::kOrigZone>(header, own.zone);
  Put16<packet::kDestZone>(header, recipient.zone);
  Put16<packet::kOrigPoint>(header, own.point);
  Put16<packet::kDestPoint>(header, recipient.point);
  Put32<packet::kProductData>(header, 0);
}

void PutPacketPassword(std::uint8_t* header, std::string_view password) {
  std::uint8_t* at = header + packet::kPassword.offset;
  std::memset(at, ' ', packet::kPassword.size);
  std::size_t n =
      password.size() < packet::kPassword.size ? password.size() : packet::kPassword.size;
  // An empty view may hold no buffer at all, which memcpy must not get.
  if (n != 0) std::memcpy(at, password.data(), n);
}

bool IsType2Plus(const std::uint8_t* header) {
  std::uint16_t capability = Get16<packet::kCapability>(header);
  std::uint16_t swapped = Get16<packet::kCapabilitySwapped>(header);
  // 0x0100 turns back into 0x0001 here. Two zero words match each other as well, which is why bit
  // 0 is tested besides.
  std::uint16_t unswapped = static_cast<std::uint16_t>((swapped >> 8) | (swapped << 8));
  return (capability & 1) != 0 && capability == unswapped;
}

bool PacketDestination(const std::uint8_t* header, FidoAddress* destination) {
  if (Get16<packet::kPacketType>(header) != packet::kPacketTypeValue) return false;
  FidoAddress found;
  found.net = Get16<packet::kDestNet>(header);
  found.node = Get16<packet::kDestNode>(header);
  if (IsType2Plus(header)) {
    found.zone = Get16<packet::kDestZone>(header);
    found.point = Get16<packet::kDestPoint>(header);
  } else {
    found.zone = Get16<packet::kQDestZone>(header);
  }
  *destination = found;
  return true;
}

}  // namespace quorbel::fido
