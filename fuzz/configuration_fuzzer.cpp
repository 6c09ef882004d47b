// A quorbel.cfg of any bytes: every line is applied without harm, and the
// values stay within their bounds.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "run/configuration.h"
#include "tests/support/memory_file.h"
#include "text/text_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quorbel::testing::MemoryFile file(std::string(reinterpret_cast<const char*>(data), size));
  quorbel::text::LineReader reader(&file);
  quorbel::run::RunState state;
  std::string_view line;
  while (reader.ReadLine(&line)) {
    bool was_on = state.log_enabled;
    quorbel::run::ApplyConfigurationLine(line, &state);
    if (was_on && !state.log_enabled) std::abort();  // nothing switches it off
  }
  if (state.packet_password.view().find(' ') != std::string_view::npos) std::abort();
  std::string_view origin = state.origin_text.view();
  if (!origin.empty() && (origin.front() == ' ' || origin.back() == ' ')) std::abort();
  return 0;
}
