#ifndef QUORBEL_ENCODE_UU_ENCODER_H_
#define QUORBEL_ENCODE_UU_ENCODER_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/file_system.h"

namespace quorbel::encode {

inline constexpr std::size_t kBlockBytes = 45;      // source bytes of a full line
inline constexpr std::size_t kLineCharacters = 60;  // data characters of a full line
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

// Turns the first `n` bytes (1 to 45) of the read buffer into pending
// characters: all 15 groups are split into values, the first (4n + 2) / 3
// of them are added. The pending line must be empty (the caller has written
// a full line first).
void EncodeReadBuffer(UuLineBuffer* line, std::size_t n);

// What one call of EncodeBlock did.
enum class BlockResult {
  kEncoded,      // a block was read and its characters added to the pending line
  kSourceEnd,    // the source had no byte left; nothing was done
  kReadFailed,   // a read failed: the section being built must not be sent
  kLineRefused,  // `write_line` returned false; the caller knows why
};

// Reads the next block of `source` into the read buffer and adds its
// characters to the pending line; a full pending line is handed to
// `write_line` first, after the block has been read, so that the file's
// last line is still pending when the source ends. `write_line` returns
// false to end the encoding and empties the pending line otherwise.
template <typename WriteLine>
BlockResult EncodeBlock(SourceReader& source, UuLineBuffer* line, WriteLine&& write_line) {
  std::int64_t n = source.ReadBlock(line->read_buffer);
  if (n < 0) return BlockResult::kReadFailed;
  if (n == 0) return BlockResult::kSourceEnd;
  if (line->pending_count == kLineCharacters && !write_line()) return BlockResult::kLineRefused;
  EncodeReadBuffer(line, static_cast<std::size_t>(n));
  return BlockResult::kEncoded;
}

// Writes the pending line as it goes into the section file into `out`
// (kMaxDataLineBytes long) and returns its length: the length character
// (32 + pending bytes, a grave accent for 0), the pending characters, CR
// LF. The pending line is not changed.
std::size_t FormatDataLine(const UuLineBuffer& line, char* out);

}  // namespace quorbel::encode

#endif  // QUORBEL_ENCODE_UU_ENCODER_H_
