/*
 * Checks the routing functions against headers built byte by byte, so that a wrong offset, width
 * or byte order shows as a wrong address or a differing packet. Stored builds the bytes of a
 * message and MessageFile puts them on disk and opens them, since the functions take an open file.
 * The tests cover the destination of both kinds of file, the exact packet made, the cutting and
 * filling of header texts, a reading back through the message reader, and files that end inside
 * their header.
 */
#include "robot/route_message.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fido/message_reader.h"
#include "fido/writer_test_support.h"
#include "tests/support/fakes.h"

namespace quorbel::robot {
namespace {

using fido::Le16;
using fido::Padded;
using testing::ReadFile;
using testing::WriteFile;

// A stored message as a tosser or a plug-in leaves it: the 190-byte header
// from its fields, then the text and its NUL.
struct Stored {
  // The defaults make a valid message, so a test sets only the fields it is about.
  std::string from = "Night Owl", to = "John Smith", subject = "faq [1/1]";
  std::string date = "07 Mar 24  09:05:00";
  unsigned dest_node = 1234, orig_node = 1, cost = 0, orig_net = 5020, dest_net = 5020;
  unsigned attributes = 0x0181;
  std::string text = "\x01INTL 2:5020/1234 2:5020/1\r\x01MSGID: 2:5020/1 12345678\rbody\r\r";

  // The four texts take 36 + 36 + 72 + 20 = 164 bytes and the fields after them 26, which gives
  // the 190-byte header. The node words stand before the cost and the net words after it, with
  // each destination ahead of its origin for nodes but behind it for nets.
  std::string Bytes() const {
    return Padded(from, 36) + Padded(to, 36) + Padded(subject, 72) + Padded(date, 20) + Le16(0) +
           Le16(dest_node) + Le16(orig_node) + Le16(cost) + Le16(orig_net) + Le16(dest_net) +
           std::string(8, ' ') + Le16(2) + Le16(attributes) + Le16(111) + text + '\0';
  }
};

// Holds a file with the given bytes, open for reading, in a folder of its own.
class MessageFile {
 public:
  explicit MessageFile(const std::string& bytes) {
    WriteFile(path(), bytes);
    file_ = platform::HostFileSystem().OpenRead(path().string());
  }
  std::filesystem::path path() const { return dir_.path() / "message"; }
  platform::File& file() { return *file_; }

