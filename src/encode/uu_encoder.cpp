#include "encode/uu_encoder.h"

#include <array>
#include <cstring>

namespace quorbel::encode {
namespace {

constexpr char kGraveAccent = '`';

// A six-bit value as it stands in a data line: 32 + value, with the grave
// accent in place of the blank, so that no data line holds a blank.
constexpr std::array<char, 64> MakeLineCharacters() {
  std::array<char, 64> table{};
  for (int value = 0; value < 64; ++value) {
    table[static_cast<std::size_t>(value)] =
        value == 0 ? kGraveAccent : static_cast<char>(32 + value);
  }
  return table;
}
constexpr std::array<char, 64> kLineCharacter = MakeLineCharacters();

// A whole number of blocks, so that a file read in full-buffer reads is cut
// into blocks without one straddling two reads.
constexpr std::size_t kReadSize = SourceReader::kBufferSize / kBlockBytes * kBlockBytes;

}  // namespace

SourceReader::SourceReader(platform::File* file)
    : file_(file), buffer_(new std::uint8_t[kBufferSize]) {}

std::int64_t SourceReader::ReadBlock(std::uint8_t* block) {
  while (end_ - begin_ < kBlockBytes && !eof_ && !failed_) {
    if (begin_ != 0) {
      std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    std::size_t room = end_ < kReadSize ? kReadSize - end_ : kBufferSize - end_;
    std::int64_t got = file_ == nullptr ? -1 : file_->Read(buffer_.get() + end_, room);
    if (got < 0) {
      failed_ = true;
    } else if (got == 0) {
      eof_ = true;
    } else {
      end_ += static_cast<std::size_t>(got);
    }
  }
  if (failed_) return -1;
  std::size_t n = end_ - begin_ < kBlockBytes ? end_ - begin_ : kBlockBytes;
  std::memcpy(block, buffer_.get() + begin_, n);
  begin_ += n;
  return static_cast<std::int64_t>(n);
}

void EncodeReadBuffer(UuLineBuffer* line, std::size_t n) {
  const std::uint8_t* in = line->read_buffer;
  char* out = line->pending;
  for (std::size_t g = 0; g < kBlockBytes / 3; ++g, in += 3, out += 4) {
    const unsigned a = in[0], b = in[1], c = in[2];
    out[0] = static_cast<char>(32 + (a >> 2));
    out[1] = static_cast<char>(32 + (((a & 0x03) << 4) | (b >> 4)));
    out[2] = static_cast<char>(32 + (((b & 0x0F) << 2) | (c >> 6)));
    out[3] = static_cast<char>(32 + (c & 0x3F));
  }
  // Only the first (4n + 2) / 3 values belong to the line: a short last line
  // is not filled up to a whole group.
  line->pending_count = static_cast<std::uint16_t>((4 * n + 2) / 3);
  line->pending_bytes = static_cast<std::uint16_t>(line->pending_bytes + n);
}

std::size_t FormatDataLine(const UuLineBuffer& line, char* out) {
  out[0] = kLineCharacter[line.pending_bytes & 0x3F];
  // All 60 places are mapped, in use or not, through local copies of a
  // round 64 bytes, and the line end then goes behind the ones in use: a
  // loop of fixed length over memory nothing else can touch, which the
  // compiler does 16 characters at a time (a table lookup per character
  // it cannot).
  unsigned char in[64] = {};
  std::memcpy(in, line.pending, kLineCharacters);
  char mapped[64];
  for (std::size_t i = 0; i < sizeof in; ++i) {
    const unsigned char value = static_cast<unsigned char>((in[i] - 32) & 0x3F);
    mapped[i] = static_cast<char>(value == 0 ? kGraveAccent : 32 + value);
  }
  std::memcpy(out + 1, mapped, kLineCharacters);
  std::size_t length = 1 + line.pending_count;
  out[length++] = '\r';
  out[length++] = '\n';
  return length;
}

}  // namespace quorbel::encode
