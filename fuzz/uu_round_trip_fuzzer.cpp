// Bytes of any kind through the encoder as a run drives it (the source read
// through the block reader, in reads of a size the input chooses), decoded
// by a decoder of its own: every data line has the form a decoder expects and the
// decoded bytes are the source.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "encode/uu_encoder.h"
#include "encode/uu_line_forms.h"
#include "tests/support/memory_file.h"

namespace {

// A data line's character back to its six-bit value; the grave accent is 0.
int Value(char c) {
  if (c < 33 || c > 96) std::abort();  // never a blank, never beyond '`'
  return (c - 32) & 63;
}

// Decodes one line (without CR LF) and checks its length against its count.
void DecodeLine(const std::string& line, std::string* out) {
  if (line.empty()) std::abort();
  std::size_t n = static_cast<std::size_t>(Value(line[0]));
  if (n == 0 || n > 45) std::abort();
  std::size_t characters = (4 * n + 2) / 3;  // a short line is not padded
  if (line.size() != 1 + characters) std::abort();
  std::string values;
  for (std::size_t i = 1; i < line.size(); ++i) values += static_cast<char>(Value(line[i]));
  values.resize((characters + 3) / 4 * 4, '\0');
  std::string bytes;
  for (std::size_t g = 0; g < values.size(); g += 4) {
    unsigned a = static_cast<unsigned char>(values[g]),
             b = static_cast<unsigned char>(values[g + 1]),
             c = static_cast<unsigned char>(values[g + 2]),
             d = static_cast<unsigned char>(values[g + 3]);
    bytes += static_cast<char>(a << 2 | b >> 4);
    bytes += static_cast<char>((b & 15) << 4 | c >> 2);
    bytes += static_cast<char>((c & 3) << 6 | d);
  }
  *out += bytes.substr(0, n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t max_read = data[0] % 64;  // 0: whole reads
  std::string source(reinterpret_cast<const char*>(data) + 1, size - 1);
  quorbel::testing::MemoryFile file(source, max_read);
  quorbel::encode::UuEncoder encoder(&file);
  std::string text;
  std::size_t lines = 0;
  auto write_line = [&](std::string_view line) {
    text += line;
    ++lines;
    return true;
  };
  // A memory file never fails.
  if (encoder.Encode(write_line) != quorbel::encode::EncodeEnd::kSourceEnd) std::abort();
  if (lines != (source.size() + 44) / 45) std::abort();

  std::string decoded;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) std::abort();  // every line ends with CR LF
    DecodeLine(text.substr(start, end - start), &decoded);
    start = end + 2;
  }
  if (decoded != source) std::abort();

  // Every form of the line encoder gives the plain form's characters, for
  // each 45 bytes of the input.
  using quorbel::encode::LineForm;
  for (std::size_t start = 0; start < source.size(); start += 45) {
    std::uint8_t block[45] = {};
    std::memcpy(block, source.data() + start, std::min<std::size_t>(45, source.size() - start));
    char plain[60], other[60];
    quorbel::encode::EncodeLineWith(LineForm::kPlain, block, plain);
    for (LineForm form : {LineForm::kScalar, LineForm::kSsse3}) {
      if (!quorbel::encode::LineFormAvailable(form)) continue;
      quorbel::encode::EncodeLineWith(form, block, other);
      if (std::memcmp(plain, other, 60) != 0) std::abort();
    }
  }
  return 0;
}
