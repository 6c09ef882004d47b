// An address text of any bytes: it is refused exactly when it holds a
// character other than digits, ':', '/' and '.', a refusal leaves the
// address untouched, and an accepted address written back as
// zone:net/node.point parses to the same numbers. A text in that plain form
// with numbers below 65536 gives those numbers.
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>

#include "fido/address.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string seen = text.substr(0, 255);
  bool allowed = seen.find_first_not_of("0123456789:/.") == std::string::npos;

  const quorbel::fido::FidoAddress sentinel{11, 22, 33, 44};
  quorbel::fido::FidoAddress address = sentinel;
  bool parsed = quorbel::fido::ParseFidoAddress(text, &address);
  if (parsed != allowed) std::abort();
  if (!parsed) {
    if (!(address == sentinel)) std::abort();
    return 0;
  }

  std::string written = std::to_string(address.zone) + ":" + std::to_string(address.net) + "/" +
                        std::to_string(address.node) + "." + std::to_string(address.point);
  quorbel::fido::FidoAddress again;
  if (!quorbel::fido::ParseFidoAddress(written, &again) || !(again == address)) std::abort();

  static const std::regex kPlain("([0-9]{1,5}):([0-9]{1,5})/([0-9]{1,5})(\\.([0-9]{1,5}))?");
  std::smatch match;
  if (std::regex_match(seen, match, kPlain)) {
    unsigned long zone = std::stoul(match[1]), net = std::stoul(match[2]),
                  node = std::stoul(match[3]), point = match[5].matched ? std::stoul(match[5]) : 0;
    if (zone < 65536 && net < 65536 && node < 65536 && point < 65536 &&
        !(address == quorbel::fido::FidoAddress{
                         static_cast<std::uint16_t>(zone), static_cast<std::uint16_t>(net),
                         static_cast<std::uint16_t>(node), static_cast<std::uint16_t>(point)})) {
      std::abort();
    }
  }
  return 0;
}
