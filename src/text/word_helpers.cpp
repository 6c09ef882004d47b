/*
 * Cuts words, remainders and file names out of a text and converts characters, giving each result
 * as a ShortText of its own. FirstWord() and RestOfLine() share a 1-based position, so a line is
 * read by passing the remainder back in.
 */
#include "text/word_helpers.h"

#include <algorithm>

#include "platform/ascii.h"
#include "platform/path.h"

namespace quorbel::text {

ShortText FirstWord(std::string_view text, std::size_t* word_end) {
  if (text.size() > ShortText::kMaxLength) text = text.substr(0, ShortText::kMaxLength);
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::size_t start = i;
  while (i < text.size() && text[i] != ' ') ++i;
  *word_end = i + 1;
  return ShortText(text.substr(start, i - start));
}

ShortText RestOfLine(std::string_view text, std::size_t word_end) {
  // The same cut as in FirstWord(): without it, a word of 300 characters would leave its last 45
  // as the rest.
  if (text.size() > ShortText::kMaxLength) text = text.substr(0, ShortText::kMaxLength);
  if (word_end == 0 || word_end > text.size()) return ShortText();
  return ShortText(text.substr(word_end - 1));
}

ShortText FileNamePart(std::string_view path) {
  auto last = std::find_if(path.rbegin(), path.rend(), platform::IsPathSeparator);
  // The distance counts the characters through the last separator: 4 for "dir/a", 0 without one.
  return ShortText(path.substr(static_cast<std::size_t>(path.rend() - last)));
}

ShortText UpperCase(std::string_view text) {
  ShortText result(text);
  for (std::size_t i = 0; i < result.size(); ++i) result.Set(i, platform::AsciiUpper(result[i]));
  return result;
}

ShortText UnderscoresToBlanks(std::string_view text) {
  ShortText result(text);
  for (std::size_t i = 0; i < result.size(); ++i) {
    if (result[i] == '_') result.Set(i, ' ');
  }
  return result;
}

ShortText TrimBlanks(std::string_view text) {
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return ShortText();
  std::size_t last = text.find_last_not_of(' ');
  return ShortText(text.substr(first, last - first + 1));
}

}  // namespace quorbel::text
