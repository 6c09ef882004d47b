/*
 * Checks that ReplyText and SplitReply treat the same incoming subject alike, whether it is plain,
 * blank or holds a control character.
 */
#include "robot/reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorbel::robot {
namespace {

TEST(ReplyTest, TheMessageAnsweredIsNamedByItsSubjectIfItHasOne) {
  RobotConfig config;
  config.address = {2, 100, 9, 0};
  config.names = {"Night Owl"};
  // In "a\x01z" the escape ends before 'z', which is no hex digit, so the subject is three
  // characters.
  static const struct {
    const char* subject;
    const char* says;           // the line that names the message answered
    const char* reply_subject;  // of the reply
  } kCases[] = {
      {"files please",
       "Night Owl at 2:100/9 answers your message \"files please\":", "Re: files please"},
      {"", "Night Owl at 2:100/9 answers your message:", "Re: your request"},
      {"   ", "Night Owl at 2:100/9 answers your message:", "Re: your request"},
      {"\t", "Night Owl at 2:100/9 answers your message:", "Re: your request"},
      {"a\x01z", "Night Owl at 2:100/9 answers your message \"a?z\":", "Re: a?z"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.subject);
    ReplyText text(config, "John Smith", c.subject);
    std::vector<std::string> lines = text.Lines();
    // An ASSERT, since lines[2] is read below and a shorter vector must end the test first.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Hello John Smith,");
    EXPECT_EQ(lines[2], c.says);
    // The reply has seven lines here, so 400 keeps it in one message and the subject gets no part
    // number.
    std::vector<ReplyMessage> messages = SplitReply(c.subject, lines, 400);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].subject, c.reply_subject);
  }
}

}  // namespace
}  // namespace quorbel::robot
