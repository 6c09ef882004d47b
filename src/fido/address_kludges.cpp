/*
 * Collects the addresses that a message's INTL, FMPT and TOPT lines carry, then lays them over the
 * net and node of its header. The lines go through Take first, in their order in the message;
 * Destination and Origin only read what it stored. The parsing helpers write their result only on
 * success, so a malformed line leaves the fields empty and a later line of its kind can still fill
 * them.
 */
#include "fido/address_kludges.h"

#include "text/numbers.h"

namespace quorbel::fido {
namespace {

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// True, with *value the rest of the line, when `line` is the control
// line `name` (its name and a blank).
bool TakeName(std::string_view line, std::string_view name, std::string_view* value) {
  // The size test also keeps line[name.size()] inside the line. "TOPT" alone is therefore not
  // taken, while "TOPT " is, with an empty value.
  if (line.size() <= name.size() || line.substr(0, name.size()) != name ||
      line[name.size()] != ' ') {
    return false;
  }
  *value = TrimBlanks(line.substr(name.size() + 1));
  return true;
}

// "zone:net/node" of one node, no point.
bool ParseNode(std::string_view text, FidoAddress* address) {
  FidoAddress parsed;
  // A point written out as ".0" passes, since it parses to 0 like a missing one.
  if (!ParseMessageAddress(text, &parsed) || parsed.point != 0) return false;
  *address = parsed;
  return true;
}

bool ParsePoint(std::string_view text, std::uint16_t* point) {
  std::uint32_t value = 0;
  // The number is read into 32 bits so that 65536 is refused here and does not wrap to 0 in the
  // cast.
  if (!text::ParseWholeNumber(text, 10, &value) || value > 0xFFFF) return false;
  *point = static_cast<std::uint16_t>(value);
  return true;
}

}  // namespace

bool AddressKludges::Take(std::string_view line) {
  std::string_view value;
  if (TakeName(line, "INTL", &value)) {
    // The value is already trimmed, so a blank found here has text on both sides. All that follows
    // it must parse as the origin, so a third word spoils the line.
    std::size_t blank = value.find_first_of(" \t");
    FidoAddress destination, origin;
    if (!intl_destination && blank != std::string_view::npos &&
        ParseNode(value.substr(0, blank), &destination) &&
        ParseNode(TrimBlanks(value.substr(blank)), &origin)) {
      // Both are set only after both have parsed, which keeps them present or absent together.
      intl_destination = destination;
      intl_origin = origin;
    }
    return true;
  }
  // The pairs hold pointers to the members, so writing through the copied `point` changes this
  // object.
  for (auto [name, point] : {std::pair{"FMPT", &fmpt}, std::pair{"TOPT", &topt}}) {
    if (!TakeName(line, name, &value)) continue;
    std::uint16_t number = 0;
    if (!*point && ParsePoint(value, &number)) *point = number;
    return true;
  }
  return false;
}

FidoAddress AddressKludges::Destination(std::uint16_t default_zone, std::uint16_t net,
                                        std::uint16_t node) const {
  FidoAddress address =
      intl_destination ? *intl_destination : FidoAddress{default_zone, net, node, 0};
  address.point = topt.value_or(0);
  return address;
}

FidoAddress AddressKludges::Origin(std::uint16_t default_zone, std::uint16_t net,
                                   std::uint16_t node) const {
  FidoAddress address = intl_origin ? *intl_origin : FidoAddress{default_zone, net, node, 0};
  address.point = fmpt.value_or(0);
  return address;
}

}  // namespace quorbel::fido
