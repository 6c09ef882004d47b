/*
 * Checks the packet header functions on bytes in memory: the password field alone, the type 2+
 * test on hand-set capability words, and a full header written and read back.
 */
#include "fido/packet_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace quorbel::fido {
namespace {

TEST(PacketHeaderTest, PasswordsAreFilledWithBlanksOrCut) {
  static const struct {
    const char* password;
    const char* bytes;
  } cases[] = {
      {"", "        "},
      {"pw", "pw      "},
      {"EightChr", "EightChr"},
      {"NineChars", "NineChar"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password);
    std::uint8_t header[packet::kSize];
    // The 0xAA fill makes a write outside the field visible: bytes 25 and 34, the neighbours of
    // password bytes 26 to 33, must keep it.
    std::memset(header, 0xAA, sizeof header);
    PutPacketPassword(header, c.password);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(header) + 26, 8), c.bytes);
    EXPECT_EQ(header[25], 0xAA);
    EXPECT_EQ(header[34], 0xAA);
  }
}

// The pair 0x0002, 0x0200 matches but is refused for its clear bit 0; the pair 0x0001, 0x0001 has
// the bit, but its copy swaps back to 0x0100.
TEST(PacketHeaderTest, TypeTwoPlusNeedsTheCapabilityWordAndItsSwappedCopy) {
  static const struct {
    std::uint16_t capability, swapped;
    bool plus;
  } cases[] = {
      {0x0001, 0x0100, true},  {0x0003, 0x0300, true},  {0x0001, 0x0000, false},
      {0x0000, 0x0000, false}, {0x0002, 0x0200, false}, {0x0001, 0x0001, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.capability) + " " + std::to_string(c.swapped));
    std::uint8_t header[packet::kSize] = {};
    Put16<packet::kCapability>(header, c.capability);
    Put16<packet::kCapabilitySwapped>(header, c.swapped);
    EXPECT_EQ(IsType2Plus(header), c.plus);
  }
}

TEST(PacketHeaderTest, AFilledHeaderReadsBackItsDestination) {
  std::uint8_t header[packet::kSize];
  FillPacketHeader({2, 5020, 1, 3}, {1, 10, 20, 30}, {2024, 1, 2, 3, 4, 5, 0}, "x", header);
  FidoAddress destination;
  ASSERT_TRUE(PacketDestination(header, &destination));
  EXPECT_EQ(destination, (FidoAddress{1, 10, 20, 30}));
  EXPECT_EQ(Get16<packet::kOrigNet>(header), 0xFFFF);  // a point's
  EXPECT_EQ(Get16<packet::kAuxNet>(header), 5020);
  // Only the type changes and the rest of the header stays valid, so the refusal can only come
  // from the type check.
  Put16<packet::kPacketType>(header, 1);
  EXPECT_FALSE(PacketDestination(header, &destination));
}

}  // namespace
}  // namespace quorbel::fido
