#ifndef QUORBEL_FIDO_ADDRESS_H_
#define QUORBEL_FIDO_ADDRESS_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace quorbel::fido {

// zone:net/node.point; a point of 0 means the address is not a point.
struct FidoAddress {
  std::uint16_t zone = 0;
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  std::uint16_t point = 0;

  friend bool operator==(const FidoAddress&, const FidoAddress&) = default;
};

// Parses an address text (cut to 255 characters like every text). Refuses
// (false, *address untouched) only a text with a character other than the
// digits, ':', '/' and '.'. Beyond that the structure is not judged: a
// missing piece, one that is not a plain number, or one above 2,147,483,647
// gives 0; any other number is taken modulo 65536.
bool ParseFidoAddress(std::string_view text, FidoAddress* address);

// The address of a message's origin or destination: as ParseFidoAddress,
// but only of a text that names exactly one node: zone:net/node with an
// optional .point, nothing else, each number one to five decimal digits
// up to 65535 (leading zeros allowed), the zone 1 or more. Anything else
// is refused, *address untouched: ParseFidoAddress makes 0 of a missing
// or malformed piece and takes a number modulo 65536, so "2:100//1" would
// go to 2:100/0, "2::100/1" to 2:0/1, "2:100/1.65536" to the boss node
// and "5020/1234" to 0:0/0.
bool ParseMessageAddress(std::string_view text, FidoAddress* address);

// zone:net/node, and .point after it when the address is a point and
// `with_point` asks for it.
std::string AddressText(const FidoAddress& address, bool with_point);

}  // namespace quorbel::fido

#endif  // QUORBEL_FIDO_ADDRESS_H_
