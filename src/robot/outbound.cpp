/*
 * Turns a node's address into the path its outbound files start with, and a flavour into a flow
 * file's extension. PlaceInOutbound only composes text, through Hex, and looks at no disk; it
 * builds the place aside, so the caller's stays as it was when it returns false.
 */
#include "robot/outbound.h"

#include "platform/path.h"

namespace quorbel::robot {
namespace {

// `value` as `digits` lower-case hexadecimal digits, as mailers on a host
// whose names keep their case look for them.
std::string Hex(unsigned value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(static_cast<std::size_t>(digits), '0');
  // Fills from the last digit back: 5020 in four digits gives 139c. Higher digits than fit are
  // dropped, so the value must be in range.
  for (int i = digits - 1; i >= 0; --i) {
    text[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
    value >>= 4;
  }
  return text;
}

}  // namespace

bool PlaceInOutbound(std::string_view outbound, std::uint16_t own_zone,
                     const fido::FidoAddress& node, OutboundPlace* place) {
  std::string root(outbound);
  while (root.size() > 1 && platform::IsPathSeparator(root.back())) root.pop_back();
  if (root.empty() || node.zone == 0 || node.zone > kMaxOutboundZone) return false;
  OutboundPlace found;
  found.zone_folder = root;
  // Root /out with own zone 2 gives /out.001 for zone 1.
  if (node.zone != own_zone) found.zone_folder += '.' + Hex(node.zone, 3);
  found.zone_folder += platform::PathSeparator();
  std::string net_node = Hex(node.net, 4) + Hex(node.node, 4);
  if (node.point == 0) {
    found.base = found.zone_folder + net_node;
  } else {
    found.point_folder = found.zone_folder + net_node + ".pnt" + platform::PathSeparator();
    found.base = found.point_folder + Hex(node.point, 8);
  }
  *place = std::move(found);
  return true;
}

std::string FlowExtension(Flavour flavour) {
  return std::string(".") + FlowFileLetter(flavour) + "lo";
}

}  // namespace quorbel::robot
