#include "fido/message_writer.h"

namespace quorbel::fido {

// Placeholder until the writers land: no kind selects a writer yet.
std::unique_ptr<MessageWriter> MakeMessageWriter(std::string_view, platform::FileSystem&,
                                                 platform::Clock&) {
  return nullptr;
}

}  // namespace quorbel::fido
