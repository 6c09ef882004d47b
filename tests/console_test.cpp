// The console as a robot's operator sees it: the status line on a real
// pseudo-terminal, and plain lines only when standard output is a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/robot.h"

namespace quorbel::testing {
namespace {

// What the terminal's line discipline makes of what the program writes.
std::string OnTerminal(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string Frame(char spinner) {
  return std::string("\x1b[?25l\x1b[1;24H\x1b[92m [\x1b[93m") + spinner +
         "\x1b[92m] \x1b[36m!QUORBEL!          \r\n\x1b[0m\x1b[?25h";
}

// The spinner characters of the repaints in `console`, in order.
std::string SpinnersShown(const std::string& console) {
  std::string shown;
  const std::string before = "\x1b[92m [\x1b[93m";
  for (std::size_t at = console.find(before); at != std::string::npos;
       at = console.find(before, at + 1)) {
    shown += console[at + before.size()];
  }
  return shown;
}

void Serve(RobotTree& robot, std::size_t bytes) {
  robot.WritePluginFile("files.lst", "faq faq.txt\r\n");
  WriteFile(robot.archives_dir() / "faq.txt", std::string(bytes, 'q'));
}

TEST(ConsoleTest, OneRepaintOnATerminal) {
  RobotTree robot;
  Serve(robot, 45);  // one data line: one repaint
  RobotTree::Options options;
  options.terminal = true;
  RobotTree::Result result = robot.Run(TypicalArguments("faq", "N"), options);
  EXPECT_EQ(result.exit_code, 254);
  // The console lines, one repaint, and the default colour set at the end
  // (once after the encoding, once before the exit).
  EXPECT_EQ(result.console, OnTerminal("FAQ\nFAQ\n" + Frame('|')) + "\x1b[0m\x1b[0m");
}

TEST(ConsoleTest, SpinnerOrderAndTheCursorShownAtTheEnd) {
  // The spinner turns once per data line; repaints that come sooner than
  // 50 ms after the last are held back, and the last position is always
  // painted, so the final character tells how far it turned.
  static const struct {
    int lines;
    char last;
  } kCases[] = {{2, '/'}, {3, '-'}, {4, '\\'}, {5, '|'}, {6, '/'}};
  for (const auto& c : kCases) {
    RobotTree robot;
    Serve(robot, static_cast<std::size_t>(c.lines) * 45);
    RobotTree::Options options;
    options.terminal = true;
    RobotTree::Result result = robot.Run(TypicalArguments("faq", "N"), options);
    EXPECT_EQ(result.exit_code, 254) << c.lines;
    std::string shown = SpinnersShown(result.console);
    ASSERT_FALSE(shown.empty()) << c.lines;
    EXPECT_EQ(shown.front(), '|') << c.lines;
    EXPECT_EQ(shown.back(), c.last) << c.lines << " lines: " << shown;
    EXPECT_LE(shown.size(), static_cast<std::size_t>(c.lines)) << c.lines;
    // Every repaint hides the cursor and shows it again; the last word is "show".
    EXPECT_GT(result.console.rfind("\x1b[?25h"), result.console.rfind("\x1b[?25l")) << c.lines;
  }
}

TEST(ConsoleTest, ALargeFileRepaintsRarely) {
  RobotTree robot;
  Serve(robot, 4 << 20);  // about 93,000 data lines
  RobotTree::Options options;
  options.terminal = true;
  RobotTree::Result result =
      robot.Run({"LIB", "faq", "100000", "R", "2:1/1", "U", "2:1/2", "X", "A"}, options);
  EXPECT_EQ(result.exit_code, 254);
  std::string shown = SpinnersShown(result.console);
  EXPECT_LT(shown.size(), 1000u);  // one repaint per 50 ms at most, not one per line
  EXPECT_EQ(shown.back(), "|/-\\"[(93207 - 1) % 4]);
}

TEST(ConsoleTest, NoEscapeSequenceIntoAFile) {
  RobotTree robot;
  Serve(robot, 1000);
  RobotTree::Result result = robot.Run(TypicalArguments("faq", "N"));
  EXPECT_EQ(result.exit_code, 254);
  EXPECT_EQ(result.console, "FAQ\nFAQ\n");
}

// Standard output a pipe whose reader has gone before the run: the console
// lines fail, which is no failure of the run, and the archiver it starts
// gets SIGPIPE's default action back.
TEST(ConsoleTest, PipeWithoutReader) {
  RobotTree robot;
  robot.WritePluginFile("files.lst", "[ARCHIVE=A.ZIP]\r\nfaq faq.txt\r\n");
  robot.WritePluginFile("archives.ext", "zip probe %\r\n");
  WriteFile(robot.archives_dir() / "A.ZIP", "");
  WriteFile(robot.archives_dir() / "faq.txt", std::string(5000, 'f'));
  std::filesystem::path bin = robot.top() / "bin";
  WriteFile(bin / "probe", "#!/bin/sh\ngrep '^SigIgn:' /proc/self/status > " +
                               ShellQuote((robot.root() / "ignored").string()) + "\n");
  std::filesystem::permissions(bin / "probe", std::filesystem::perms::owner_all);
  std::string fifo = ShellQuote((robot.top() / "fifo").string());
  RobotTree::Options options;
  options.path_env = bin.string() + ":/usr/bin:/bin";
  // Both ends opened, then the only reader closed: every write fails.
  options.before =
      "mkfifo " + fifo + " && exec 5<>" + fifo + " 6>" + fifo + " 5>&- && exec >&6 6>&-";
  RobotTree::Result result = robot.Run(TypicalArguments("faq", "N", "40"), options);
  EXPECT_EQ(result.exit_code, 254) << result.errors;
  EXPECT_EQ(result.queue_lines.size(), 3u);
  EXPECT_EQ(result.hold_files.size(), 3u);
  std::string ignored = ReadFile(robot.root() / "ignored");
  ASSERT_TRUE(ignored.starts_with("SigIgn:")) << ignored;
  unsigned long long mask = std::stoull(ignored.substr(7), nullptr, 16);
  EXPECT_EQ(mask & (1ull << (13 - 1)), 0u) << "SIGPIPE ignored in the archiver: " << ignored;
}

}  // namespace
}  // namespace quorbel::testing
