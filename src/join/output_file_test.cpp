#include "join/output_file.h"

#include <gtest/gtest.h>

#include "join/section_index.h"
#include "platform/file_name.h"

namespace quorbel::join {
namespace {

// The name of the output file is the last part of the name sent, and a
// hostile one is refused rather than written anywhere else.
TEST(OutputFileTest, NamesOfOutputFiles) {
  static const struct {
    const char* sent;
    const char* last_part;
    bool refused_everywhere;
  } kCases[] = {
      {"faq.txt", "faq.txt", false},
      {"../../x", "x", false},
      {"/etc/passwd", "passwd", false},
      {"C:\\x", "x", false},
      {"docs\\guide/part1.txt", "part1.txt", false},
      {"", "", true},
      {"..", "..", true},
      {"a/.", ".", true},
      {"x/", "", true},
      {"a\nb", "a\nb", true},
      {"tab\there", "tab\there", true},
      {"del\x7f", "del\x7f", true},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(LastPart(c.sent), c.last_part) << c.sent;
    EXPECT_EQ(!RefusedName(LastPart(c.sent)).empty(), c.refused_everywhere) << c.sent;
  }
  // Device names and ':' are refused where the host would turn them into
  // something else (Windows), and are plain names elsewhere.
  for (const char* name : {"NUL", "con.txt", "C:x", "faq."}) {
    bool host_refuses = platform::HostNameRefusal(name) != platform::NameRefusal::kNone;
    EXPECT_EQ(!RefusedName(name).empty(), host_refuses) << name;
  }
}

}  // namespace
}  // namespace quorbel::join
