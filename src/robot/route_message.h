#ifndef QUORBEL_ROBOT_ROUTE_MESSAGE_H_
#define QUORBEL_ROBOT_ROUTE_MESSAGE_H_

// What the router reads of the messages that queue.dat names, and the
// packet it packs a stored message into. Nothing read is trusted: a file
// that is not what its line says is refused with a reason.

#include <cstdint>
#include <string>
#include <string_view>

#include "fido/address.h"
#include "platform/clock.h"
#include "platform/file_system.h"

namespace quorbel::robot {

// The attribute bits of a stored message that travel when it is packed
// (FTS-0001: Private, Crash, FileAttached, bit 10, ReturnReceiptRequest,
// IsReturnReceipt, AuditRequest); the others are this system's own
// business (Sent, Local, KillSent...) and are cleared.
inline constexpr std::uint16_t kPackedAttributeMask = 0x7413;

// The destination of a packet by its 58-byte header (type 2; a type 2+
// header gives its zone and point). A zone of 0 (a type-2 header without
// one) stands for `own_zone`. False with *why when the file is shorter
// than a header, cannot be read or is of another type.
bool ReadPacketDestination(platform::File& file, std::uint16_t own_zone,
                           fido::FidoAddress* destination, std::string* why);

// The destination of a stored message: its INTL line's destination where
// it has one (FTS-4001), else the header's net and node in `own_zone`;
// the point of its TOPT line. False with *why when the file is shorter
// than the 190-byte header or cannot be read.
bool ReadStoredDestination(platform::File& file, std::uint16_t own_zone,
                           fido::FidoAddress* destination, std::string* why);

// The packet a stored message is packed into: from the robot to the
// destination, dated by `stamp`, with the link's password.
struct PacketEnvelope {
  fido::FidoAddress own;
  fido::FidoAddress destination;
  std::string_view password;
  platform::ClockStamp stamp;
};

// Writes `stored` (read from its start) into `packet` (written from its
// start) as the only message of a type-2+ packet (FTS-0001, FSC-0048):
// the envelope's header, then the packed message made of the stored
// header's nodes, nets, cost and travelling attributes, its date (19
// characters, filled with blanks), to and from names (35 characters at
// most) and subject (71 at most), each ended by a NUL, and its text up to
// its NUL unchanged; then the NUL that ends it and the 0x0000 that ends
// the packet. False with *why when the stored message cannot be read or
// the packet written.
bool PackStoredMessage(platform::File& stored, const PacketEnvelope& envelope,
                       platform::File& packet, std::string* why);

}  // namespace quorbel::robot

#endif  // QUORBEL_ROBOT_ROUTE_MESSAGE_H_
