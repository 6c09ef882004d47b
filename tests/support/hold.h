#ifndef QUORBEL_TESTS_SUPPORT_HOLD_H_
#define QUORBEL_TESTS_SUPPORT_HOLD_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/crashmail.h"
#include "tests/support/robot.h"

namespace quorbel::testing {

// The fields of a type-2+ packet header that a peer routes by.
struct PacketHeader {
  std::uint16_t orig_node = 0, dest_node = 0, orig_net = 0, dest_net = 0;
  std::uint16_t orig_zone = 0, dest_zone = 0, orig_point = 0, dest_point = 0;
  std::uint16_t aux_net = 0, capability = 0, capability_swapped = 0;
  std::string password;  // all 8 bytes
};

// Reads a packet holding exactly one packed message (what a run writes):
// the message into *message, the header into *header (may be null).
bool ReadPacket(const std::filesystem::path& path, StoredMessage* message, PacketHeader* header,
                std::string* error);

// The messages a run queued, in queue order, each read by its queue line's
// kind as a stored message or a packet. Throws when a line does not parse
// or its file does not read.
std::vector<StoredMessage> QueuedMessages(const RobotTree::Result& result);

// The section file lines a message carries: its text lines without the
// empty line, tear line and origin line that close every message (and the
// closing CR of a stored message). Throws
// when the closing lines are not there.
std::vector<std::string> SectionLines(const StoredMessage& message);

// The section file lines of all messages, in order, joined with LF.
std::string JoinedSections(const std::vector<StoredMessage>& messages);

// What a requester pastes together for a decoder that knows nothing of
// parts: the first section whole, every later one from its first data line
// on (its "section k of n" line and the empty line after it cut off), joined
// with LF. Throws when a later section does not begin with those two lines.
std::string PastedParts(const std::vector<StoredMessage>& messages);

}  // namespace quorbel::testing

#endif  // QUORBEL_TESTS_SUPPORT_HOLD_H_
