#ifndef QUORBEL_ROBOT_OUTBOUND_H_
#define QUORBEL_ROBOT_OUTBOUND_H_

// The Binkley-style outbound that mailers such as binkd read (FTS-5005):
// the files for a node of the mailer's own zone lie in the outbound root,
// those for another zone in a sibling folder named as the root with the
// zone as three hexadecimal digits for its extension (outbound.002); a
// node's files are named by its net and node as four hexadecimal digits
// each (139c04d2.flo), a point's lie in a folder of its boss node
// (139c04d2.pnt/00000005.flo).

#include <cstdint>
#include <string>
#include <string_view>

#include "fido/address.h"
#include "robot/route.h"

namespace quorbel::robot {

// Where the files for one node (or point) lie.
struct OutboundPlace {
  // The folders to exist, outermost first, each with its separator: the
  // zone's outbound, then for a point its boss node's .pnt folder (empty
  // otherwise).
  std::string zone_folder;
  std::string point_folder;
  // The node's files without their extension: a flow file is this and
  // ".?lo", the busy flag this and ".bsy".
  std::string base;

  // The folder that holds the node's files.
  const std::string& folder() const { return point_folder.empty() ? zone_folder : point_folder; }
};

// The highest zone an outbound folder can name: three hexadecimal digits.
inline constexpr std::uint16_t kMaxOutboundZone = 0xFFF;

// The place of `node` in the outbound whose root `outbound` serves
// `own_zone` (a trailing separator of the root is no part of its name).
// False for a zone of 0 or above kMaxOutboundZone, and for an empty root:
// no folder can be named for them.
bool PlaceInOutbound(std::string_view outbound, std::uint16_t own_zone,
                     const fido::FidoAddress& node, OutboundPlace* place);

// The extension of a node's flow file for a flavour, with its dot: ".flo",
// ".clo", ".hlo", ".dlo", ".ilo".
std::string FlowExtension(Flavour flavour);

// The extension of a node's busy flag.
inline constexpr std::string_view kBusyExtension = ".bsy";

// The robot's own folder in the robot directory, beside HOLD (so a packet
// moves there in one rename): the packets it has routed, which the flow
// files name and the mailer deletes once sent.
inline constexpr std::string_view kRoutedFolder = "ROUTED";

}  // namespace quorbel::robot

#endif  // QUORBEL_ROBOT_OUTBOUND_H_
