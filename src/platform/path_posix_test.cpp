#include <gtest/gtest.h>

#include <filesystem>

#include "platform/make_directory.h"
#include "platform/path.h"
#include "tests/support/fakes.h"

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

TEST(PathTest, AbsolutePath) {
  std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(AbsolutePath("/srv/robot/"), "/srv/robot");
  EXPECT_EQ(AbsolutePath("/srv/./robot/../robot2"), "/srv/robot2");
  EXPECT_EQ(AbsolutePath("robot"), cwd + "/robot");
  EXPECT_EQ(AbsolutePath("robot\\sub"), cwd + "/robot/sub");
  EXPECT_EQ(AbsolutePath("."), cwd);
  EXPECT_EQ(AbsolutePath(""), cwd);
  EXPECT_EQ(AbsolutePath("/"), "/");
}

TEST(PathTest, MakeDirectory) {
  testing::TempDir dir;
  EXPECT_TRUE(MakeDirectory(dir.dir() + "HOLD"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "HOLD"));
  EXPECT_TRUE(MakeDirectory(dir.dir() + "HOLD/"));  // there already
  testing::WriteFile(dir.path() / "file", "x");
  EXPECT_FALSE(MakeDirectory(dir.dir() + "file"));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "file"));
  EXPECT_FALSE(MakeDirectory(dir.dir() + "missing/HOLD"));
  std::filesystem::create_symlink(dir.path() / "file", dir.path() / "link");
  EXPECT_FALSE(MakeDirectory(dir.dir() + "link"));
}

}  // namespace
}  // namespace quorbel::platform
