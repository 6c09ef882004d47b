#include "encode/uu_encoder.h"

#include <array>
#include <cstring>

#include "encode/uu_line_forms.h"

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
  // All 15 groups, whatever n is: a short last line takes the low bits of
  // its last character from what the read buffer still holds.
  EncodeLine(line->read_buffer, line->pending);
  // Only the first (4n + 2) / 3 values belong to the line: a short last line
  // is not filled up to a whole group.
  line->pending_count = static_cast<std::uint16_t>((4 * n + 2) / 3);
  line->pending_bytes = static_cast<std::uint16_t>(n);
}

std::size_t FormatDataLine(const UuLineBuffer& line, char* out) {
  out[0] = kLineCharacter[line.pending_bytes & 0x3F];
  std::memcpy(out + 1, line.pending, kLineCharacters);
  std::size_t length = 1 + line.pending_count;
  out[length++] = '\r';
  out[length++] = '\n';
  return length;
}

}  // namespace quorbel::encode
