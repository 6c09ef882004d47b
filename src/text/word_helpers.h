#ifndef QUORBEL_TEXT_WORD_HELPERS_H_
#define QUORBEL_TEXT_WORD_HELPERS_H_

#include <cstddef>
#include <string_view>

#include "text/short_text.h"

namespace quorbel::text {

// The first blank-separated word of `text` (only the space separates).
// *word_end receives the 1-based position where the word ended: the blank
// after it, or length + 1 (so 256 after a word that ends at position 255).
// An empty or all-blank text gives the empty word.
ShortText FirstWord(std::string_view text, std::size_t* word_end);

// The text from 1-based position `word_end` to its end, the blank there
// included; empty when `word_end` lies beyond the end.
ShortText RestOfLine(std::string_view text, std::size_t word_end);

// The part of a path after its last separator ('\' or '/'); the whole path
// when it has none.
ShortText FileNamePart(std::string_view path);

// a-z turned into A-Z; every other byte unchanged.
ShortText UpperCase(std::string_view text);

// Every '_' turned into one blank.
ShortText UnderscoresToBlanks(std::string_view text);

// Without its leading and trailing blanks (tabs stay).
ShortText TrimBlanks(std::string_view text);

}  // namespace quorbel::text

#endif  // QUORBEL_TEXT_WORD_HELPERS_H_
