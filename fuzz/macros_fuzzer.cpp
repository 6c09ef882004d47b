// A template line and the run's values of any bytes, split at LF: the
// expansion never grows past 255 characters, leaves a line without a macro
// prefix as it was (but for the look-alike bytes), and replaces each token
// whose value holds no '@' by that value.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "run/header_template.h"

namespace {

class StillClock : public quorbel::platform::Clock {
 public:
  quorbel::platform::ClockStamp Now() override { return {2024, 3, 7, 9, 5, 0, 0}; }
  // Its elapsed time moves only with its sleeps; the macros never wait.
  std::int64_t MonotonicMicros() override { return micros_; }
  void SleepMicros(std::int64_t micros) override { micros_ += micros > 0 ? micros : 0; }

 private:
  std::int64_t micros_ = 0;
};

std::string LookAlikesReplaced(std::string line) {
  for (char& c : line) {
    if (c == '\x8D') c = 'H';
    if (c == '\xE0') c = 'p';
  }
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  for (std::size_t start = 0;;) {
    std::size_t end = input.find('\n', start);
    parts.push_back(input.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos || parts.size() == 5) break;
    start = end + 1;
  }
  parts.resize(5);
  const std::string& line = parts[0];
  StillClock clock;
  quorbel::run::MacroValues values{parts[1], parts[2], parts[3], parts[4], clock};
  quorbel::text::ShortText expanded = quorbel::run::ExpandMacros(line, values);
  if (expanded.size() > 255) std::abort();

  std::string plain = LookAlikesReplaced(line.substr(0, 255));
  if (plain.find("@@@") == std::string::npos && expanded != plain) std::abort();

  // Each token alone, with values that cannot form a token themselves.
  bool values_plain = true;
  for (std::size_t i = 1; i < 5; ++i) {
    values_plain = values_plain && parts[i].find('@') == std::string::npos;
  }
  if (values_plain) {
    if (line == "@@@ROBNAME" && expanded != parts[4].substr(0, 255)) std::abort();
    std::string key = parts[2].substr(0, 255);
    std::size_t first = key.find_first_not_of(' ');
    std::string word = first == std::string::npos ? "" : key.substr(first);
    word = word.substr(0, word.find(' '));
    if (line == "@@@SUBJ" && expanded != word) std::abort();
    if (line == "@@@@@@DATE" && expanded != "07/03/2024") std::abort();
    if (line == "@@@@TIME" && expanded != "09:05:00") std::abort();
  }
  // Expanding a result that holds no '@' changes nothing but look-alikes.
  if (expanded.view().find('@') == std::string_view::npos) {
    quorbel::text::ShortText again = quorbel::run::ExpandMacros(expanded, values);
    if (again != LookAlikesReplaced(std::string(expanded.view()))) std::abort();
  }
  return 0;
}
