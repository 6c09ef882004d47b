#ifndef QUORBEL_RUN_SECTION_WRITER_H_
#define QUORBEL_RUN_SECTION_WRITER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "encode/uu_encoder.h"
#include "fido/message_writer.h"
#include "platform/host.h"
#include "run/exit_status.h"
#include "run/header_template.h"
#include "run/run_state.h"
#include "run/status_line.h"
#include "text/short_text.h"
#include "text/text_file.h"

namespace quorbel::run {

// Encodes the extracted source file into sections and sends every section
// through `writer` (the one the output kind selected;
// null: the sections are built and dropped), queueing each message written
// and counting in state->unsent_sections each one the writer refused and
// each one whose queue line could not be appended (it stays in HOLD).
// Ok when the run goes on to its clean-up; otherwise the exit code that ends
// the run: 0 when the source cannot be opened or read or the section file
// cannot be created, written or closed (the section being built is not
// sent), 255 when a stop was asked for.
ExitStatus EncodeSections(const RunArguments& args, RunState* state, const platform::Host& host,
                          StatusLine* status_line, fido::MessageWriter* writer);

// The number of sections of a source of `size` bytes at `lines_per_section`
// (at least 1) data lines each: size / (45 * N) rounded up.
std::uint64_t SectionCount(std::uint64_t size, std::int32_t lines_per_section);

// The state of the section being built and the operations on it, in the
// order the run calls them: StartSections, EncodeSource, FinishSections.
class SectionWriter {
 public:
  SectionWriter(const RunArguments& args, RunState* state, const platform::Host& host,
                StatusLine* status_line, fido::MessageWriter* writer);

  // Opens the source, computes the section count, creates the section file
  // and writes the first section's header: template lines, section line,
  // empty line, "begin 644 " line. Exit 0 when the source cannot be opened
  // (or its size read) or the section file cannot be created.
  ExitStatus StartSections();

  // Encodes the source to its end, each data line through WriteDataLine.
  ExitStatus EncodeSource();

  // Writes the end lines, closes both files and dispatches the last section
  // (none for an empty source).
  ExitStatus FinishSections();

  // Queues the messages written since the last call, once their names are
  // on the disk: one sync of the hold directory serves them all. When that
  // sync fails they are removed instead. Called after every
  // kNamesPerDirectorySync messages, and by EncodeSections however the
  // encoding ended.
  void QueueWrittenMessages();

  // Messages whose names one sync of the hold directory makes durable: the
  // 20 serials of one clock reading, so that at 400 lines a section the
  // sync comes about once per wait for the clock.
  static constexpr std::size_t kNamesPerDirectorySync = 20;

 private:
  // Writes `line` (CR LF included) into the section file; when the open
  // section already holds N data lines it is completed and dispatched
  // first, and the next section is begun.
  ExitStatus WriteDataLine(std::string_view line);
  // Writes out what is buffered and cuts the file to this section's length,
  // so that a writer reading it by its path sees exactly this section.
  bool CompleteSectionFile();
  void DispatchSection();
  void AppendQueueEntry(fido::QueuedKind kind, const std::string& written_path);
  void AppendSectionLine();

  const RunArguments& args_;
  RunState* state_;
  const platform::Host& host_;
  StatusLine* status_line_;
  fido::MessageWriter* writer_;
  MacroValues macro_values_;
  text::ShortText display_name_;

  std::unique_ptr<platform::File> source_;
  std::unique_ptr<encode::UuEncoder> encoder_;
  std::unique_ptr<platform::File> section_file_;
  std::unique_ptr<text::BufferedWriter> out_;

  std::uint32_t section_count_ = 0;
  text::ShortText section_count_text_;
  std::uint32_t section_number_ = 1;
  std::uint32_t lines_in_section_ = 0;
  std::uint64_t file_length_ = 0;     // of the section file, as last completed
  std::vector<std::string> written_;  // named, not yet queued
};

}  // namespace quorbel::run

#endif  // QUORBEL_RUN_SECTION_WRITER_H_
