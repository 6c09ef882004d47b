#ifndef QUORBEL_RECEIVE_SECTION_READER_H_
#define QUORBEL_RECEIVE_SECTION_READER_H_

#include <cstdint>
#include <string>

#include "platform/file_system.h"
#include "text/text_file.h"

namespace quorbel::receive {

// Where a section's body lies and what the scan found there.
struct SectionPlace {
  std::uint64_t body_offset = 0;
  std::uint64_t body_end = 0;
  bool has_begin = false;
  std::uint32_t data_lines = 0;
  bool has_end = false;
  std::uint64_t digest = 0;
};

enum class SectionReadResult {
  kDone,
  kUnreadable,  // the file cannot be read there
  kChanged,     // it no longer holds what the scan found
};

// Reads a section's body again from the file that holds it (the bytes from
// body_offset to body_end, no more: the text of a message may end without
// a line end, right before the next one) and appends the bytes of its data
// lines to `out`. The lines are checked once more
// against the scan (the same structure, the same digest with `seed`), so
// that a file changed in between never puts wrong bytes into the output.
// On kUnreadable *why, when given and the system said, tells why.
SectionReadResult ReadSection(platform::File& file, const SectionPlace& place, std::uint64_t seed,
                              text::BufferedWriter& out, std::string* why = nullptr);

}  // namespace quorbel::receive

#endif  // QUORBEL_RECEIVE_SECTION_READER_H_
