/*
 * Checks the fault report's text byte for byte, without raising a fault: the three lines, the
 * number, the place and the line end that the caller chose.
 */
#include "platform/fault_text.h"

#include <gtest/gtest.h>

#include <string>

namespace quorbel::platform::fault_text {
namespace {

TEST(FaultReportTest, ThreeLinesWithNumberAndPlace) {
  char out[kReportCapacity];
  std::string report(out, FormatReport(200, 0x0001ABCD, "\r\n", out));
  EXPECT_EQ(report, std::string(kRunTimeError) + "200h\r\n" + kFaultPlace + "0001:ABCD\r\n" +
                        kPleaseReport + QUORBEL_MAINTAINER_MAIL + "\r\n");
  // Only the low 32 bits of an address show, as segment:offset.
  report.assign(out, FormatReport(203, static_cast<std::uintptr_t>(0x12345678ABCDULL), "\n", out));
  // 0x12345678ABCD loses its top 0x1234: the halves left are 0x5678 and 0xABCD.
  EXPECT_NE(report.find("203h\n"), std::string::npos);
  EXPECT_NE(report.find("5678:ABCD\n"), std::string::npos);
}

}  // namespace
}  // namespace quorbel::platform::fault_text
