/*
 * Builds stored messages, packets, JAM bases and plain texts in memory and checks what the readers
 * report about them. Small builders assemble the records, and the test cases then cut, lengthen or
 * overwrite these to provoke problems. One sink writes its calls down as text, so that a whole
 * run, order included, compares as a list of strings; a second keeps the facts of the messages and
 * turns some messages away. Expected line offsets are worked out from the sizes of the records
 * that come before the text.
 */
#include "fido/message_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fido/layout.h"
#include "tests/support/fakes.h"
#include "tests/support/memory_file.h"

namespace quorbel::fido {
namespace {

using testing::MemoryFile;
using testing::Printable;

// What a reader handed over, as text: "begin N subject|msgid|origin",
// "line OFFSET TEXT", "end", "problem TEXT".
class RecordingSink : public MessageSink {
 public:
  // Names, nets and attributes are left out here, which keeps the expected lists short; a message
  // without any of the three texts shows as "begin 0 ||". WantsMessage() is not overridden, so
  // this sink accepts whatever it is offered.
  void BeginMessage(const MessageFacts& facts) override {
    events.push_back("begin " + std::to_string(facts.number) + " " + facts.subject + "|" +
                     facts.msgid + "|" + facts.origin);
  }
  void Line(const TextLine& line) override {
    events.push_back("line " + std::to_string(line.offset) + " " + std::string(line.text));
  }
  void EndMessage() override { events.push_back("end"); }
  void Problem(std::string_view text) override { events.push_back("problem " + std::string(text)); }

