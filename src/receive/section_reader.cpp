/*
 * Decodes a scanned section again from its file and makes sure that it is still what the scan saw.
 * The body is read in chunks, a splitter makes lines of them, and on_line takes the lines through
 * the expected order of begin, data, zero and end line while digesting them. Decoded bytes go to
 * the writer as the lines come, before the digest can be compared, so only kDone vouches for them.
 */
#include "receive/section_reader.h"

#include <memory>
#include <string_view>

#include "fido/message_lines.h"
#include "receive/line_digest.h"
#include "receive/uu_decoder.h"

namespace quorbel::receive {

SectionReadResult ReadSection(platform::File& file, const SectionPlace& place, std::uint64_t seed,
                              text::BufferedWriter& out, std::string* why) {
  if (!file.Seek(place.body_offset)) return SectionReadResult::kUnreadable;
  enum class Want { kBegin, kData, kZeroLine, kEnd, kDone };
  Want want = place.has_begin ? Want::kBegin : place.data_lines > 0 ? Want::kData : Want::kZeroLine;
  if (want == Want::kZeroLine && !place.has_end) want = Want::kDone;
  std::uint32_t lines = 0;
  bool changed = false;
  LineDigest digest(seed);
  std::uint8_t bytes[encode::kBlockBytes];
  auto on_line = [&](const fido::TextLine& line) {
    if (want == Want::kDone || changed) return;
    std::string_view text = line.text;
    // Control lines are passed over undigested, as SectionScanner does; adding one would make the
    // digest differ.
    if (!text.empty() && text[0] == '\x01') return;
    digest.Add(text);
    switch (want) {
      case Want::kBegin:
        changed = text.substr(0, 6) != "begin ";
        want = place.data_lines > 0 ? Want::kData : Want::kZeroLine;
        break;
      case Want::kData: {
        DataLineCheck check = CheckDataLine(text, line.length);
        if (check.kind != DataLineKind::kData) {
          changed = true;
          return;
        }
        out.Append(bytes, DecodeDataLine(text, bytes));
        if (++lines == place.data_lines) want = Want::kZeroLine;
        break;
      }
      case Want::kZeroLine:
        changed = line.length != 1 || (text[0] != '`' && text[0] != ' ');
        want = Want::kEnd;
        break;
      case Want::kEnd:
        changed = line.length < 3 || text.substr(0, 3) != "end";
        want = Want::kDone;
        break;
      case Want::kDone:
        break;
    }
    // Without an end line the scan counted a last zero line among data_lines, so nothing is left
    // to expect after the data.
    if (want == Want::kZeroLine && !place.has_end) want = Want::kDone;
  };
  fido::LineSplitter splitter;
  std::unique_ptr<char[]> buffer(new char[64 * 1024]);
  std::uint64_t offset = place.body_offset;
  // A body_end not past body_offset means an empty body; the bare subtraction would wrap round to
  // a huge length.
  std::uint64_t left = place.body_end > place.body_offset ? place.body_end - place.body_offset : 0;
  while (left > 0 && !changed) {
    std::size_t want_bytes = left < 64 * 1024 ? static_cast<std::size_t>(left) : 64 * 1024;
    std::int64_t got = file.Read(buffer.get(), want_bytes, why);
    if (got < 0) return SectionReadResult::kUnreadable;
    if (got == 0) break;
    splitter.Add(offset, std::string_view(buffer.get(), static_cast<std::size_t>(got)), on_line);
    offset += static_cast<std::uint64_t>(got);
    left -= static_cast<std::uint64_t>(got);
  }
  // The range stops before the last line's line end, so that line comes out only here.
  splitter.Finish(on_line);
  if (changed || want != Want::kDone || digest.value() != place.digest) {
    return SectionReadResult::kChanged;
  }
  return SectionReadResult::kDone;
}

}  // namespace quorbel::receive
