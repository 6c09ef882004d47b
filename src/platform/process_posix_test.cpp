#include <gtest/gtest.h>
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
  auto& processes = HostProcesses();
  EXPECT_EQ(processes.RunCommandInterpreter("exit 3", dir.dir()), CommandOutcome::kEnded);
  EXPECT_EQ(processes.RunCommandInterpreter("kill -INT $$", dir.dir()), CommandOutcome::kStopped);
  EXPECT_EQ(processes.RunCommandInterpreter("kill -QUIT $$", dir.dir()), CommandOutcome::kStopped);
  EXPECT_EQ(processes.RunCommandInterpreter("kill -KILL $$", dir.dir()), CommandOutcome::kKilled);
  EXPECT_EQ(processes.RunCommandInterpreter("kill -TERM $$", dir.dir()), CommandOutcome::kKilled);
}

}  // namespace
}  // namespace quorbel::platform