  std::vector<std::string> events;
};

// The length is passed explicitly because either byte may be NUL: 2 becomes the bytes 02 00, which
// a constructor that stops at NUL would shorten to one.
std::string Le16(std::uint16_t value) {
  std::uint8_t bytes[2];
  Put16(bytes, value);
  return std::string(reinterpret_cast<char*>(bytes), 2);
}

std::string Le32(std::uint32_t value) {
  std::uint8_t bytes[4];
  Put32(bytes, value);
  return std::string(reinterpret_cast<char*>(bytes), 4);
}

// A text shorter than the width gets one NUL and then blanks: "faq" in a width of 6 becomes "faq",
// NUL and two blanks. A text that fills the width gets no NUL at all, which the case of the
// 72-character subject depends on.
std::string TextField(const std::string& text, std::size_t width) {
  std::string field = text.substr(0, width);
  if (field.size() < width) field += '\0';
  field.resize(width, ' ');
  return field;
}

// The four text fields take 36 + 36 + 72 + 20 = 164 bytes; the resize adds 26 zero bytes, so nets,
// nodes and attributes are 0 until a test overwrites them. The NUL that closes the text is not
// added: a caller that wants a complete message appends it.
std::string StoredMessage(const std::string& subject, const std::string& text) {
  std::string header = TextField("Night Owl", 36) + TextField("John Smith", 36) +
                       TextField(subject, 72) + TextField("07 Mar 24  09:05:00", 20);
  header.resize(stored::kSize, '\0');
  return header + text;
}

// Fields other than the packet type stay 0. A type other than 2 builds a packet that the reader
// has to refuse.
std::string PacketHeader(std::uint16_t type = packet::kPacketTypeValue) {
  std::string header(packet::kSize, '\0');
  std::memcpy(header.data() + packet::kPacketType.offset, Le16(type).data(), 2);
  return header;
}

// The texts after the 14-byte header come in the order date, receiver, sender, subject, message
// text, each with its NUL. The date takes 20 bytes, so the receiver's name starts at byte 34 of
// the record; tests that replace the name count on that.
std::string PackedMessage(const std::string& subject, const std::string& text) {
  std::string header(packed::kSize, '\0');
  std::memcpy(header.data(), Le16(packed::kMessageTypeValue).data(), 2);
  return header + std::string("07 Mar 24  09:05:00") + '\0' + "John Smith" + '\0' + "Night Owl" +
         '\0' + subject + '\0' + text + '\0';
}

// A subfield before it is encoded; the length of `data` is worked out by JamHeader(), and `id` is
// one of the numbers in jam::subfield.
struct Subfield {
  std::uint16_t id;
  std::string data;
};

// `offset` and `length` say where the message's text lies in the text file. A negative
// `subfield_length` stores the real size of the encoded subfields; any other value is stored as
// given, so that a case can make the header disagree with what follows it.
std::string JamHeader(std::uint32_t offset, std::uint32_t length,
                      const std::vector<Subfield>& subfields, std::uint32_t attribute = 0,
                      std::int64_t subfield_length = -1) {
  std::string fields;
  for (const Subfield& s : subfields) {
    fields += Le16(s.id) + Le16(0) + Le32(static_cast<std::uint32_t>(s.data.size())) + s.data;
  }
  std::string header(jam::header::kSize, '\0');
  // Copies as many bytes as the field is wide, so `bytes` must hold at least that many.
  auto put = [&](Field field, const std::string& bytes) {
    std::memcpy(header.data() + field.offset, bytes.data(), field.size);
  };
  put(jam::header::kSignature, std::string(jam::kSignature));
  put(jam::header::kRevision, Le16(1));
  put(jam::header::kSubfieldLength,
      Le32(subfield_length < 0 ? static_cast<std::uint32_t>(fields.size())
                               : static_cast<std::uint32_t>(subfield_length)));
  put(jam::header::kAttribute, Le32(attribute));
  put(jam::header::kTextOffset, Le32(offset));
  put(jam::header::kTextLength, Le32(length));
  return header + fields;
}

// Just the signature and zeros: the count of active messages stays 0 even when a test appends
// message headers.
std::string JamBase() {
  std::string base(jam::base::kSize, '\0');
  std::memcpy(base.data(), jam::kSignature.data(), 4);
  return base;
}

TEST(MessageReaderTest, DetectsTheKindByContentAndName) {
  std::string packet = PacketHeader() + PackedMessage("faq [1/1]", "x") + std::string(2, '\0');
  // 58 + 2 = 60 bytes, the smallest size the packet check accepts; the word after the header is 0,
  // which stands for an empty packet.
  std::string empty_packet = PacketHeader() + std::string(2, '\0');
  std::string message = StoredMessage("faq [1/1]", "x");
  // At 326 bytes this is longer than a stored message header, so its bytes are examined even when
  // the name ends in .msg. The line end among the first 144 bytes, with no NUL there, makes it
  // text; a file shorter than 190 bytes with that name would count as a stored message.
  std::string text = std::string("section 1 of 1 of file x\r\n") + std::string(300, 'a');
  std::string jam = JamBase();
  static const struct {
    const char* what;
    const std::string* head;
    const char* name;
    InputKind kind;
  } kCases[] = {
      {"packet", &packet, "in/x", InputKind::kPacket},
      {"empty packet", &empty_packet, "x.bin", InputKind::kPacket},
      {"stored message", &message, "whatever", InputKind::kStoredMessage},
      {"stored message named so", &message, "5.MSG", InputKind::kStoredMessage},
      {"JAM header file", &jam, "netmail", InputKind::kJamHeaders},
      {"saved text", &text, "part1.txt", InputKind::kText},
      {"saved text named .msg", &text, "part1.msg", InputKind::kText},
      {"text named .pkt", &text, "x.pkt", InputKind::kPacket},
      {"text named .jhr", &text, "x.jhr", InputKind::kJamHeaders},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(DetectInputKind(*c.head, c.head->size(), c.name), c.kind) << c.what;
  }
}

// Offsets count from the start of the file, so the first line is at 190. The MSGID line has 17
// bytes and a CR, which puts the next at 208; "section 1" and its CR put the empty line at 218.
// When the closing NUL is absent, the lines and the end of the message still come before the
// problem.
TEST(MessageReaderTest, StoredMessage) {
  static const struct {
    const char* what;
    std::string bytes;
    std::vector<std::string> events;
  } kCases[] = {
      {"whole",
       StoredMessage("faq [1/2]", "\x01MSGID: 2:100/9 1\rsection 1\r\r") + '\0',
       {"begin 0 faq [1/2]||", "line 190 \x01MSGID: 2:100/9 1", "line 208 section 1", "line 218 ",
        "end"}},
      {"a 72-character subject without NUL",
       StoredMessage(std::string(72, 's'), "a\r") + '\0',
       {"begin 0 " + std::string(72, 's') + "||", "line 190 a", "end"}},
      {"without its NUL",
       StoredMessage("s", "a\rb"),
       {"begin 0 s||", "line 190 a", "line 192 b", "end",
        "problem ends without the NUL that closes a message: cut short?"}},
      {"shorter than a header",
       std::string(100, 'x'),
       {"problem is shorter than the 190-byte header of a stored message"}},
  };
  for (const auto& c : kCases) {
    MemoryFile file(c.bytes, 7);
    RecordingSink sink;
    ReadStoredMessage(file, sink);
    EXPECT_EQ(sink.events, c.events) << c.what;
  }
}

TEST(MessageReaderTest, Packet) {
  std::string one = PackedMessage("faq [1/2]", "a\rb\r");
  std::string two = PackedMessage("faq [2/2]", "c\r");
  // 58 + 14 + 20 + 11 + 10 + 10 = 123: both headers, then date, receiver, sender and subject, each
  // counted with its NUL.
  std::uint64_t first_text = packet::kSize + packed::kSize + 20 + 11 + 10 + 10;
  // The first message takes 70 bytes, so the second text starts 70 bytes after the first, at 193.
  std::uint64_t second_text = packet::kSize + one.size() + packed::kSize + 20 + 11 + 10 + 10;
  std::string cut = PacketHeader() + one;
  // Removes "b", its CR and the closing NUL. The text then stops right after its first line, which
  // is still handed over before the problem.
  cut.resize(cut.size() - 3);
  std::string long_name = PackedMessage("s", "x");
  // Puts 300 characters in place of the receiver's name and leaves its NUL, so the name exceeds
  // the 255 bytes a header text may have.
  long_name.replace(packed::kSize + 20, 10, std::string(300, 'n'));
  static const struct {
    const char* what;
    std::string bytes;
    std::vector<std::string> events;
  } kCases[] = {
      {"two messages",
       PacketHeader() + one + two + std::string(2, '\0'),
       {"begin 1 faq [1/2]||", "line " + std::to_string(first_text) + " a",
        "line " + std::to_string(first_text + 2) + " b", "end", "begin 2 faq [2/2]||",
        "line " + std::to_string(second_text) + " c", "end"}},
      {"cut inside the text",
       cut,
       {"begin 1 faq [1/2]||", "line " + std::to_string(first_text) + " a", "end",
        "problem ends inside message 1: cut short?"}},
      {"no closing 0x0000",
       PacketHeader() + two,
       {"begin 1 faq [2/2]||", "line " + std::to_string(first_text) + " c", "end",
        "problem ends without the 0x0000 that closes a packet: cut short?"}},
      {"cut inside the packet header",
       PacketHeader().substr(0, 40),
       {"problem ends inside the 58-byte packet header"}},
      {"type 1",
       PacketHeader(1) + std::string(2, '\0'),
       {"problem is not a type-2 packet (type 1)"}},
      {"message of type 3",
       PacketHeader() + Le16(3) + std::string(40, 'x'),
       {"problem message 1 is of type 3, not 2: the rest of the packet is not read"}},
      {"cut inside a message header",
       PacketHeader() + one.substr(0, 20),
       {"problem ends inside the header of message 1"}},
      {"header text past 255 bytes",
       PacketHeader() + long_name + std::string(2, '\0'),
       {"problem message 1 has a header text longer than 255 bytes: the rest of the packet "
        "is not read"}},
  };
  for (const auto& c : kCases) {
    MemoryFile file(c.bytes, 5);
    RecordingSink sink;
    ReadPacket(file, sink);
    EXPECT_EQ(sink.events, c.events) << c.what;
  }
}

// Messages are numbered by their place among the headers, so one that is deleted or not handed
// over still uses up its number and the next begins as 3. A header that repeats the offset and
// length of a text already read is passed over without a problem, while a partial overlap is
// reported.
TEST(MessageReaderTest, JamBase) {
  // The lines start at 0, 6 and 13 and, with their CRs, take 6, 7 and 6 bytes. In the overlap
  // case, message 1 owns bytes 6 to 12; message 5 ends just before them and is read, and empty
  // texts at 13 collide with nothing.
  std::string texts = "first\rsecond\rthird\r";
  std::vector<Subfield> facts = {
      {6, "faq [1/2]"}, {4, "2:100/9 0a93c41e"}, {0, "2:100/9"}, {2, "Night Owl"}};
  // In the case of the offset past the end, 0xFFFFFFF0 + 0x20 would wrap to 16 in 32 bits, which
  // is inside the 19-byte text file. The expected problem thus requires a range check that does
  // not wrap.
  static const struct {
    const char* what;
    // In the case of the overlong subfield, the header announces 10 bytes: 8 of subfield header
    // and the 2 of "su", though the subfield claims 7. The next message is found by the header's
    // length, not by the subfield's.
    std::string headers;
    std::vector<std::string> events;
  } kCases[] = {
      {"three messages, one deleted",
       JamBase() + JamHeader(0, 6, facts) + JamHeader(6, 7, {}, jam::header::kDeleted) +
           JamHeader(13, 6, {{6, "faq [2/2]"}}),
       {"begin 1 faq [1/2]|2:100/9 0a93c41e|2:100/9", "line 0 first", "end", "begin 3 faq [2/2]||",
        "line 13 third", "end"}},
      {"text past the end of the text file",
       JamBase() + JamHeader(10, 100, {}) + JamHeader(13, 6, {}),
       {"problem message 1 has its text past the end of the text file", "begin 2 ||",
        "line 13 third", "end"}},
      {"offset past the end",
       JamBase() + JamHeader(0xFFFFFFF0u, 0x20, {}),
       {"problem message 1 has its text past the end of the text file"}},
      {"a subfield longer than the header says",
       JamBase() + JamHeader(0, 6, {}, 0, 10) + Le16(6) + Le16(0) + Le32(7) + "su" +
           JamHeader(13, 6, {}),
       {"problem message 1 has a subfield longer than its header says", "begin 1 ||",
        "line 0 first", "end", "begin 2 ||", "line 13 third", "end"}},
      {"subfields past the end of the file",
       JamBase() + JamHeader(0, 6, {}, 0, 100000),
       {"problem ends inside the subfields of message 1: cut short?"}},
      {"cut inside a message header",
       JamBase() + JamHeader(0, 6, {}).substr(0, 30),
       {"problem ends inside the header of message 1: cut short?"}},
      {"no signature",
       JamBase() + JamHeader(0, 6, {}) + std::string(76, 'x'),
       {"begin 1 ||", "line 0 first", "end",
        "problem holds no message header where message 2 should begin: the rest is not "
        "read"}},
      {"not a JAM base", std::string(2000, 'x'), {"problem is not the header file of a JAM base"}},
      {"two headers on one text, which is read once",
       JamBase() + JamHeader(0, 6, {{6, "faq [1/2]"}}) + JamHeader(0, 6, {{6, "faq [1/2]"}}) +
           JamHeader(13, 6, {}),
       {"begin 1 faq [1/2]||", "line 0 first", "end", "begin 3 ||", "line 13 third", "end"}},
      {"texts that share a part",
       JamBase() + JamHeader(6, 7, {}) + JamHeader(0, 8, {}) + JamHeader(12, 2, {}) +
           JamHeader(6, 3, {}) + JamHeader(0, 6, {}) + JamHeader(13, 0, {}) + JamHeader(13, 0, {}),
       {"begin 1 ||", "line 6 second", "end",
        "problem message 2 has its text in part where message 1 has its own: not read",
        "problem message 3 has its text in part where message 1 has its own: not read",
        "problem message 4 has its text in part where message 1 has its own: not read",
        "begin 5 ||", "line 0 first", "end", "begin 6 ||", "end", "begin 7 ||", "end"}},
  };
  for (const auto& c : kCases) {
    MemoryFile headers(c.headers, 9);
    MemoryFile text(texts, 4);
    RecordingSink sink;
    ReadJamBase(headers, text, sink);
    EXPECT_EQ(sink.events, c.events) << c.what;
  }
}

// A file that counts the bytes read from it.
class CountingFile : public MemoryFile {
 public:
  using MemoryFile::MemoryFile;
  std::int64_t Read(void* buffer, std::size_t n, std::string* why = nullptr) override {
    std::int64_t got = MemoryFile::Read(buffer, n, why);
    // A failed read returns a negative number, which the cast would turn into a huge count.
    if (got > 0) read += static_cast<std::uint64_t>(got);
    return got;
  }
  std::uint64_t read = 0;
};

// Twenty thousand headers that all point at one text of 2 MB: the text is
// read once, not once for each of them.
TEST(MessageReaderTest, JamTextSharedByEveryHeaderIsReadOnce) {
  constexpr std::uint32_t kTextSize = 2'000'000;
  std::string text(kTextSize, 'x');
  // A CR after each 70 characters gives the big text ordinary lines.
  for (std::size_t at = 70; at < text.size(); at += 71) text[at] = '\r';
  std::string headers = JamBase();
  for (int i = 0; i < 20000; ++i) headers += JamHeader(0, kTextSize, {{6, "big [1/1]"}});
  MemoryFile header_file(headers);
  CountingFile text_file(text);
  RecordingSink sink;
  ReadJamBase(header_file, text_file, sink);
  EXPECT_EQ(std::count(sink.events.begin(), sink.events.end(), "end"), 1);
  // Reading the text anew for each header would take 20000 times 2,000,000 bytes, that is 40
  // billion; the bound is 4 million.
  EXPECT_LE(text_file.read, 2u * kTextSize);
}

// The facts a robot reads requests by: names, addresses, attributes and
// control lines, and where a JAM header lies for marking it.
class FactsSink : public MessageSink {
 public:
  // The facts are stored before the answer is given, so `asked` also holds the messages that are
  // turned away, while `begun` and `lines` show what was really handed over.
  bool WantsMessage(const MessageFacts& facts) override {
    asked.push_back(facts);
    return facts.to_name != "skip me";
  }
  void BeginMessage(const MessageFacts& facts) override { begun.push_back(facts.number); }
  void Line(const TextLine& line) override { lines.emplace_back(line.text); }
  void EndMessage() override {}
  void Problem(std::string_view text) override { problems.emplace_back(text); }

