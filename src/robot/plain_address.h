#ifndef QUORBEL_ROBOT_PLAIN_ADDRESS_H_
#define QUORBEL_ROBOT_PLAIN_ADDRESS_H_

#include <string_view>

#include "fido/address.h"

namespace quorbel::robot {

// A plain 4D address, zone:net/node or zone:net/node.point, each part one
// to five decimal digits within 0..65535 and the zone at least 1: what a
// mailer can deliver to and a plug-in takes as an argument. With
// `allow_domain`, a "@domain" after it (letters, digits, '-', '_', '.'),
// as JAM subfields and MSGID lines may carry, is allowed and dropped. False,
// *address untouched, for any other text.
bool ParsePlainAddress(std::string_view text, fido::FidoAddress* address,
                       bool allow_domain = false);

}  // namespace quorbel::robot

#endif  // QUORBEL_ROBOT_PLAIN_ADDRESS_H_
