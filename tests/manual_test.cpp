// The manual pages as they stand in the sources (man -l docs/quorbel.1)
// read well: man shows them without a warning or a placeholder, and no
// macro that alternates fonts glues two words into one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/binkd.h"
#include "tests/support/fakes.h"
#include "tests/support/robot.h"

namespace quorbel::testing {
namespace {

namespace fs = std::filesystem;

const char* const kPages[] = {"quorbel.1", "quorbel-check.1", "quorbel-join.1", "quorbel-robot.1"};

fs::path SourcePage(const char* page) {
  return fs::path(QUORBEL_SOURCE_DIR) / "docs" / page;
}

// The page as man shows it 80 columns wide, with whatever it warned of.
struct Rendered {
  std::string text;
  std::string warnings;
};

Rendered Render(const fs::path& page) {
  TempDir work;
  std::string command = "MANWIDTH=80 MAN_KEEP_FORMATTING= man -l " + ShellQuote(page.string()) +
                        " >" + ShellQuote((work.path() / "out").string()) + " 2>" +
                        ShellQuote((work.path() / "err").string());
  if (std::system(command.c_str()) != 0) throw std::runtime_error("man failed: " + command);
  return {ReadFile(work.path() / "out"), ReadFile(work.path() / "err")};
}

// The text with every run of white space one blank and words broken at a
// line's end joined again, so that a sentence is found wherever it breaks.
std::string Flowed(const std::string& text) {
  std::string flowed;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // man's hyphen at a break is U+2010 in UTF-8.
    if (text.compare(i, 4, "\xE2\x80\x90\n") == 0) {
      i += 3;
      while (i + 1 < text.size() && text[i + 1] == ' ') ++i;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!flowed.empty() && flowed.back() != ' ') flowed += ' ';
    } else {
      flowed += c;
    }
  }
  return flowed;
}

// The arguments of a macro line as roff takes them: blank-separated words,
// or a quoted text with "" for a quote.
std::vector<std::string> MacroArguments(const std::string& line) {
  std::vector<std::string> arguments;
  std::size_t i = line.find(' ');
  while (i != std::string::npos && i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size()) break;
    std::string argument;
    if (line[i] == '"') {
      for (++i; i < line.size(); ++i) {
        if (line[i] == '"' && (i + 1 >= line.size() || line[i + 1] != '"')) break;
        if (line[i] == '"') ++i;
        argument += line[i];
      }
      ++i;
    } else {
      while (i < line.size() && line[i] != ' ') argument += line[i++];
    }
    arguments.push_back(argument);
  }
  return arguments;
}

bool IsWord(const std::string& text) {
  if (text.size() < 2) return false;
  for (char c : text) {
    if (!std::isalpha(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

TEST(ManualTest, SourcePagesRenderWithoutWarningsOrPlaceholders) {
  for (const char* page : kPages) {
    SCOPED_TRACE(page);
    Rendered rendered = Render(SourcePage(page));
    EXPECT_EQ(rendered.warnings, "");
    EXPECT_EQ(rendered.text.find("@PROJECT_VERSION@"), std::string::npos);
    EXPECT_NE(rendered.text.rfind("\nQuorbel "), std::string::npos) << "no footer";
  }
}

// The sentence after a font macro stands apart from it.
TEST(ManualTest, PowerFailureParagraphReadsAsWords) {
  std::string text = Flowed(Render(SourcePage("quorbel.1")).text);
  EXPECT_NE(text.find("(see POWER FAILURE). A message that cannot be written is lost without a "
                      "retry; the next section keeps its own number."),
            std::string::npos)
      << text.substr(std::min(text.find("appears under its final name"), text.size()), 300);
}

// .BR, .IR and the like join their arguments without a blank: two words
// given to one would run together (".BR POWER FAILURE ). A message"
// showed "POWER FAILURE).Amessagethat...").
TEST(ManualTest, NoFontMacroRunsWordsTogether) {
  for (const char* page : kPages) {
    std::ifstream in(SourcePage(page));
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      static const char* const kMacros[] = {".BR ", ".RB ", ".IR ", ".RI ", ".BI ", ".IB "};
      bool alternating = false;
      for (const char* macro : kMacros) alternating = alternating || line.rfind(macro, 0) == 0;
      if (!alternating) continue;
      std::vector<std::string> arguments = MacroArguments(line);
      for (std::size_t i = 1; i < arguments.size(); ++i) {
        EXPECT_FALSE(IsWord(arguments[i - 1]) && IsWord(arguments[i]))
            << page << " line " << number << ": " << line;
      }
    }
  }
}

// The binkd configuration lines that a text shows (`exec "..." mask...`,
// also behind a comment's "#"), as an operator copies them.
std::vector<std::string> ExecLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = std::min(text.find('\n', start), text.size());
    std::string line = text.substr(start, end - start);
    start = end + 1;
    std::size_t first = line.find_first_not_of(" \t#");
    if (first != std::string::npos && line.compare(first, 6, "exec \"") == 0) {
      lines.push_back(line.substr(first));
    }
  }
  return lines;
}

// binkd runs the exec lines that match one received file the last first,
// so the hook that the manual and the cron example give is one line, whose
// command tosses before the pass, and binkd takes its syntax as written.
TEST(ManualTest, BinkdHookIsOneLineBinkdReadsAndTossesBeforeThePass) {
  if (!BinkdNode::Available()) GTEST_SKIP() << "binkd is not installed";
  static const struct {
    const char* source;
    bool page;  // a manual page to render, else a file of examples/
  } cases[] = {
      {"docs/quorbel-robot.1", true},
      {"examples/cron/quorbel-robot", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    fs::path source = fs::path(QUORBEL_SOURCE_DIR) / c.source;
    std::string text = c.page ? Render(source).text : ReadFile(source);
    std::vector<std::string> lines = ExecLines(text);
    ASSERT_EQ(lines.size(), 1u) << text;
    const std::string& line = lines[0];
    std::string command = line.substr(6, line.find('"', 6) - 6);
    // The command itself, or the script the page shows for it, tosses and
    // then makes the pass.
    const std::string& steps = command.find("crashmail") != std::string::npos ? command : text;
    std::size_t toss = steps.find("crashmail SETTINGS");
    ASSERT_NE(toss, std::string::npos);
    EXPECT_NE(steps.find("quorbel-robot /srv/robot", toss), std::string::npos);

    TempDir work;
    fs::path config = work.path() / "binkd.cfg";
    WriteFile(config, "domain fidonet " + (work.path() / "outbound").string() +
                          " 2\naddress 2:100/9@fidonet\nsysname \"Night Owl\"\nsysop \"Sysop\"\n"
                          "location \"Here\"\nnodeinfo TCP,BINKP\ninbound " +
                          work.path().string() + "\n" + line + "\n");
    fs::path dump = work.path() / "dump";
    std::string invocation =
        "binkd -d " + ShellQuote(config.string()) + " >" + ShellQuote(dump.string()) + " 2>&1";
    EXPECT_EQ(std::system(invocation.c_str()), 0) << ReadFile(dump);
    EXPECT_NE(ReadFile(dump).find("\"" + command + "\" on \"*.pkt\""), std::string::npos)
        << ReadFile(dump);
  }
}

}  // namespace
}  // namespace quorbel::testing
