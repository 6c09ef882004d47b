/*
 * Checks how the command line is turned into run settings: the robot directory cut from the
 * program path, the number parser, and the intake that builds on such values. The first two tests
 * walk tables of input and expected result and print the input of a failing row. The last fills
 * one record by three calls in turn.
 */
#include "run/run_plugin.h"

#include <gtest/gtest.h>

#include <string>

namespace quorbel::run {
namespace {

TEST(RunPluginTest, DeriveRobotDir) {
  static const struct {
    const char* program;
    const char* robot_dir;
  } kCases[] = {
      {"C:\\ROBOT\\PLUGINS\\LIB\\PLUGIN.EXE", "C:\\ROBOT\\"},
      {"C:\\PLUGINS\\LIB\\PLUGIN.EXE", "C:\\"},
      {"C:\\LIB\\PLUGIN.EXE", ""},
      {"/srv/robot/PLUGINS/LIB/quorbel", "/srv/robot/"},
      {"/PLUGINS/LIB/quorbel", "/"},
      {"quorbel", ""},
      {"", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(DeriveRobotDir(c.program), c.robot_dir) << c.program;
  // Held whole: a robot directory cut short is some other directory.
  std::string deep = "/" + std::string(300, 'r') + "/" + std::string(300, 's') + "/";
  EXPECT_EQ(DeriveRobotDir(deep + "PLUGINS/LIB/quorbel"), deep);
}

TEST(RunPluginTest, LinesPerSection) {
  // A minus sign also negates a hexadecimal value, so -$1F is -31, and leading zeros never make a
  // decimal number overflow.
  static const struct {
    const char* text;
    std::int32_t value;
  } kCases[] = {
      {"25", 25},
      {"abc", 400},
      {"12x", 400},
      {"-5", -5},
      {"$1F", 31},
      {"$1f", 31},
      {"+7", 7},
      {"", 400},
      {"+", 400},
      {"-", 400},
      {"$", 400},
      {"-0", 0},
      {"$FFFFFFFF", -1},
      {"$100000000", 400},
      {"99999999999", 400},
      {"2147483647", 2147483647},
      {"2147483648", 400},
      {"-2147483648", -2147483647 - 1},
      {"-2147483649", 400},
      {"-$1F", -31},
      {" 5", 400},
      {"5 ", 400},
      {"0x10", 400},
      {"$0000001", 1},
      {"00000000000000000000012", 12},
  };
  for (const auto& c : kCases) EXPECT_EQ(ParseLinesPerSection(c.text), c.value) << c.text;
}

TEST(RunPluginTest, TakeArguments) {
  RunArguments args;
  TakeArguments({"LIB", "faq", "-5", "Night_Owl", "2:100/9", "John__Smith", "2:100/1", "net", "AB"},
                &args);
  EXPECT_EQ(args.lines_per_section, 400);
  EXPECT_EQ(args.robot_name, "Night Owl");
  EXPECT_EQ(args.requester_name, "John  Smith");
  EXPECT_EQ(args.output_kind, "NET");
  EXPECT_EQ(args.queue_tag, "A");
  // The record still holds the first call's values, so the empty ninth argument must clear the tag
  // "A".
  TakeArguments({"LIB", "faq", "0", "", "", "", "", "n", ""}, &args);
  EXPECT_EQ(args.lines_per_section, 400);
  EXPECT_EQ(args.output_kind, "N");
  EXPECT_EQ(args.queue_tag, "");
  TakeArguments({"LIB", "faq", "$1F", "", "", "", "", "p", "x"}, &args);
  EXPECT_EQ(args.lines_per_section, 31);
}

}  // namespace
}  // namespace quorbel::run
