/*
 * Checks the composed paths, the refusals and the flow file extensions against fixed tables. The
 * robot's own zone is 2 throughout, and the expected paths are written with '/' and turned by Host
 * into the separator of the platform the test runs on.
 */
#include "robot/outbound.h"

#include <gtest/gtest.h>

#include "platform/path.h"

namespace quorbel::robot {
namespace {

// The text with '/' as this host's separator.
std::string Host(std::string text) {
  for (char& c : text) {
    if (c == '/') c = platform::PathSeparator();
  }
  return text;
}

TEST(OutboundTest, PlacesNodesPointsAndOtherZones) {
  // The first two rows differ only in the root's trailing separator and must give the same place.
  // 5020 is 139c and 1234 is 04d2 in hexadecimal; the row of 4095 and 65535 holds the widest
  // values each field can take.
  static const struct {
    const char* root;
    fido::FidoAddress node;
    const char* zone_folder;
    const char* point_folder;
    const char* base;
  } cases[] = {
      {"/out", {2, 5020, 1234, 0}, "/out/", "", "/out/139c04d2"},
      {"/out/", {2, 5020, 1234, 0}, "/out/", "", "/out/139c04d2"},
      {"/out", {2, 5020, 1234, 5}, "/out/", "/out/139c04d2.pnt/", "/out/139c04d2.pnt/00000005"},
      {"/out", {1, 1, 2, 0}, "/out.001/", "", "/out.001/00010002"},
      {"/out",
       {4095, 65535, 65535, 65535},
       "/out.fff/",
       "/out.fff/ffffffff.pnt/",
       "/out.fff/ffffffff.pnt/0000ffff"},
      {"/out", {2, 0, 0, 0}, "/out/", "", "/out/00000000"},
      {"out", {3, 10, 11, 0}, "out.003/", "", "out.003/000a000b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.root) + " " + fido::AddressText(c.node, true));
    OutboundPlace place;
    ASSERT_TRUE(PlaceInOutbound(Host(c.root), 2, c.node, &place));
    EXPECT_EQ(place.zone_folder, Host(c.zone_folder));
    EXPECT_EQ(place.point_folder, Host(c.point_folder));
    EXPECT_EQ(place.base, Host(c.base));
    // folder() must be the .pnt folder for a point and the zone's folder for a node.
    EXPECT_EQ(place.folder(), Host(*c.point_folder != '\0' ? c.point_folder : c.zone_folder));
  }
}

TEST(OutboundTest, RefusesWhatNoFolderCanName) {
  // A zone of 0, the first zone past 0xFFF (4096), and an empty root.
  static const struct {
    const char* root;
    fido::FidoAddress node;
  } cases[] = {
      {"/out", {0, 5020, 1234, 0}},
      {"/out", {4096, 1, 1, 0}},
      {"", {2, 5020, 1234, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.root) + " " + fido::AddressText(c.node, true));
    // The filled-in folder shows that a refusal leaves the caller's place alone.
    OutboundPlace place{"untouched", "", ""};
    EXPECT_FALSE(PlaceInOutbound(c.root, 2, c.node, &place));
    EXPECT_EQ(place.zone_folder, "untouched");
  }
}

TEST(OutboundTest, NamesFlowFilesByFlavour) {
  EXPECT_EQ(FlowExtension(Flavour::kNormal), ".flo");
  EXPECT_EQ(FlowExtension(Flavour::kCrash), ".clo");
  EXPECT_EQ(FlowExtension(Flavour::kHold), ".hlo");
  EXPECT_EQ(FlowExtension(Flavour::kDirect), ".dlo");
  EXPECT_EQ(FlowExtension(Flavour::kImmediate), ".ilo");
}

}  // namespace
}  // namespace quorbel::robot
