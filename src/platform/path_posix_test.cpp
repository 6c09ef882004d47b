#include <gtest/gtest.h>

#include <filesystem>

#include "platform/path.h"

namespace quorbel::platform {
namespace {

TEST(PathTest, HostForm) {
  EXPECT_EQ(ToHostPath("guide\\part1.txt"), "guide/part1.txt");
  EXPECT_EQ(ToHostPath("C:\\ROBOT\\"), "C:/ROBOT/");
  EXPECT_EQ(PathSeparator(), '/');
  EXPECT_EQ(PathListSeparator(), ':');
}

TEST(PathTest, ProgramPath) {
  std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(ProgramPath("/srv/robot/PLUGINS/LIB/quorbel"), "/srv/robot/PLUGINS/LIB/quorbel");
  EXPECT_EQ(ProgramPath("PLUGINS/LIB/quorbel"), cwd + "/PLUGINS/LIB/quorbel");
  EXPECT_EQ(ProgramPath("./PLUGINS/./LIB//quorbel"), cwd + "/PLUGINS/LIB/quorbel");
  EXPECT_EQ(ProgramPath("/a/b/../PLUGINS/LIB/quorbel"), "/a/PLUGINS/LIB/quorbel");
  // By the text alone: ".." at the root stays there, separators count once.
  EXPECT_EQ(ProgramPath("/x/../../PLUGINS/LIB/quorbel"), "/PLUGINS/LIB/quorbel");
  EXPECT_EQ(ProgramPath("//srv//robot/./PLUGINS/LIB/quorbel"), "/srv/robot/PLUGINS/LIB/quorbel");
  EXPECT_EQ(ProgramPath("/srv/robot/PLUGINS/LIB/quorbel/."), "/srv/robot/PLUGINS/LIB/quorbel");
  // Without a separator: the executable the kernel reports, where it says;
  // otherwise nothing.
  EXPECT_EQ(ProgramPath("quorbel").empty(), !QUORBEL_HAVE_PROC_SELF_EXE);
  EXPECT_EQ(ProgramPath(nullptr).empty(), !QUORBEL_HAVE_PROC_SELF_EXE);
}

// A folder named on the command line is made absolute as the program's own
// path is, so that both lead to the same robot directory.
TEST(PathTest, AbsolutePath) {
  const std::string cwd = std::filesystem::current_path().string();
  static const struct {
    const char* given;
    bool below_cwd;  // the result is the current directory + `path`
    const char* path;
  } kCases[] = {
      {".", true, ""},
      {"", true, ""},
      {"PLUGINS/LIB", true, "/PLUGINS/LIB"},
      {"PLUGINS\\LIB\\", true, "/PLUGINS/LIB"},
      {"./PLUGINS/../PLUGINS/LIB/.", true, "/PLUGINS/LIB"},
      {"/srv/robot/PLUGINS/LIB/ARCHIVES/..", false, "/srv/robot/PLUGINS/LIB"},
      {"/", false, "/"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(AbsolutePath(c.given), c.below_cwd ? cwd + c.path : std::string(c.path));
  }
  EXPECT_EQ(AbsolutePath(".."), std::filesystem::current_path().parent_path().string());
}

}  // namespace
}  // namespace quorbel::platform
