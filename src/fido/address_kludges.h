#ifndef QUORBEL_FIDO_ADDRESS_KLUDGES_H_
#define QUORBEL_FIDO_ADDRESS_KLUDGES_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "fido/address.h"

namespace quorbel::fido {

// What the control lines of a netmail message say of its addresses
// (FTS-4001): "INTL destination origin", each zone:net/node, carries the
// zones a stored or packed message header lacks; "FMPT n" and "TOPT n"
// carry the points of its origin and destination. Nothing read is
// trusted: a line that is not well formed is passed over, and of each
// kind the first well-formed line counts.
struct AddressKludges {
  std::optional<FidoAddress> intl_destination, intl_origin;  // both or neither; points 0
  std::optional<std::uint16_t> fmpt, topt;

  // Reads one control line, without its ^A: INTL with two addresses of
  // one node each and no point (ParseMessageAddress), FMPT and TOPT with
  // a decimal number up to 65535; blanks and tabs around the values are
  // allowed. True when the line is one of the three kinds, whether or not
  // it could be read.
  bool Take(std::string_view line);

  // The destination of a message whose header names `net`/`node`: zone,
  // net and node from INTL where it has one, else the header's in
  // `default_zone`; the point from TOPT (0 without it).
  FidoAddress Destination(std::uint16_t default_zone, std::uint16_t net, std::uint16_t node) const;
  // The origin likewise, from INTL and FMPT.
  FidoAddress Origin(std::uint16_t default_zone, std::uint16_t net, std::uint16_t node) const;
};

}  // namespace quorbel::fido

#endif  // QUORBEL_FIDO_ADDRESS_KLUDGES_H_
