/*
 * Finds a line's end by a search for either CR or LF.
 */
#include "fido/message_lines.h"

#include "text/byte_search.h"

namespace quorbel::fido {

std::size_t LengthBeforeLineEnd(const char* p, std::size_t limit) {
  return text::LengthBefore<'\r', '\n'>(p, limit);
}

}  // namespace quorbel::fido
