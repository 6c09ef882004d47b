#ifndef QUORBEL_ENCODE_SECTION_WRITER_H_
#define QUORBEL_ENCODE_SECTION_WRITER_H_

#include "fido/message_writer.h"
#include "run/host.h"
#include "run/run_state.h"
#include "run/status.h"
#include "run/status_line.h"

namespace quorbel::encode {

// Steps 14 and 15 of the run: encodes the source file into sections and
// sends every section through `writer` (the one the output kind selected;
// null: the sections are built and dropped), queueing each message written.
// Ok when the run goes on to its clean-up; otherwise the exit code that ends
// the run.
run::Status EncodeSections(const run::RunArguments& args, run::RunState* state,
                           const run::Host& host, run::StatusLine* status_line,
                           fido::MessageWriter* writer);

}  // namespace quorbel::encode

#endif  // QUORBEL_ENCODE_SECTION_WRITER_H_
