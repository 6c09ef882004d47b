/*
 * Checks the POSIX path functions. Expected values for relative names are built from the directory
 * the tests run in. Program paths that hold a separator are worked out from their text, so the
 * sample files need not exist.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/path.h"

namespace quorbel::platform {
namespace {

TEST(PathTest, HostForm) {
  EXPECT_EQ(ToHostPath("guide\\part1.txt"), "guide/part1.txt");
  // Only backslashes change: the drive letter is ordinary text here, and the last separator stays.
  EXPECT_EQ(ToHostPath("C:\\ROBOT\\"), "C:/ROBOT/");
  EXPECT_EQ(PathSeparator(), '/');
  EXPECT_EQ(PathListSeparator(), ':');
}

TEST(PathTest, AbsolutePath) {
  std::string cwd = std::filesystem::current_path().string();
  // The current directory ends with a separator only at the root, so one is added elsewhere and
  // never doubled.
  if (cwd.back() != '/') cwd += '/';
  EXPECT_EQ(AbsolutePath("/srv/robot/"), "/srv/robot/");
  EXPECT_EQ(AbsolutePath("robot/"), cwd + "robot/");
  EXPECT_EQ(AbsolutePath("./robot"), cwd + "robot");
  EXPECT_EQ(AbsolutePath("robot\\HOLD\\"), cwd + "robot/HOLD/");
  EXPECT_EQ(AbsolutePath(""), cwd);
  EXPECT_EQ(AbsolutePath("."), cwd);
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
  // lexically_normal() turns the final "/." into "quorbel/", and Normalize() then drops that
  // slash.
  EXPECT_EQ(ProgramPath("/srv/robot/PLUGINS/LIB/quorbel/."), "/srv/robot/PLUGINS/LIB/quorbel");
  // Without a separator: the executable the kernel reports, where it says;
  // otherwise nothing.
  EXPECT_EQ(ProgramPath("quorbel").empty(), !QUORBEL_HAVE_PROC_SELF_EXE);
  // Null is read as an empty text, which has no separator, so it goes the way of a bare name.
  EXPECT_EQ(ProgramPath(nullptr).empty(), !QUORBEL_HAVE_PROC_SELF_EXE);
}

}  // namespace
}  // namespace quorbel::platform
