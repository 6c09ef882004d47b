/*
 * Checks the two halves of reading UU data: CheckDataLine(), which judges a line by its characters
 * and length, and DecodeDataLine(), which turns an accepted line into bytes. Fixed tables cover
 * the edges, and a round trip through the encoder covers each length from 1 to a full block.
 */
#include "receive/uu_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "encode/uu_encoder.h"
#include "tests/support/fakes.h"

namespace quorbel::receive {
namespace {

using testing::Printable;

// The line must be one that CheckDataLine() accepts: DecodeDataLine() trusts the length character,
// and a count above kBlockBytes would write past the buffer.
std::string Decoded(const std::string& line) {
  std::uint8_t bytes[encode::kBlockBytes];
  std::size_t n = DecodeDataLine(line, bytes);
  return std::string(reinterpret_cast<char*>(bytes), n);
}

// For 4 bytes the check takes (16 + 2) / 3 = 6 characters or the padded 8, so 7 is damage. The "N"
// line has just the 62 characters that 46 bytes need and fails only because it passes the block
// size.
TEST(UuDecoderTest, CheckDataLine) {
  const std::string full = "M" + std::string(60, '0');
  static const struct {
    std::string line;
    std::uint64_t length;  // 0: the line's own
    DataLineKind kind;
    std::uint32_t bytes;
    std::uint64_t characters;
  } kCases[] = {
      {"#86)C", 0, DataLineKind::kData, 3, 4},
      {"!80", 0, DataLineKind::kData, 1, 2},
      {"!80``", 0, DataLineKind::kData, 1, 4},  // padded as uuencode pads it
      {"\"86(", 0, DataLineKind::kData, 2, 3},
      {"$5&5S=`", 0, DataLineKind::kData, 4, 6},
      {"$5&5S=```", 0, DataLineKind::kData, 4, 8},
      {"$5&5S=``", 0, DataLineKind::kDamaged, 4, 7},
      {"`", 0, DataLineKind::kData, 0, 0},
      {" ", 0, DataLineKind::kData, 0, 0},
      {full, 0, DataLineKind::kData, 45, 60},
      {full.substr(0, 59), 0, DataLineKind::kDamaged, 45, 58},
      {full + "0", 0, DataLineKind::kDamaged, 45, 61},
      {full + full, 0, DataLineKind::kDamaged, 45, 121},
      {"!8", 0, DataLineKind::kDamaged, 1, 1},
      {"!80`", 0, DataLineKind::kDamaged, 1, 3},
      {"N" + std::string(62, '0'), 0, DataLineKind::kDamaged, 46, 62},
      {full, 100000, DataLineKind::kDamaged, 45, 99999},  // the start of a long line
      {"", 0, DataLineKind::kNotData, 0, 0},
      {"end", 0, DataLineKind::kNotData, 0, 0},
      {"--- Seddick's Hestrum Quorbel v1.00", 0, DataLineKind::kNotData, 0, 0},
      {"M" + std::string(59, '0') + "\x7f", 0, DataLineKind::kNotData, 0, 0},
      {"#86)\x01", 0, DataLineKind::kNotData, 0, 0},
  };
  for (const auto& c : kCases) {
    DataLineCheck check = CheckDataLine(c.line, c.length == 0 ? c.line.size() : c.length);
    EXPECT_EQ(check.kind, c.kind) << Printable(c.line);
    if (c.kind == DataLineKind::kNotData) continue;
    EXPECT_EQ(check.bytes, c.bytes) << Printable(c.line);
    EXPECT_EQ(check.characters, c.characters) << Printable(c.line);
  }
}

// In "!0D" the values are 16 and 36: 16 x 4 plus the top two bits of 36, which are 2, gives 66,
// "B". The low four bits of 36 are set in part and must be ignored.
TEST(UuDecoderTest, ShortLastLines) {
  EXPECT_EQ(Decoded("#86)C"), "abc");
  EXPECT_EQ(Decoded("!80"), "a");
  EXPECT_EQ(Decoded("\"86("), "ab");
  EXPECT_EQ(Decoded("#````"), std::string(3, '\0'));
  EXPECT_EQ(Decoded("$5&5S=`"), "Test");
  EXPECT_EQ(Decoded("!0D"), "B");
  EXPECT_EQ(Decoded("`"), "");
}

// Every length of line, as the plug-in's encoder writes it and padded to
// whole groups as other encoders write it, decodes to its bytes.
TEST(UuDecoderTest, DecodesWhatTheEncoderWrites) {
  std::mt19937 random(11);
  for (std::size_t n = 1; n <= encode::kBlockBytes; ++n) {
    encode::UuLineBuffer line;
    for (std::size_t i = 0; i < encode::kBlockBytes; ++i) {
      line.read_buffer[i] = static_cast<std::uint8_t>(random());
    }
    encode::EncodeReadBuffer(&line, n);
    char text[encode::kMaxDataLineBytes];
    std::string formatted(text, encode::FormatDataLine(line, text));
    // The check counts every character, so a line break left on would make the line damaged.
    formatted.resize(formatted.size() - 2);  // CR LF
    std::string bytes(reinterpret_cast<char*>(line.read_buffer), n);
    EXPECT_EQ(CheckDataLine(formatted, formatted.size()).kind, DataLineKind::kData) << n;
    EXPECT_EQ(Decoded(formatted), bytes) << n;
    // One byte takes 2 characters and gets 2 accents; three bytes take 4, and the outer % 4 turns
    // the 4 into none.
    std::string padded = formatted + std::string((4 - (formatted.size() - 1) % 4) % 4, '`');
    EXPECT_EQ(CheckDataLine(padded, padded.size()).kind, DataLineKind::kData) << n;
    EXPECT_EQ(Decoded(padded), bytes) << n;
  }
}

}  // namespace
}  // namespace quorbel::receive
