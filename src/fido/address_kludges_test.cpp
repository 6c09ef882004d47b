/*
 * Checks how control lines become the fields of AddressKludges and how those fields combine with a
 * header's numbers. The first test feeds lines to Take and compares the fields as text, with
 * "none" for an empty one; the second calls Destination and Origin with no lines read, with points
 * alone, and with INTL added.
 */
#include "fido/address_kludges.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorbel::fido {
namespace {

// AddressText leaves out a point of 0, so the expected INTL addresses are written without one.
std::string Shown(const std::optional<FidoAddress>& address) {
  return address ? AddressText(*address, true) : "none";
}

std::string Shown(const std::optional<std::uint16_t>& point) {
  return point ? std::to_string(*point) : "none";
}

TEST(AddressKludgesTest, ReadsWellFormedLinesAndPassesOverTheRest) {
  static const struct {
    // Fed in order to one object, so that a case can show what an earlier line does to a later
    // one.
    std::vector<std::string> lines;
    bool taken;  // of the last line
    const char* destination;
    const char* origin;
    const char* fmpt;
    const char* topt;
  } cases[] = {
      {{"INTL 1:1/2 2:5020/1"}, true, "1:1/2", "2:5020/1", "none", "none"},
      {{"INTL  1:1/2 \t 2:5020/1\t"}, true, "1:1/2", "2:5020/1", "none", "none"},
      {{"FMPT 7", "TOPT 65535"}, true, "none", "none", "7", "65535"},
      {{"TOPT  9 "}, true, "none", "none", "none", "9"},
      // Of each kind the first well-formed line counts.
      {{"INTL 3:3/3 2:5020/1", "INTL 4:4/4 2:5020/1"}, true, "3:3/3", "2:5020/1", "none", "none"},
      {{"TOPT x", "TOPT 5", "TOPT 6"}, true, "none", "none", "none", "5"},
      // Not well formed: passed over.
      {{"INTL 1:1/2"}, true, "none", "none", "none", "none"},
      {{"INTL junk"}, true, "none", "none", "none", "none"},
      {{"INTL 0:1/2 2:5020/1"}, true, "none", "none", "none", "none"},
      {{"INTL 1:1/2.3 2:5020/1"}, true, "none", "none", "none", "none"},
      {{"INTL 1:1/2 2:5020/1 more"}, true, "none", "none", "none", "none"},
      {{"INTL 1:1/2 2:5020/1@fidonet"}, true, "none", "none", "none", "none"},
      {{"TOPT 65536"}, true, "none", "none", "none", "none"},
      {{"TOPT 5 more"}, true, "none", "none", "none", "none"},
      {{"FMPT -1"}, true, "none", "none", "none", "none"},
      {{"TOPT"}, false, "none", "none", "none", "none"},
      // Other lines are none of them.
      {{"INTLX 1:1/2 2:5020/1"}, false, "none", "none", "none", "none"},
      {{"intl 1:1/2 2:5020/1"}, false, "none", "none", "none", "none"},
      {{"MSGID: 2:5020/1 12345678"}, false, "none", "none", "none", "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.lines));
    // A new object for each case: the first well-formed line of a kind stays, so a shared one
    // would carry values from case to case.
    AddressKludges kludges;
    bool taken = false;
    // Each result overwrites the one before, which leaves that of the last line for the check.
    for (const std::string& line : c.lines) taken = kludges.Take(line);
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(Shown(kludges.intl_destination), c.destination);
    EXPECT_EQ(Shown(kludges.intl_origin), c.origin);
    EXPECT_EQ(Shown(kludges.fmpt), c.fmpt);
    EXPECT_EQ(Shown(kludges.topt), c.topt);
  }
}

TEST(AddressKludgesTest, AddressesComeFromTheHeaderWhereIntlIsMissing) {
  // With no line read, the zone is the default passed in, net and node are the header's, and the
  // point is 0.
  AddressKludges none;
  EXPECT_EQ(none.Destination(2, 5020, 1234), (FidoAddress{2, 5020, 1234, 0}));
  EXPECT_EQ(none.Origin(2, 5020, 1), (FidoAddress{2, 5020, 1, 0}));

  AddressKludges points;
  points.Take("FMPT 3");
  points.Take("TOPT 7");
  // TOPT goes to the destination and FMPT to the origin; the different numbers 7 and 3 would show
  // a mix-up.
  EXPECT_EQ(points.Destination(2, 5020, 1234), (FidoAddress{2, 5020, 1234, 7}));
  EXPECT_EQ(points.Origin(2, 5020, 1), (FidoAddress{2, 5020, 1, 3}));

  // INTL names the nodes as well: the header's are those of the next hop.
  AddressKludges intl = points;
  // The copy still holds FMPT 3 and TOPT 7. INTL replaces zone, net and node, so 2:5020/1234
  // becomes 1:1/2 and then takes point 7.
  intl.Take("INTL 1:1/2 3:3/3");
  EXPECT_EQ(intl.Destination(2, 5020, 1234), (FidoAddress{1, 1, 2, 7}));
  EXPECT_EQ(intl.Origin(2, 5020, 1), (FidoAddress{3, 3, 3, 3}));
}

}  // namespace
}  // namespace quorbel::fido
