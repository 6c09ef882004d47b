// Argument 3 of any text: a number is read back exactly; anything else is
// 400, and the run never sees a value below 1.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "run/run_plugin.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::int32_t value = quorbel::run::ParseLinesPerSection(text);
  bool decimal = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos &&
                 text.size() < 10;
  if (decimal && value != std::stoi(text)) std::abort();
  quorbel::run::RunArguments args;
  quorbel::run::TakeArguments({"L", "k", text, "", "", "", "", "", ""}, &args);
  if (args.lines_per_section < 1) std::abort();
  return 0;
}
