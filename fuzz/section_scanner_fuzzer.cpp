// Any text through the section scanner, in pieces whose size the first
// byte chooses, as one message or, after a line "#", as many: see
// fuzz/message_checks.h for what must hold.
#include <cstdint>
#include <string>

#include "fuzz/message_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t piece = 1 + data[0] % 67;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  quorbel::fuzzing::CheckedSections sections(text, 3);
  quorbel::receive::SectionScanner scanner(sections, 3);
  quorbel::fuzzing::CheckedMessages messages(text, scanner);
  quorbel::fido::MessageFacts facts;
  facts.subject = "faq [1/2]";
  quorbel::fido::LineSplitter splitter;
  bool open = false;
  auto on_line = [&](const quorbel::fido::TextLine& line) {
    if (line.text == "#") {
      if (open) messages.EndMessage();
      open = false;
      return;
    }
    if (!open) messages.BeginMessage(facts);
    open = true;
    messages.Line(line);
  };
  for (std::size_t at = 0; at < text.size(); at += piece) {
    splitter.Add(at, std::string_view(text).substr(at, piece), on_line);
  }
  splitter.Finish(on_line);
  if (open) messages.EndMessage();
  return 0;
}
