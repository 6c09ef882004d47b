// The round trip through a real decoder, which only POSIX hosts have.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "run/section_writer_test_support.h"

namespace quorbel::run {
namespace {

using quorbel::testing::ReadFile;
using quorbel::testing::TempDir;
using quorbel::testing::WriteFile;
using section_test::FakeWriter;
using section_test::RandomBytes;
using section_test::SectionScene;
using section_test::Sent;

bool ToolAvailable(const std::string& tool) {
  return std::system(("command -v " + tool + " > /dev/null 2>&1").c_str()) == 0;
}

// The sections as a recipient joins them: the first whole, the others
// without their section line and the empty line after it.
std::string JoinSections(const std::vector<Sent>& calls) {
  std::string text;
  for (std::size_t k = 0; k < calls.size(); ++k) {
    std::string section = calls[k].section;
    if (k > 0) {
      std::size_t body = section.find("\r\n\r\n");
      EXPECT_EQ(section.substr(0, 8), "section ");
      section = section.substr(body + 4);
    }
    text += section;
  }
  return text;
}

TEST(SectionWriterTest, RoundTripThroughUudecode) {
  ASSERT_TRUE(ToolAvailable("uudecode")) << "GNU uudecode (sharutils) is needed";
  TempDir work;
  for (std::size_t size = 0; size <= 300; ++size) {
    SCOPED_TRACE(std::to_string(size) + " bytes");
    SectionScene run;
    std::string bytes = RandomBytes(size, static_cast<unsigned>(1000 + size));
    run.WriteSource(bytes);
    run.WriteTemplate("Dear @@@FNAME,\r\n");
    run.args.lines_per_section = 2;
    FakeWriter writer;
    ASSERT_TRUE(run.Run(&writer).ok());
    ASSERT_EQ(writer.calls.size(), (size + 89) / 90);
    if (size == 0) continue;
    std::filesystem::path joined = work.path() / "joined.uu";
    std::filesystem::path decoded = work.path() / "decoded";
    std::filesystem::remove(decoded);
    WriteFile(joined, JoinSections(writer.calls));
    std::string command = "uudecode -o '" + decoded.string() + "' '" + joined.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(ReadFile(decoded), bytes);
  }
}

}  // namespace
}  // namespace quorbel::run