 private:
  // Declared before file_, so that the file is destroyed first and the folder after it.
  testing::TempDir dir_;
  std::unique_ptr<platform::File> file_;
};

// The robot's zone is 2 in every case. A usable INTL line replaces zone, net and node together,
// while TOPT only adds the point. A line that cannot be used counts as absent: 65535 is the
// largest point taken, 65536 leaves point 0, and an INTL with zone 0 falls back to the header's
// 5020/1234.
TEST(RouteMessageTest, AStoredMessageGoesWhereItsIntlAndToptLinesSay) {
  static const struct {
    const char* text;
    unsigned dest_net, dest_node;
    fido::FidoAddress expected;
  } cases[] = {
      // No INTL: the header's net and node in the robot's own zone.
      {"body\r", 5020, 1234, {2, 5020, 1234, 0}},
      {"\x01INTL 1:1/2 2:5020/1\rbody\r", 5020, 1234, {1, 1, 2, 0}},
      {"\x01INTL 1:1/2 2:5020/1\r\x01TOPT 7\r", 1, 2, {1, 1, 2, 7}},
      {"\x01TOPT 65535\r", 5020, 1234, {2, 5020, 1234, 65535}},
      {"\x01TOPT 65536\r", 5020, 1234, {2, 5020, 1234, 0}},
      {"\x01TOPT seven\r", 5020, 1234, {2, 5020, 1234, 0}},
      {"\x01INTL 0:1/2 2:5020/1\r", 5020, 1234, {2, 5020, 1234, 0}},
      {"\x01INTL junk\r", 5020, 1234, {2, 5020, 1234, 0}},
      // Where the lines stand does not matter; the first of each counts.
      {"body\r\x01INTL 3:3/3 2:5020/1\r\x01INTL 4:4/4 2:5020/1\r", 1, 1, {3, 3, 3, 0}},
      {"\x01INTL  1:1/2  2:5020/1\r\x01TOPT  9\r", 1, 1, {1, 1, 2, 9}},
      {"INTL 1:1/2 2:5020/1\r", 5020, 1234, {2, 5020, 1234, 0}},  // no kludge
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Printable(c.text));
    Stored stored;
    stored.text = c.text;
    stored.dest_net = c.dest_net;
    stored.dest_node = c.dest_node;
    MessageFile file(stored.Bytes());
    // No case expects 9:9/9.9, so a call that returns true without setting the destination fails
    // the comparison.
    fido::FidoAddress destination{9, 9, 9, 9};
    std::string why;
    ASSERT_TRUE(ReadStoredDestination(file.file(), 2, &destination, &why)) << why;
    EXPECT_EQ(destination, c.expected);
  }
}

TEST(RouteMessageTest, APacketGoesWhereItsHeaderSays) {
  // The destination zone stands in this header twice with different values, 3 at offset 36 and 4
  // at offset 48, so the zone that comes back tells which field was read. The point, 5, is at
  // offset 52.
  std::string two_plus = Le16(1) + Le16(1234) + std::string(14, '\0') + Le16(2) + Le16(5020) +
                         Le16(5020) + std::string(10, '\0') + Le16(2) + Le16(3) + Le16(0) +
                         std::string("\x00\x01", 2) + std::string(2, '\0') +
                         std::string("\x01\x00", 2) + Le16(2) + Le16(4) + Le16(0) + Le16(5) +
                         std::string(4, '\0');
  ASSERT_EQ(two_plus.size(), 58u);
  std::string plain = two_plus;  // no capability word: type 2 with the QMail zones
  // Clears both capability words, at offsets 40 and 44. Zone 4 and point 5 are still in the bytes,
  // but the expected 3:5020/1234 shows that they must be ignored now.
  plain.replace(40, 6, std::string(6, '\0'));
  std::string zoneless = plain;
  // Clears the origin and destination zones at offsets 34 and 36, which leaves zone 0, to be
  // replaced by the robot's zone 2.
  zoneless.replace(34, 4, std::string(4, '\0'));
  std::string other_type = two_plus;
  // The packet type is the word at offset 18.
  other_type.replace(18, 2, Le16(3));
  static const struct {
    const std::string* header;
    bool read;
    fido::FidoAddress expected;
  } cases[] = {
      {&two_plus, true, {4, 5020, 1234, 5}},
      {&plain, true, {3, 5020, 1234, 0}},
      {&zoneless, true, {2, 5020, 1234, 0}},
      {&other_type, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Printable(*c.header));
    // The two NULs end the packet, which makes it one without messages.
    MessageFile file(*c.header + std::string(2, '\0'));
    fido::FidoAddress destination;
    std::string why;
    EXPECT_EQ(ReadPacketDestination(file.file(), 2, &destination, &why), c.read) << why;
    if (c.read) {
      EXPECT_EQ(destination, c.expected);
    }
  }
  // One byte short of the 58 that a header needs.
  MessageFile cut(two_plus.substr(0, 57));
  fido::FidoAddress destination;
  std::string why;
  EXPECT_FALSE(ReadPacketDestination(cut.file(), 2, &destination, &why));
  EXPECT_EQ(why, "is shorter than a packet header");
}

// What the packet of a stored message holds: the robot's header to the
// destination with the link's password, the packed message from the
// stored header's fields with only the travelling attributes, and the
// text unchanged.
TEST(RouteMessageTest, AStoredMessageIsPackedByteForByte) {
  Stored stored;
  // Private, Crash, Recd, Sent, FileAttached, KillSent, Local, Hold,
  // ReturnReceiptRequest: Private, Crash, FileAttached and the request
  // travel.
  stored.attributes =
      0x0001 | 0x0002 | 0x0004 | 0x0008 | 0x0010 | 0x0080 | 0x0100 | 0x0200 | 0x1000;
  // Not zero, so that a cost left out or put in the wrong place shows.
  stored.cost = 7;
  MessageFile in(stored.Bytes());
  testing::TempDir dir;
  std::unique_ptr<platform::File> out =
      platform::HostFileSystem().Create((dir.path() / "out.pkt").string());
  ASSERT_NE(out, nullptr);
  PacketEnvelope envelope{
      {2, 5020, 1, 0}, {2, 5020, 1234, 0}, "SECRET", {2025, 12, 31, 23, 59, 58, 0}};
  std::string why;
  ASSERT_TRUE(PackStoredMessage(in.file(), envelope, *out, &why)) << why;
  // Closed before the file is read back by its path, so that the comparison sees the finished
  // packet.
  ASSERT_TRUE(out->Close());

  // The month counts from 0 here, so December goes in as 11. The zones are written in both places,
  // and the capability word appears a second time with its bytes swapped. The password is filled
  // with blanks to 8 bytes.
  std::string header =
      Le16(1) + Le16(1234) + Le16(2025) + Le16(11) + Le16(31) + Le16(23) + Le16(59) + Le16(58) +
      Le16(0) + Le16(2) + Le16(5020) + Le16(5020) + std::string(2, '\0') + "SECRET  " + Le16(2) +
      Le16(2) + Le16(0) + std::string("\x00\x01", 2) + std::string(2, '\0') +
      std::string("\x01\x00", 2) + Le16(2) + Le16(2) + Le16(0) + Le16(0) + std::string(4, '\0');
  ASSERT_EQ(header.size(), 58u);
  // The origin node comes first here, unlike in the stored header. The attributes set above add up
  // to 0x139F, and 0x139F & 0x7413 is 0x1013.
  std::string packed =
      Le16(2) + Le16(1) + Le16(1234) + Le16(5020) + Le16(5020) + Le16(0x1013) + Le16(7);
  // The lengths are given because a string made from a bare literal would stop at its first NUL:
  // 11 + 10 + 10 = 31 bytes for the names and the subject. The recipient comes before the sender,
  // the reverse of the stored order.
  std::string variable = std::string("07 Mar 24  09:05:00\0", 20) +
                         std::string("John Smith\0Night Owl\0faq [1/1]\0", 31) + stored.text +
                         std::string(3, '\0');
  EXPECT_EQ(ReadFile(dir.path() / "out.pkt"), header + packed + variable);
}

TEST(RouteMessageTest, HeaderTextsArePackedWithinWhatATosserTakes) {
  static const struct {
    std::string from, to, subject, date;
    std::string packed;  // the date, the names and the subject as packed
  } cases[] = {
      // A name that fills its 36 bytes (no NUL) keeps 35, a subject 71.
      {std::string(36, 'f'), std::string(35, 't'), std::string(72, 's'), "07 Mar 24  09:05:00",
       std::string("07 Mar 24  09:05:00\0", 20) + std::string(35, 't') + '\0' +
           std::string(35, 'f') + '\0' + std::string(71, 's') + '\0'},
      // A short date is filled with blanks to its 19 characters.
      {"", "All", "", "7 Mar 24",
       std::string("7 Mar 24           \0", 20) + std::string("All\0\0\0", 6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from + "/" + c.to + "/" + c.subject + "/" + c.date);
    Stored stored;
    stored.from = c.from;
    stored.to = c.to;
    stored.subject = c.subject;
    stored.date = c.date;
    stored.text = "x\r";
    MessageFile in(stored.Bytes());
    testing::TempDir dir;
    std::unique_ptr<platform::File> out =
        platform::HostFileSystem().Create((dir.path() / "out.pkt").string());
    PacketEnvelope envelope{{2, 5020, 1, 0}, {2, 5020, 1234, 0}, "", {2024, 1, 1, 0, 0, 0, 0}};
    std::string why;
    ASSERT_TRUE(PackStoredMessage(in.file(), envelope, *out, &why)) << why;
    ASSERT_TRUE(out->Close());
    std::string packet = ReadFile(dir.path() / "out.pkt");
    // The variable part starts at 72, after the 58-byte packet header and the 14-byte message
    // header.
    EXPECT_EQ(packet.substr(72), c.packed + "x\r" + std::string(3, '\0'));
  }
}

// Collects the text lines of the messages a reader finds.
class Lines : public fido::MessageSink {
 public:
  void BeginMessage(const fido::MessageFacts& facts) override { subjects.push_back(facts.subject); }
  void Line(const fido::TextLine& line) override { lines.emplace_back(line.text); }
  void EndMessage() override {}
  // Kept rather than ignored, so that a test can require that the reader found nothing wrong.
  void Problem(std::string_view text) override { problems.emplace_back(text); }

  std::vector<std::string> subjects, lines, problems;
};

// Compares what the two readers deliver, not bytes: the lines of the stored message and those of
// its packet must be the same, control lines included.
TEST(RouteMessageTest, ThePacketReadsBackAsTheStoredMessage) {
  Stored stored;
  stored.text = "\x01INTL 2:5020/1234 2:5020/1\r\x01MSGID: 2:5020/1 12345678\rline one\rline two\r";
  MessageFile in(stored.Bytes());
  testing::TempDir dir;
  std::string packet = (dir.path() / "out.pkt").string();
  std::unique_ptr<platform::File> out = platform::HostFileSystem().Create(packet);
  PacketEnvelope envelope{{2, 5020, 1, 0}, {2, 5020, 1234, 0}, "", {2024, 1, 1, 0, 0, 0, 0}};
  std::string why;
  ASSERT_TRUE(PackStoredMessage(in.file(), envelope, *out, &why)) << why;
  ASSERT_TRUE(out->Close());

  Lines from_stored, from_packet;
  std::unique_ptr<platform::File> again = platform::HostFileSystem().OpenRead(in.path().string());
  fido::ReadStoredMessage(*again, from_stored);
  std::unique_ptr<platform::File> read = platform::HostFileSystem().OpenRead(packet);
  fido::ReadPacket(*read, from_packet);
  // The message after << is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(from_packet.problems.empty()) << from_packet.problems.front();
  EXPECT_EQ(from_packet.subjects, std::vector<std::string>{"faq [1/1]"});
  EXPECT_EQ(from_packet.lines, from_stored.lines);
  // INTL, MSGID and two body lines. Without this count, two empty lists would also pass as equal.
  EXPECT_EQ(from_packet.lines.size(), 4u);
}

TEST(RouteMessageTest, AStoredMessageShorterThanItsHeaderIsRefused) {
  // One byte less than the 190-byte header. Both functions that read stored messages must refuse
  // it.
  MessageFile file(std::string(189, 'x'));
  fido::FidoAddress destination;
  std::string why;
  EXPECT_FALSE(ReadStoredDestination(file.file(), 2, &destination, &why));
  EXPECT_EQ(why, "is shorter than a stored message header");
  testing::TempDir dir;
  std::unique_ptr<platform::File> out =
      platform::HostFileSystem().Create((dir.path() / "out.pkt").string());
  MessageFile again(std::string(189, 'x'));
  PacketEnvelope envelope{{2, 5020, 1, 0}, {2, 5020, 1234, 0}, "", {2024, 1, 1, 0, 0, 0, 0}};
  EXPECT_FALSE(PackStoredMessage(again.file(), envelope, *out, &why));
}

}  // namespace
}  // namespace quorbel::robot
