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

// Every size from 1 to 300 bytes at two lines a section: each run's sections
// joined as a recipient joins them, and all of them decoded by one call.
TEST(SectionWriterTest, RoundTripThroughUudecode) {
  ASSERT_TRUE(ToolAvailable("uudecode")) << "GNU uudecode (sharutils) is needed";
  TempDir work;
  std::vector<std::string> sources(301);
  std::string inputs;
  for (std::size_t size = 0; size < sources.size(); ++size) {
    SCOPED_TRACE(std::to_string(size) + " bytes");
    SectionScene run;
    // Each file is named by its size in its begin line, so that every one
    // is decoded into a file of its own.
    const std::string name = "s" + std::to_string(size);
    run.state.source_path = run.state.archives_dir + name;
    sources[size] = RandomBytes(size, static_cast<unsigned>(1000 + size));
    WriteFile(run.state.source_path, sources[size]);
    run.WriteTemplate("Dear @@@FNAME,\r\n");
    run.args.lines_per_section = 2;
    FakeWriter writer;
    ASSERT_TRUE(run.Run(&writer).ok());
    ASSERT_EQ(writer.calls.size(), (size + 89) / 90);
    if (size == 0) continue;
    WriteFile(work.path() / (name + ".uu"), JoinSections(writer.calls));
    inputs += " '" + name + ".uu'";
  }
  std::string command = "cd '" + work.path().string() + "' && uudecode" + inputs;
  EXPECT_EQ(std::system(command.c_str()), 0) << "uudecode of every file";
  for (std::size_t size = 1; size < sources.size(); ++size) {
    const std::filesystem::path decoded = work.path() / ("s" + std::to_string(size));
    ASSERT_TRUE(std::filesystem::exists(decoded)) << size << " bytes: nothing decoded";
    EXPECT_EQ(ReadFile(decoded), sources[size]) << size << " bytes";
  }
}

}  // namespace
}  // namespace quorbel::run
