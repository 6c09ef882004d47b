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
// and refused as well when its zone is 0 (a text without a zone, such as
// "5020/1234", parses to 0:0/0), which no mailer can deliver to or from.
bool ParseMessageAddress(std::string_view text, FidoAddress* address);

// zone:net/node, and .point after it when the address is a point and
// `with_point` asks for it.
std::string AddressText(const FidoAddress& address, bool with_point);

}  // namespace quorbel::fido

#endif  // QUORBEL_FIDO_ADDRESS_H_
