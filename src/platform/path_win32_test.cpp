/*
 * Checks the Windows path functions, which accept either separator and answer with backslashes.
 * Relative names are expected under the directory the tests run in. The program path comes from
 * the loaded module, which ties that test to the executable's name.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/path.h"

namespace quorbel::platform {
namespace {

TEST(PathWin32Test, HostForm) {
  EXPECT_EQ(PathSeparator(), '\\');
  EXPECT_EQ(PathListSeparator(), ';');
  EXPECT_EQ(ToHostPath("guide\\part1.txt"), "guide\\part1.txt");
  EXPECT_EQ(ToHostPath("guide/part1.txt"), "guide\\part1.txt");
  EXPECT_EQ(ToHostPath("C:\\ROBOT/PLUGINS\\"), "C:\\ROBOT\\PLUGINS\\");
}

TEST(PathWin32Test, AbsolutePaths) {
  // A leading separator or a colon in second place decides: "c:UNZ.EXE" passes by its colon, while
  // ".\UNZ.EXE" has neither.
  static const struct {
    const char* path;
    bool absolute;
  } kCases[] = {
      {"C:\\UTIL\\UNZ.EXE", true}, {"c:UNZ.EXE", true},
      {"\\UTIL\\UNZ.EXE", true},   {"\\\\server\\share\\UNZ.EXE", true},
      {"UNZ.EXE", false},          {"UTIL\\UNZ.EXE", false},
      {".\\UNZ.EXE", false},       {"", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(IsAbsolutePath(c.path), c.absolute) << c.path;
  EXPECT_EQ(LocalCommand("UNZ.EXE"), "UNZ.EXE");
}

TEST(PathWin32Test, AbsolutePathIsMadeAgainstTheCurrentDirectory) {
  std::string cwd = std::filesystem::current_path().string();
  if (cwd.back() != '\\') cwd += '\\';
  EXPECT_EQ(AbsolutePath("C:\\ROBOT\\"), "C:\\ROBOT\\");
  EXPECT_EQ(AbsolutePath("C:/ROBOT/HOLD"), "C:\\ROBOT\\HOLD");
  EXPECT_EQ(AbsolutePath("robot\\"), cwd + "robot\\");
  EXPECT_EQ(AbsolutePath("robot/"), cwd + "robot\\");
  EXPECT_EQ(AbsolutePath(""), cwd);
}

TEST(PathWin32Test, ProgramPathIsTheModule) {
  std::string path = ProgramPath("whatever\\the\\robot\\said.exe");
  // A shorter result ends the test here, before positions 1 and 2 are read.
  ASSERT_GE(path.size(), 3u);
  EXPECT_EQ(path[1], ':');
  EXPECT_EQ(path[2], '\\');
  EXPECT_EQ(std::filesystem::path(path).filename().string(), "quorbel_unit_tests.exe");
  EXPECT_TRUE(std::filesystem::exists(path));
  // ProgramPath() does not read its argument, so null gives the same path.
  EXPECT_EQ(ProgramPath(nullptr), path);
}

}  // namespace
}  // namespace quorbel::platform
