// Any bytes read as a request message to the robot: the first line its
// subject, the others its text. Whatever they hold, at most 20 requests
// come out, each once, made of whole words without a control character,
// and at most 20 lines of each other sort are named.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ascii.h"
#include "robot/requests.h"
#include "text/text_file.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool IsWord(std::string_view word) {
  if (word.empty()) return false;
  for (char c : word) {
    if (c == ' ' || c == '\t' || quorbel::platform::IsAsciiControl(c)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using quorbel::robot::RequestKind;
  using quorbel::robot::RequestList;
  quorbel::text::LineReader reader(std::string_view(reinterpret_cast<const char*>(data), size));
  std::string subject;
  std::vector<std::string> lines;
  std::string_view line;
  bool first = true;
  while (reader.ReadLine(&line)) {
    if (first) {
      subject = std::string(line);
      first = false;
    } else {
      lines.emplace_back(line);
    }
  }
  // Libraries whose names begin with a digit, so that both kinds of
  // subject come up; a key alone that begins with a digit is held by one
  // library, one that begins with '9' by two.
  auto digit = [](std::string_view text) {
    return !text.empty() && text[0] >= '0' && text[0] <= '9';
  };
  quorbel::robot::ServedLibraries served{digit, [&digit](std::string_view key) {
                                           std::vector<std::string> holding;
                                           if (digit(key)) holding.push_back("1LIB");
                                           if (!key.empty() && key[0] == '9')
                                             holding.push_back("9LIB");
                                           return holding;
                                         }};
  RequestList list = quorbel::robot::ParseRequests(subject, lines, served);
  Check(list.requests.size() <= RequestList::kMaxRequests);
  Check(list.not_understood.size() <= RequestList::kMaxNamed);
  Check(list.beyond_limit.size() <= RequestList::kMaxNamed);
  Check(list.beyond_limit.empty() || list.requests.size() == RequestList::kMaxRequests);
  for (std::size_t i = 0; i < list.requests.size(); ++i) {
    const quorbel::robot::Request& r = list.requests[i];
    Check(!r.line.empty() && r.line.front() != ' ' && r.line.back() != ' ');
    switch (r.kind) {
      case RequestKind::kLibrary:
        Check(IsWord(r.library) && IsWord(r.key));
        break;
      case RequestKind::kList:
        Check(r.library.empty() || IsWord(r.library));
        Check(r.key.empty());
        break;
      case RequestKind::kHelp:
        Check(r.library.empty() && r.key.empty());
        break;
      case RequestKind::kChoice:
        Check(r.library.empty() && IsWord(r.key) && r.libraries.size() == 2);
        break;
    }
    for (std::size_t j = 0; j < i; ++j) {
      const quorbel::robot::Request& e = list.requests[j];
      Check(!(e.kind == r.kind && e.key == r.key &&
              quorbel::platform::EqualIgnoringAsciiCase(e.library, r.library)));
    }
  }
  return 0;
}
