// Whole runs decoded by real decoders: what a requester's GNU uudecode and
// uudeview make of the messages must be the exact file, byte for byte, for
// both output kinds and for sizes around the 45-byte line and the section
// boundaries.
#include "tests/support/decoders.h"

#include <gtest/gtest.h>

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
