// Whole runs decoded by real decoders: what a requester's GNU uudecode and
// uudeview make of the messages must be the exact file, byte for byte, for
// both output kinds and for sizes around the 45-byte line and the section
// boundaries.
#include "tests/support/decoders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/hold.h"
#include "tests/support/robot.h"

namespace quorbel::testing {
namespace {

struct Case {
  std::size_t size;
  int lines_per_section;
  std::string kind;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.size << " bytes, N " << c.lines_per_section << ", kind " << c.kind;
}

std::size_t ExpectedSections(std::size_t size, int n) {
  std::size_t lines = (size + 44) / 45;
  return (lines + n - 1) / n;
}

void ExpectDecodedTo(const Decoded& decoded, const std::string& original, const char* decoder) {
  SCOPED_TRACE(decoder);
  ASSERT_EQ(decoded.names, std::vector<std::string>{"data.bin"}) << decoded.log;
  EXPECT_TRUE(decoded.files[0] == original) << FirstDifference(original, decoded.files[0]);
}

class DecodersTest : public ::testing::TestWithParam<Case> {};

// The text of a message as a reader saves it: every line but the kludges,
// the tear and origin lines included.
std::string SavedText(const StoredMessage& m) {
  std::string text;
  for (const std::string& line : m.lines) text += line + "\n";
  return text;
}

TEST_P(DecodersTest, RequesterGetsTheExactFile) {
  const Case& c = GetParam();
  RobotTree robot;
  // No archiver table: the file already lies unpacked.
  robot.WritePluginFile("files.lst", "; plain files\r\ndata data.bin random bytes\r\n");
  robot.WritePluginFile("header.tpl",
                        "Hello @@@FNAME,\r\n"
                        "here is @@@FILE; save all parts and decode them together.\r\n");
  std::string original = RandomBytes(c.size, static_cast<unsigned>(c.size));
  WriteFile(robot.archives_dir() / "data.bin", original);

  RobotTree::Result result =
      robot.Run(TypicalArguments("data", c.kind, std::to_string(c.lines_per_section)));
  ASSERT_EQ(result.exit_code, 254) << result.console << result.errors;
  std::vector<StoredMessage> messages = QueuedMessages(result);
  ASSERT_EQ(messages.size(), ExpectedSections(c.size, c.lines_per_section));
  ASSERT_EQ(result.hold_files.size(), messages.size());
  if (c.size == 0) return;  // nothing to decode: nothing was sent

  ExpectDecodedTo(Uudecode(PastedParts(messages)), original, "uudecode, the parts pasted together");

  // uudeview takes the tear line behind a part's data for one more data line
  // when the parts are short, and finds no data at all in parts of fewer
  // than four lines; the manual page tells operators so.
  bool one_part = messages.size() == 1;
  std::vector<MailPart> saved, cut;
  for (const StoredMessage& m : messages) {
    saved.push_back({m.subject, SavedText(m)});
    cut.push_back({m.subject, JoinedSections({m})});
  }
  if (one_part || c.lines_per_section >= 10) {
    ExpectDecodedTo(UudeviewMailbox(saved), original, "uudeview, all messages in one mailbox");
    ExpectDecodedTo(UudeviewParts(saved), original, "uudeview, each message a file of its own");
  } else if (c.lines_per_section >= 4) {
    ExpectDecodedTo(UudeviewMailbox(cut), original,
                    "uudeview, all parts in one mailbox, tear and origin lines cut");
    ExpectDecodedTo(UudeviewParts(cut), original,
                    "uudeview, each part a file of its own, tear and origin lines cut");
  }
}

// The commands of the manual page's DECODING section for GNU uudecode, as
// a requester types them: the lines between .nf and .fi after `marker`.
std::string ManualCommands(const std::string& marker) {
  std::string page = ReadFile(std::filesystem::path(QUORBEL_SOURCE_DIR) / "docs" / "quorbel.1");
  std::size_t at = page.find(marker);
  if (at == std::string::npos) return "";
  std::size_t start = page.find("\n.nf\n", at);
  std::size_t end = page.find("\n.fi\n", start);
  if (start == std::string::npos || end == std::string::npos) return "";
  std::string roff = page.substr(start + 5, end - start - 4);
  std::string commands;
  for (std::size_t i = 0; i < roff.size(); ++i) {
    if (roff[i] == '\\' && i + 1 < roff.size() && (roff[i + 1] == '-' || roff[i + 1] == 'e')) {
      commands += roff[++i] == '-' ? '-' : '\\';
    } else {
      commands += roff[i];
    }
  }
  return commands;
}

// A requester with GNU uudecode follows the manual page word for word, on
// the parts as a mail reader saves them (its own header lines in front).
TEST(DecodersTest, ManualStepsForUudecode) {
  std::string commands = ManualCommands("For a file of three parts:");
  ASSERT_NE(commands.find("uudecode"), std::string::npos) << commands;
  std::string original = RandomBytes(4000, 12);  // 89 lines: 40, 40 and 9
  for (const char* kind : {"N", "P"}) {
    SCOPED_TRACE(kind);
    RobotTree robot;
    robot.WritePluginFile("files.lst", "data data.bin\r\n");
    robot.WritePluginFile("header.tpl", "Hello @@@FNAME,\r\n\r\nhere is @@@FILE.\r\n");
    WriteFile(robot.archives_dir() / "data.bin", original);
    RobotTree::Result result = robot.Run(TypicalArguments("data", kind, "40"));
    ASSERT_EQ(result.exit_code, 254) << result.errors;
    std::vector<StoredMessage> messages = QueuedMessages(result);
    ASSERT_EQ(messages.size(), 3u);
    TempDir work;
    for (std::size_t k = 0; k < messages.size(); ++k) {
      WriteFile(
          work.path() / ("part" + std::to_string(k + 1)),
          "From: Night Owl\nSubject: " + messages[k].subject + "\n\n" + SavedText(messages[k]));
    }
    WriteFile(work.path() / "steps.sh", commands);
    std::string command = "cd " + ShellQuote(work.path().string()) + " && sh steps.sh >log 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(work.path() / "log") << commands;
    std::filesystem::path decoded = work.path() / "data.bin";
    ASSERT_TRUE(std::filesystem::exists(decoded)) << ReadFile(work.path() / "log");
    EXPECT_TRUE(ReadFile(decoded) == original) << FirstDifference(original, ReadFile(decoded));
  }
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (std::size_t size : {0u, 1u, 44u, 45u, 46u, 18000u, 18001u}) {
    for (int n : {1, 7, 10, 400}) {
      for (const char* kind : {"N", "P"}) cases.push_back({size, n, kind});
    }
  }
  // A few MB, in sections of the robot's usual size.
  for (const char* kind : {"N", "P"}) cases.push_back({3u << 20, 400, kind});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Sizes, DecodersTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return "Bytes" + std::to_string(info.param.size) + "_N" +
                                  std::to_string(info.param.lines_per_section) + "_" +
                                  (info.param.kind == "N" ? "Stored" : "Packets");
                         });

}  // namespace
}  // namespace quorbel::testing
