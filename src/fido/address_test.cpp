#include "fido/address.h"

#include <gtest/gtest.h>

#include <string>

namespace quorbel::fido {
namespace {

TEST(AddressTest, Cases) {
  static const struct {
    std::string text;
    bool ok;
    FidoAddress address;
  } kCases[] = {
      {"2:100/1.5", true, {2, 100, 1, 5}},
      {"2:100/1", true, {2, 100, 1, 0}},
      {"2:100/1.", true, {2, 100, 1, 0}},
      {"2:100/1.0", true, {2, 100, 1, 0}},
      {"2:100", true, {2, 100, 0, 0}},
      {"100/1", true, {0, 0, 0, 0}},
      {"", true, {0, 0, 0, 0}},
      {"1:2:3/4", true, {1, 0, 4, 0}},
      {"2:100/1.5.7", true, {2, 100, 1, 0}},
      {"2:70000/1", true, {2, 4464, 1, 0}},
      {"2:65535/65535.65535", true, {2, 65535, 65535, 65535}},
      {"2:65536/1", true, {2, 0, 1, 0}},
      {"2:2147483647/1", true, {2, 65535, 1, 0}},  // 0x7FFFFFFF mod 65536
      {"2:2147483648/1", true, {2, 0, 1, 0}},      // above the limit
      {"2:99999999999999999999/1", true, {2, 0, 1, 0}},
      {"2:/1", true, {2, 0, 1, 0}},
      {"2:100/.5", true, {2, 100, 0, 5}},
      {":::", true, {0, 0, 0, 0}},
      {"2:100/1 ", false, {}},
      {" 2:100/1", false, {}},
      {"2:100/-1", false, {}},
      {"2:100/1.5a", false, {}},
      {"2:100/1@fidonet", false, {}},
      {std::string("2:100/1\0", 8), false, {}},
  };
  for (const auto& c : kCases) {
    FidoAddress address{7, 7, 7, 7};
    bool ok = ParseFidoAddress(c.text, &address);
    EXPECT_EQ(ok, c.ok) << "'" << c.text << "'";
    if (c.ok) {
      EXPECT_EQ(address, c.address) << "'" << c.text << "' gave " << address.zone << ":"
                                    << address.net << "/" << address.node << "." << address.point;
    } else {
      EXPECT_EQ(address, (FidoAddress{7, 7, 7, 7})) << "'" << c.text << "' touched the result";
    }
  }
}

// A message's addresses: only a text that names exactly one node. The
// parse's own refusals stand.
TEST(AddressTest, MessageAddressNamesOneNode) {
  static const struct {
    const char* text;
    bool ok;
    FidoAddress address;
  } kCases[] = {
      // The parse's examples that name one node.
      {"2:100/1.5", true, {2, 100, 1, 5}},
      {"2:100/1", true, {2, 100, 1, 0}},
      {"2:100/1.0", true, {2, 100, 1, 0}},
      {"2:5020/1234", true, {2, 5020, 1234, 0}},
      // Leading zeros, the edges of the range, a net's host, a zone's
      // coordinator.
      {"2:100/007", true, {2, 100, 7, 0}},
      {"00002:00100/00001.00005", true, {2, 100, 1, 5}},
      {"65535:65535/65535.65535", true, {65535, 65535, 65535, 65535}},
      {"1:0/0", true, {1, 0, 0, 0}},
      {"2:100/0", true, {2, 100, 0, 0}},
      // The parse's other examples: a piece missing or more than one.
      {"2:100/1.", false, {}},
      {"2:100", false, {}},
      {"100/1", false, {}},
      {"", false, {}},
      {"1:2:3/4", false, {}},
      {"2:100/1.5.7", false, {}},
      {"2:70000/1", false, {}},
      // Texts that would name another node.
      {"2:100//1", false, {}},
      {"2:100/1:3/4", false, {}},
      {"2:100/1/5", false, {}},
      {"2::100/1", false, {}},
      {"2:100/1.65536", false, {}},
      {"2:100/1.4294967296", false, {}},
      {"2:100/1.000001", false, {}},
      {"2:100/65536", false, {}},
      {"5020/1234", false, {}},
      {"0:5020/1234", false, {}},
      {"00:5020/1234", false, {}},
      {":5020/1234", false, {}},
      {"65536:1/1", false, {}},
      {"2:/1", false, {}},
      {"2:100/", false, {}},
      {"2:100/.5", false, {}},
      {".2:100/1", false, {}},
      {"2.5:100/1", false, {}},
      {"2:100.5/1", false, {}},
      // Characters the parse refuses.
      {"2:100/1@fidonet", false, {}},
      {"2:5020/1234 ", false, {}},
      {"2:100/-1", false, {}},
  };
  for (const auto& c : kCases) {
    FidoAddress address{7, 7, 7, 7};
    EXPECT_EQ(ParseMessageAddress(c.text, &address), c.ok) << "'" << c.text << "'";
    const FidoAddress expected = c.ok ? c.address : FidoAddress{7, 7, 7, 7};
    EXPECT_EQ(address, expected) << "'" << c.text << "' gave " << address.zone << ":" << address.net
                                 << "/" << address.node << "." << address.point;
  }
}

TEST(AddressTest, TextOfFullLength) {
  // A text of 255 characters has no room for the closing blank, so its last
  // character closes the last piece instead of belonging to it.
  std::string text = "2:100/1." + std::string(247 - 2, '0') + "42";
  ASSERT_EQ(text.size(), 255u);
  FidoAddress address;
  ASSERT_TRUE(ParseFidoAddress(text, &address));
  EXPECT_EQ(address.point, 4);
  // Longer texts are cut to 255 first.
  ASSERT_TRUE(ParseFidoAddress(text + "x", &address));
  EXPECT_EQ(address.point, 4);
}

}  // namespace
}  // namespace quorbel::fido
