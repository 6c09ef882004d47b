#include "encode/section_writer.h"

namespace quorbel::encode {

// Placeholder until the section writer lands: the source cannot be sent.
run::Status EncodeSections(const run::RunArguments&, run::RunState*, const run::Host&,
                           run::StatusLine*, fido::MessageWriter*) {
  return run::Status::Exit(run::kExitFailed);
}

}  // namespace quorbel::encode
