/*
 * Runs a table of lines through the parser and, where they parse, back through the formatter, then
 * checks the formatter alone, including a tag that is too long.
 */
#include "fido/queue_line.h"

#include <gtest/gtest.h>

namespace quorbel::fido {
namespace {

TEST(QueueLineTest, ParsesEveryFormOfALine) {
  // In rows that must not parse, the tag, kind and path only fill the columns and are not
  // compared.
  static const struct {
    const char* text;
    bool parses;
    const char* tag;
    QueuedKind kind;
    const char* path;
  } cases[] = {
      {"A$/robot/HOLD/0a93c41e.pkt", true, "A", QueuedKind::kPacket, "/robot/HOLD/0a93c41e.pkt"},
      {"A#/robot/HOLD/1.msg", true, "A", QueuedKind::kStoredMessage, "/robot/HOLD/1.msg"},
      {"$/robot/HOLD/1.pkt", true, "", QueuedKind::kPacket, "/robot/HOLD/1.pkt"},
      {"#HOLD/1.msg", true, "", QueuedKind::kStoredMessage, "HOLD/1.msg"},
      {"$$/x", true, "$", QueuedKind::kPacket, "/x"},
      {"##/x", true, "#", QueuedKind::kStoredMessage, "/x"},
      {"#$/x", true, "#", QueuedKind::kPacket, "/x"},
      {"C$C:\\ROBOT\\HOLD\\1.pkt", true, "C", QueuedKind::kPacket, "C:\\ROBOT\\HOLD\\1.pkt"},
      {"A$path with blanks", true, "A", QueuedKind::kPacket, "path with blanks"},
      {"", false, "", QueuedKind::kPacket, ""},
      {"A", false, "", QueuedKind::kPacket, ""},
      {"A$", false, "", QueuedKind::kPacket, ""},
      {"$", false, "", QueuedKind::kPacket, ""},
      {"AB/x", false, "", QueuedKind::kPacket, ""},
      {"/robot/HOLD/1.msg", false, "", QueuedKind::kPacket, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Filled with values that no row expects as tag or path, so a field the parser forgets to set
    // shows up, as does a tag changed by a refused line.
    QueueLine line{"untouched", QueuedKind::kStoredMessage, "untouched"};
    ASSERT_EQ(ParseQueueLine(c.text, &line), c.parses);
    if (!c.parses) {
      EXPECT_EQ(line.tag, "untouched");
      continue;
    }
    EXPECT_EQ(line.tag, c.tag);
    EXPECT_EQ(line.kind, c.kind);
    EXPECT_EQ(line.path, c.path);
    // Formatting must give back the exact input: "$$/x" parses to tag "$" and path "/x" and
    // becomes "$$/x" again.
    EXPECT_EQ(FormatQueueLine(line), c.text);
  }
}

TEST(QueueLineTest, FormatsTheTagThenTheKindThenThePath) {
  EXPECT_EQ(FormatQueueLine({"A", QueuedKind::kPacket, "/r/HOLD/1.pkt"}), "A$/r/HOLD/1.pkt");
  EXPECT_EQ(FormatQueueLine({"", QueuedKind::kStoredMessage, "/r/HOLD/1.msg"}), "#/r/HOLD/1.msg");
  // Only a tag's first character is the robot's.
  EXPECT_EQ(FormatQueueLine({"AB", QueuedKind::kPacket, "/p"}), "A$/p");
}

}  // namespace
}  // namespace quorbel::fido
