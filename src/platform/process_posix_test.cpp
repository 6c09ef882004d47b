#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/process.h"
#include "tests/support/fakes.h"

namespace quorbel::platform {
namespace {

TEST(ProcessPosixTest, QuoteForInterpreter) {
  static const struct {
    const char* text;
    const char* quoted;
  } kCases[] = {
      // Nothing sh takes apart: byte for byte.
      {"/srv/robot/PLUGINS/LIB/ARCHIVES/DOCS.ZIP", "/srv/robot/PLUGINS/LIB/ARCHIVES/DOCS.ZIP"},
      {"guide/part1.txt", "guide/part1.txt"},
      {"a-b_c+d,e:f@g%h.txt", "a-b_c+d,e:f@g%h.txt"},
      {"\xe4\xf6.txt", "\xe4\xf6.txt"},
      {"", ""},
      // Everything else in single quotes, a quote closed and escaped.
      {"/srv/my robot/A.ZIP", "'/srv/my robot/A.ZIP'"},
      {"/srv/r$(touch${IFS}pwned)/A.ZIP", "'/srv/r$(touch${IFS}pwned)/A.ZIP'"},
      {"it's.txt", "'it'\\''s.txt'"},
      {"a;b", "'a;b'"},
      {"a&b|c<d>e", "'a&b|c<d>e'"},
      {"`x`", "'`x`'"},
      {"*.txt", "'*.txt'"},
      {"a\"b", "'a\"b'"},
      {"~x", "'~x'"},
      {"#x", "'#x'"},
      {"a=b", "'a=b'"},
      {"line\nbreak", "'line\nbreak'"},
  };
  for (const auto& c : kCases) EXPECT_EQ(QuoteForInterpreter(c.text), c.quoted) << c.text;
}

TEST(ProcessPosixTest, QuotedTextReachesTheProgramWhole) {
  // What sh makes of each quoted text is the text itself, as one argument.
  testing::TempDir dir;
  const std::string texts[] = {
      "my robot", "r$(touch${IFS}pwned)", "it's", "a;b&c|d", "`id`", "*", "$HOME", "\\x"};
  for (const std::string& text : texts) {
    std::string out = dir.dir() + "out";
    HostProcesses().RunCommandInterpreter(
        "printf '%s|' " + QuoteForInterpreter(text) + " > " + QuoteForInterpreter(out), dir.dir());
    EXPECT_EQ(testing::ReadFile(out), text + "|") << text;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "pwned"));
}

TEST(ProcessPosixTest, SearchPathWithoutPath) {
  std::string saved = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  setenv("PATH", "/one:/two", 1);
  EXPECT_EQ(HostProcesses().SearchPath(), "/one:/two");
  setenv("PATH", "", 1);
  EXPECT_EQ(HostProcesses().SearchPath(), "");  // set but empty: as execvp takes it
  unsetenv("PATH");
  std::string fallback = HostProcesses().SearchPath();
  setenv("PATH", saved.c_str(), 1);
  EXPECT_NE(fallback.find("/bin"), std::string::npos) << fallback;
}

TEST(ProcessPosixTest, HowTheInterpreterEnded) {
  testing::TempDir dir;
  using End = CommandOutcome::End;
  static const struct {
    const char* command;
    CommandOutcome outcome;
  } kCases[] = {
      {"true", CommandOutcome::Exited(0)},
      {"exit 1", CommandOutcome::Exited(1)},
      {"exit 3", CommandOutcome::Exited(3)},
      {"exit 255", CommandOutcome::Exited(255)},
      // The status of the last command, as an archiver's is passed on.
      {"true; false", CommandOutcome::Exited(1)},
      {"no-such-program-here", CommandOutcome::Exited(127)},
      {"kill -INT $$", CommandOutcome::Ending(End::kStopped)},
      {"kill -QUIT $$", CommandOutcome::Ending(End::kStopped)},
      {"kill -KILL $$", CommandOutcome::Ending(End::kKilled)},
      {"kill -TERM $$", CommandOutcome::Ending(End::kKilled)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(HostProcesses().RunCommandInterpreter(c.command, dir.dir()), c.outcome);
  }
}

TEST(ProcessPosixTest, InterpreterThatCannotRunIsNoSuccess) {
  testing::TempDir dir;
  // A text the interpreter would read only up to its NUL is not run at all.
  EXPECT_EQ(
      HostProcesses().RunCommandInterpreter(std::string_view("exit 0\0; rm x", 14), dir.dir()),
      CommandOutcome::Ending(CommandOutcome::End::kNotStarted));
  // A directory it cannot enter: not started (posix_spawn) or 127 (fork).
  CommandOutcome missing =
      HostProcesses().RunCommandInterpreter("true", dir.dir() + "no-such-folder/");
  EXPECT_TRUE(missing == CommandOutcome::Ending(CommandOutcome::End::kNotStarted) ||
              missing == CommandOutcome::Exited(127))
      << static_cast<int>(missing.end) << " " << missing.status;
}

TEST(ProcessPosixTest, StatusKeptWhenChildSignalsAreIgnored) {
  // A robot that ignores SIGCHLD passes that on: the child would be reaped
  // unseen and its status lost.
  testing::TempDir dir;
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGCHLD, &ignore, &old);
  CommandOutcome outcome = HostProcesses().RunCommandInterpreter("exit 50", dir.dir());
  struct sigaction after {};
  sigaction(SIGCHLD, &old, &after);
  EXPECT_EQ(outcome, CommandOutcome::Exited(50));
  EXPECT_EQ(after.sa_handler, SIG_IGN);  // the caller's choice is back
}

}  // namespace
}  // namespace quorbel::platform