  std::vector<MessageFacts> asked;
  std::vector<std::uint64_t> begun;
  std::vector<std::string> lines;
  std::vector<std::string> problems;
};

TEST(MessageReaderTest, FactsOfStoredAndPackedMessagesAndJamHeaders) {
  std::string message = StoredMessage("LIB faq", "LIB faq\r") + '\0';
  auto put16 = [](std::string* bytes, Field field, std::uint16_t value) {
    std::memcpy(bytes->data() + field.offset, Le16(value).data(), 2);
  };
  put16(&message, stored::kOrigNet, 100);
  put16(&message, stored::kOrigNode, 1);
  put16(&message, stored::kDestNet, 200);
  put16(&message, stored::kDestNode, 9);
  // Sets bits 0, 2 and 8; the value must arrive unchanged in the facts.
  put16(&message, stored::kAttribute, 0x0105);
  {
    MemoryFile file(message, 3);
    FactsSink sink;
    ReadStoredMessage(file, sink);
    ASSERT_EQ(sink.asked.size(), 1u);
    const MessageFacts& f = sink.asked[0];
    EXPECT_EQ(f.from_name, "Night Owl");
    EXPECT_EQ(f.to_name, "John Smith");
    EXPECT_EQ(f.attributes, 0x0105u);
    EXPECT_EQ(f.orig_net, 100);
    EXPECT_EQ(f.orig_node, 1);
    EXPECT_EQ(f.dest_net, 200);
    EXPECT_EQ(f.dest_node, 9);
    EXPECT_EQ(sink.lines, std::vector<std::string>{"LIB faq"});
  }
  {
    // A message not wanted is skipped to its NUL; the next one is read.
    std::string skipped = PackedMessage("s", "not read\r");
    // Replaces the ten letters of the receiver's name and keeps the NUL behind them, so the texts
    // that follow are still found.
    skipped.replace(packed::kSize + 20, 10, "skip me");
    std::string packet = PacketHeader() + skipped + PackedMessage("t", "read\r") + Le16(0);
    MemoryFile file(packet, 4);
    FactsSink sink;
    ReadPacket(file, sink);
    ASSERT_EQ(sink.asked.size(), 2u);
    EXPECT_EQ(sink.asked[1].to_name, "John Smith");
    EXPECT_EQ(sink.asked[1].from_name, "Night Owl");
    // The message turned away was counted, so the one that is read has number 2.
    EXPECT_EQ(sink.begun, std::vector<std::uint64_t>{2});
    EXPECT_EQ(sink.lines, std::vector<std::string>{"read"});
    EXPECT_TRUE(sink.problems.empty());
  }
  {
    std::string texts = "not read\rLIB faq\r";
    std::string first = JamHeader(0, 9, {{3, "skip me"}});
    // The first text, "not read" and its CR, takes 9 bytes, so the second starts at 9 and is 8
    // long.
    std::string second = JamHeader(9, 8,
                                   {{2, "John Smith"},
                                    {3, "Night Owl"},
                                    {0, "2:100/1"},
                                    {1, "2:100/9.5"},
                                    {7, "CrashMail II 1.7"},
                                    {2000, "INTL 2:100/9 2:100/1"},
                                    {2000, "TOPT 5"}},
                                   jam::header::kRead | 0x02000000u);
    std::string headers = JamBase() + first + second;
    MemoryFile header_file(headers, 5);
    MemoryFile text_file(texts, 3);
    FactsSink sink;
    ReadJamBase(header_file, text_file, sink);
    ASSERT_EQ(sink.asked.size(), 2u);
    const MessageFacts& f = sink.asked[1];
    EXPECT_EQ(f.number, 2u);
    // The first header takes 76 bytes plus a subfield of 8 + 7, so the second starts at 1024 + 91
    // = 1115.
    EXPECT_EQ(f.header_offset, jam::base::kSize + first.size());
    EXPECT_EQ(f.from_name, "John Smith");
    EXPECT_EQ(f.to_name, "Night Owl");
    EXPECT_EQ(f.origin, "2:100/1");
    EXPECT_EQ(f.destination, "2:100/9.5");
    // The second bit lies above the low 16, so it would be lost if the attributes were narrowed to
    // the width that packets use.
    EXPECT_EQ(f.attributes, jam::header::kRead | 0x02000000u);
    // The PID subfield gets its name put in front, the others come as they were stored, and the
    // order is that of the header.
    EXPECT_EQ(f.kludges, (std::vector<std::string>{"PID: CrashMail II 1.7", "INTL 2:100/9 2:100/1",
                                                   "TOPT 5"}));
    EXPECT_EQ(sink.begun, std::vector<std::uint64_t>{2});
    EXPECT_EQ(sink.lines, std::vector<std::string>{"LIB faq"});
  }
  {
    // Control lines beyond the bound are not kept, and cost no memory.
    std::vector<Subfield> many(MessageFacts::kMaxKludges + 10, Subfield{2000, "X 1"});
    std::string headers = JamBase() + JamHeader(0, 0, many);
    MemoryFile header_file(headers, 64);
    MemoryFile text_file("", 1);
    FactsSink sink;
    ReadJamBase(header_file, text_file, sink);
    ASSERT_EQ(sink.asked.size(), 1u);
    EXPECT_EQ(sink.asked[0].kludges.size(), MessageFacts::kMaxKludges);
    EXPECT_TRUE(sink.problems.empty());
  }
}

// A subject line is taken as a fact and not handed over as a line, its outer blanks removed. Lines
// before it form a message of their own without a subject. In a mailbox, the mail header is not
// handed over either, so the first line is "one" at 80, and the empty line at 84 that precedes the
// next "From " still belongs to the first message. An empty file gives no events at all.
TEST(MessageReaderTest, TextFileAndMailbox) {
  static const struct {
    const char* what;
    std::string text;
    std::vector<std::string> events;
  } kCases[] = {
      {"a message saved by GoldED",
       "From : Night Owl\r\n Subj : faq [1/2]    \r\n\r\nbody\r\n",
       {"begin 0 ||", "line 0 From : Night Owl", "end", "begin 0 faq [1/2]||", "line 41 ",
        "line 43 body", "end"}},
      {"a message saved as a mail",
       "From: Night Owl\nSubject: faq [2/2]\n\nbody\n",
       {"begin 0 ||", "line 0 From: Night Owl", "end", "begin 0 faq [2/2]||", "line 35 ",
        "line 36 body", "end"}},
      {"two saved messages in one file",
       "subj: a [1/2]\none\nSUBJECT  :  a [2/2]\ntwo\n",
       {"begin 0 a [1/2]||", "line 14 one", "end", "begin 0 a [2/2]||", "line 38 two", "end"}},
      {"words that are no subject line",
       "Subjects: x\nsubj x\nSub: x\n",
       {"begin 0 ||", "line 0 Subjects: x", "line 12 subj x", "line 19 Sub: x", "end"}},
      {"a mailbox of two",
       "From robot@f9.n100 Thu Mar  7 09:05:00 2024\nFrom: Night Owl\nSubject: faq [1/2]\n\n"
       "one\n\nFrom robot@f9.n100 Thu Mar  7 09:05:01 2024\nSubject:  faq [2/2] \n\ntwo\n",
       {"begin 0 faq [1/2]||", "line 80 one", "line 84 ", "end", "begin 0 faq [2/2]||",
        "line 151 two", "end"}},
      {"From in the middle of a paragraph",
       "a\nFrom me to you\n",
       {"begin 0 ||", "line 0 a", "line 2 From me to you", "end"}},
      {"empty", "", {}},
  };
  for (const auto& c : kCases) {
    MemoryFile file(c.text, 3);
    RecordingSink sink;
    ReadTextFile(file, sink);
    EXPECT_EQ(sink.events, c.events) << c.what << "\n" << Printable(c.text);
  }
}

}  // namespace
}  // namespace quorbel::fido
