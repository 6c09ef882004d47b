/*
 * Checks the exact text of the UU data lines that UuEncoder makes from in-memory sources, and how
 * an encoding ends when a read fails or a line is refused. The Encode helpers collect the lines
 * and the end reason, checking line sizes on the way; the refusal test drives the encoder itself.
 * Results are compared with literal text, with the lines of an uncut run over the same bytes, or
 * with the source after DecodeLine has turned the lines back. The random generators have fixed
 * seeds, so a failure repeats.
 */
#include "encode/uu_encoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/fakes.h"
#include "tests/support/memory_file.h"

namespace quorbel::encode {
namespace {

using testing::MemoryFile;

using testing::Printable;

struct Encoded {
  std::vector<std::string> lines;         // as formatted, CR LF included
  EncodeEnd end = EncodeEnd::kSourceEnd;  // what ended the encoding
};

// The lines the encoder hands on for `file`; only the last may be short.
Encoded Encode(platform::File* file) {
  Encoded result;
  UuEncoder encoder(file);
  result.end = encoder.Encode([&](std::string_view line) {
    if (!result.lines.empty()) {
      EXPECT_EQ(result.lines.back().size(), kMaxDataLineBytes);
    }
    EXPECT_LE(line.size(), kMaxDataLineBytes);
    // Stores a copy: the view points into a buffer that the encoder overwrites with the next line.
    result.lines.emplace_back(line);
    return true;
  });
  return result;
}

Encoded Encode(const std::string& bytes, std::size_t max_read = 0) {
  MemoryFile file(bytes, max_read);
  return Encode(&file);
}

TEST(UuEncoderTest, Lines) {
  // 'M' is 32 + 45. Three 'A' bytes (0x41) split into 16, 20, 5 and 1, which are written as
  // "04%!".
  const std::string kFullA = "M" + [] {
    std::string groups;
    for (int i = 0; i < 15; ++i) groups += "04%!";
    return groups;
  }() + "\r\n";
  // For "abc" the length 3 gives '#' and the values 24, 22, 9, 35 give "86)C". After 45 'A's, "B"
  // ends in 'D' (32 + 36) because the next byte is still an 'A'; a zero there would give '@'.
  static const struct {
    std::string bytes;
    std::vector<std::string> lines;
  } kCases[] = {
      {"", {}},
      {"abc", {"#86)C\r\n"}},
      {"a", {"!80\r\n"}},
      {"ab", {"\"86(\r\n"}},
      {std::string(3, '\0'), {"#````\r\n"}},
      {std::string(1, '\0'), {"!``\r\n"}},
      {"Test", {"$5&5S=`\r\n"}},
      {std::string(45, 'A'), {kFullA}},
      {std::string(90, 'A'), {kFullA, kFullA}},
      // The last line takes the low bits of its last character from the 'A'
      // still in the read buffer, not from a zero.
      {std::string(45, 'A') + "B", {kFullA, "!0D\r\n"}},
      {std::string(45, 'A') + "BC", {kFullA, "\"0D-\r\n"}},
      {std::string(44, 'A'), {"L" + kFullA.substr(1, 56) + "04$\r\n"}},
  };
  for (const auto& c : kCases) {
    Encoded encoded = Encode(c.bytes);
    EXPECT_EQ(encoded.end, EncodeEnd::kSourceEnd);
    EXPECT_EQ(encoded.lines, c.lines) << "bytes: " << Printable(c.bytes);
  }
}

TEST(UuEncoderTest, FullLinesOfEveryByte) {
  std::string bytes;
  for (int i = 0; i < 90; ++i) bytes += static_cast<char>(i);
  Encoded encoded = Encode(bytes);
  // The custom raw delimiter lets quotes and backslashes stand as they are; CR LF follows in an
  // ordinary literal, where the escapes work.
  std::vector<std::string> expected = {
      R"uu(M``$"`P0%!@<("0H+#`T.#Q`1$A,4%187&!D:&QP='A\@(2(C)"4F)R@I*BLL)uu"
      "\r\n",
      R"uu(M+2XO,#$R,S0U-C<X.3H[/#T^/T!!0D-$149'2$E*2TQ-3D]045)35%565UA9)uu"
      "\r\n",
  };
  EXPECT_EQ(encoded.lines, expected);
}

TEST(UuEncoderTest, ShortReadsGiveTheSameLines) {
  // Whatever the reads deliver, blocks are 45 bytes until the end.
  std::mt19937 random(7);
  std::string bytes(200000, '\0');
  for (char& b : bytes) b = static_cast<char>(random());
  Encoded whole = Encode(bytes);
  // 65519 is one less than the 65520 bytes (1456 blocks) the reader asks for when its buffer is
  // empty, so a read ends 44 bytes into a block, which must be moved to the front and completed.
  for (std::size_t max_read : {1u, 7u, 44u, 45u, 46u, 4096u, 65519u, 70000u}) {
    Encoded cut = Encode(bytes, max_read);
    EXPECT_EQ(cut.end, EncodeEnd::kSourceEnd);
    EXPECT_EQ(cut.lines, whole.lines) << "reads of at most " << max_read << " bytes";
  }
  // Rounds up: 200000 bytes are 4444 full lines and one of 20 bytes, 4445 in all.
  ASSERT_EQ(whole.lines.size(), (bytes.size() + 44) / 45);
  for (std::size_t i = 0; i + 1 < whole.lines.size(); ++i) {
    ASSERT_EQ(whole.lines[i].size(), kMaxDataLineBytes) << "line " << i;
  }
}

TEST(UuEncoderTest, ReadErrorEndsTheEncoding) {
  static const struct {
    std::size_t size;
    std::int64_t fail_after;
  } kCases[] = {{100, 0}, {100, 50}, {100000, 65520}, {100000, 99999}};
  // A limit of 65520 lets the reader's first full request succeed, so the failure meets a refill;
  // 99999 fails just short of the end.
  for (const auto& c : kCases) {
    MemoryFile file(std::string(c.size, 'x'), 0, c.fail_after);
    Encoded encoded = Encode(&file);
    EXPECT_EQ(encoded.end, EncodeEnd::kReadFailed)
        << c.size << " bytes failing after " << c.fail_after;
  }
}

TEST(UuEncoderTest, RefusedLineEndsTheEncoding) {
  // 200 bytes: four full lines and one of 20 bytes.
  static const struct {
    std::size_t refused;  // the line, counted from 1, that is refused
    std::size_t reads;    // the bytes read by then
  } kCases[] = {{1, 90}, {4, 200}, {5, 200}};
  for (const auto& c : kCases) {
    // Reads of one block keep the reader from buffering ahead; otherwise the first read could take
    // all 200 bytes and the count would show nothing.
    MemoryFile file(std::string(200, 'x'), 45);
    UuEncoder encoder(&file);
    std::size_t offered = 0;
    EncodeEnd end = encoder.Encode([&](std::string_view) { return ++offered < c.refused; });
    EXPECT_EQ(end, EncodeEnd::kLineRefused) << "line " << c.refused;
    EXPECT_EQ(offered, c.refused) << "no line is offered after the refused one";
    std::size_t left = 0;
    char rest[45];
    for (std::int64_t n; (n = file.Read(rest, sizeof rest)) > 0;)
      left += static_cast<std::size_t>(n);
    EXPECT_EQ(200 - left, c.reads) << "line " << c.refused << ": no block is read after it";
  }
}

// A strict decoder: each line must carry exactly the characters its length
// character calls for, and only characters from '!' to '`'.
bool DecodeLine(std::string_view line, std::string* out) {
  if (line.size() < 3 || line.substr(line.size() - 2) != "\r\n") return false;
  line.remove_suffix(2);
  // The mask turns the grave accent (96 - 32 = 64) into 0.
  auto value = [](char c) { return static_cast<unsigned>(c - 32) & 0x3F; };
  for (char c : line) {
    if (c < '!' || c > '`') return false;
  }
  std::size_t n = value(line[0]);
  if (line.size() - 1 != (4 * n + 2) / 3) return false;
  // Pads with zero values so that a short last group, two or three characters, can be read as
  // four.
  std::string data(line.substr(1));
  data.append(3, '`');
  for (std::size_t i = 0; i < n; i += 3) {
    const char* group = data.data() + i / 3 * 4;
    unsigned v0 = value(group[0]), v1 = value(group[1]);
    unsigned v2 = value(group[2]), v3 = value(group[3]);
    const char bytes[3] = {static_cast<char>(v0 << 2 | v1 >> 4),
                           static_cast<char>((v1 & 0x0F) << 4 | v2 >> 2),
                           static_cast<char>((v2 & 0x03) << 6 | v3)};
    // Drops the bytes a short group does not carry, and with them the leftover low bits: "0D" is
    // 16 and 36, giving 66 ('B'), and the low four bits of 36 are ignored. Appends, so a caller
    // can gather several lines in one string.
    out->append(bytes, n - i < 3 ? n - i : 3);
  }
  return true;
}

TEST(UuEncoderTest, RoundTripOfEveryLength) {
  std::mt19937 random(45);
  // Up to 300 bytes covers the empty source, each length of a short last line, and such lines
  // after full ones.
  for (std::size_t size = 0; size <= 300; ++size) {
    std::string bytes(size, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    Encoded encoded = Encode(bytes);
    std::string decoded;
    for (const std::string& line : encoded.lines) {
      ASSERT_TRUE(DecodeLine(line, &decoded)) << size << " bytes, line " << Printable(line);
    }
    EXPECT_EQ(decoded, bytes) << size << " bytes";
  }
}

}  // namespace
}  // namespace quorbel::encode
