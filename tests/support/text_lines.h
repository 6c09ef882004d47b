#ifndef QUORBEL_TESTS_SUPPORT_TEXT_LINES_H_
#define QUORBEL_TESTS_SUPPORT_TEXT_LINES_H_

// Header-only, so that the Windows whole-run tests can use it without the
// rest of the test support.

#include <cstddef>
#include <string>
#include <vector>

namespace quorbel::testing {

// The lines of a text whose every line should end with CR LF; a last line
// without one is marked "<no CR LF>".
inline std::vector<std::string> CrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start) + "<no CR LF>");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

}  // namespace quorbel::testing

#endif  // QUORBEL_TESTS_SUPPORT_TEXT_LINES_H_
