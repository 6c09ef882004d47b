#ifndef QUORBEL_ENCODE_UU_ENCODER_H_
#define QUORBEL_ENCODE_UU_ENCODER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "encode/uu_line.h"
#include "platform/file_system.h"

namespace quorbel::encode {

// Length character, 60 data characters, CR LF.
inline constexpr std::size_t kMaxDataLineBytes = 1 + kLineCharacters + 2;

// The block just read and the UU line that is being built from it.
struct UuLineBuffer {
  // The last block read. Zero at the start and never cleared: a short block
  // overwrites only its own first bytes, so the last group of a short last
  // line draws its low bits from the block before.
  std::uint8_t read_buffer[kBlockBytes] = {};
  // The line's characters as they are written: 32 + a six-bit value each,
  // with the grave accent (96) for the value 0; the first pending_count
  // are in use.
  char pending[kLineCharacters] = {};
  std::uint16_t pending_count = 0;
  std::uint16_t pending_bytes = 0;  // source bytes the pending characters stand for
};

// Reads a source file through one fixed buffer and cuts it into blocks of
// 45 bytes, reading again after a short read, so that only the last block of
// the file is ever shorter.
class SourceReader {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  explicit SourceReader(platform::File* file);

  // Copies the next block over the first bytes of `block` (45 bytes long):
  // returns the count copied, 45 unless the file ends first, 0 at the end of
  // the file, -1 once a read has failed (then always -1).
  std::int64_t ReadBlock(std::uint8_t* block);

 private:
  platform::File* file_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t begin_ = 0, end_ = 0;
  bool eof_ = false, failed_ = false;
};

// Makes the first `n` bytes (1 to 45) of the read buffer the pending line,
// in place of what it held: all 15 groups are split into values, the first
// (4n + 2) / 3 of them are kept.
void EncodeReadBuffer(UuLineBuffer* line, std::size_t n);

// Writes the pending line as it goes into the section file into `out`
// (kMaxDataLineBytes long) and returns its length: the length character
// (32 + pending bytes, a grave accent for 0), the pending characters, CR
// LF. The pending line is not changed.
std::size_t FormatDataLine(const UuLineBuffer& line, char* out);

// What ended an encoding.
enum class EncodeEnd {
  kSourceEnd,    // every line of the source was handed on
  kReadFailed,   // a read failed: the section being built must not be sent
  kLineRefused,  // `write_line` returned false; the caller knows why
};

// The UU data lines of a source file, as a run sends them: the source read
// block by block, each block one line.
class UuEncoder {
 public:
  // `source` null: the first read fails.
  explicit UuEncoder(platform::File* source) : reader_(source) {}

  // Encodes the rest of the source, handing each line as it goes into the
  // section file (see FormatDataLine) to `write_line`, a callable taking a
  // std::string_view that returns false to end the encoding. A line is
  // handed on only after the next block has been read: a read that fails
  // ends the encoding before the line in front of it is written, and the
  // file's last line follows the read that found its end.
  template <typename WriteLine>
  EncodeEnd Encode(WriteLine&& write_line) {
    char text[kMaxDataLineBytes];
    for (;;) {
      std::int64_t n = reader_.ReadBlock(line_.read_buffer);
      if (n < 0) return EncodeEnd::kReadFailed;
      if (line_.pending_count != 0) {
        std::string_view pending(text, FormatDataLine(line_, text));
        line_.pending_count = 0;
        if (!write_line(pending)) return EncodeEnd::kLineRefused;
      }
      if (n == 0) return EncodeEnd::kSourceEnd;
      EncodeReadBuffer(&line_, static_cast<std::size_t>(n));
    }
  }

 private:
  SourceReader reader_;
  UuLineBuffer line_;
};

}  // namespace quorbel::encode

#endif  // QUORBEL_ENCODE_UU_ENCODER_H_
