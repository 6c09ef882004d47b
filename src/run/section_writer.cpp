#include "run/section_writer.h"

#include <algorithm>
#include <optional>
#include <string>

#include "fido/queue_line.h"
#include "fido/section_list.h"
#include "run/console_output.h"
#include "run/macro_values.h"
#include "text/word_helpers.h"

namespace quorbel::run {
namespace {

constexpr std::size_t kSectionBufferSize = 64 * 1024;

text::ShortText DecimalText(std::uint64_t number) {
  return text::ShortText(std::to_string(number));
}

}  // namespace

std::uint64_t SectionCount(std::uint64_t size, std::int32_t lines_per_section) {
  const std::uint64_t lines =
      size / encode::kBlockBytes + (size % encode::kBlockBytes != 0 ? 1 : 0);
  const std::uint64_t n = static_cast<std::uint64_t>(lines_per_section);
  return lines / n + (lines % n != 0 ? 1 : 0);
}

ExitStatus EncodeSections(const RunArguments& args, RunState* state, const platform::Host& host,
                          StatusLine* status_line, fido::MessageWriter* writer) {
  SectionWriter sections(args, state, host, status_line, writer);
  ExitStatus status = sections.StartSections();
  if (status.ok()) status = sections.EncodeSource();
  if (status.ok()) status = sections.FinishSections();
  // A run that stops or fails still queues what it wrote.
  sections.QueueWrittenMessages();
  return status;
}

SectionWriter::SectionWriter(const RunArguments& args, RunState* state, const platform::Host& host,
                             StatusLine* status_line, fido::MessageWriter* writer)
    : args_(args),
      state_(state),
      host_(host),
      status_line_(status_line),
      writer_(writer),
      macro_values_(RunMacroValues(args, *state, host.clock)) {}

ExitStatus SectionWriter::StartSections() {
  // Archives come from strangers: an extracted link would send what it
  // points at, a FIFO block the run and a device never end.
  std::string_view below_archives = state_->source_path;
  below_archives.remove_prefix(std::min(below_archives.size(), state_->archives_dir.size()));
  platform::EntryKind kind = platform::EntryKind::kMissing;
  source_ = host_.fs.OpenRegular(state_->archives_dir, below_archives, &kind);
  if (source_ == nullptr) {
    // The link itself is the archiver's leftover, and goes; what it points
    // at stays untouched.
    if (kind == platform::EntryKind::kLink && state_->source_in_archives) {
      host_.fs.Remove(state_->source_path);
    }
    return ExitStatus::Exit(kExitFailed);
  }
  std::uint64_t size = 0;
  if (!source_->Size(&size)) return ExitStatus::Exit(kExitFailed);
  section_count_ = static_cast<std::uint32_t>(SectionCount(size, args_.lines_per_section));
  section_count_text_ = DecimalText(section_count_);
  state_->section_count = section_count_;
  display_name_ = text::FileNamePart(state_->source_path);

  section_file_ = host_.fs.Create(state_->section_file_path);
  if (section_file_ == nullptr) {
    source_->Close();
    return ExitStatus::Exit(kExitFailed);
  }
  encoder_ = std::make_unique<encode::UuEncoder>(source_.get());
  out_ = std::make_unique<text::BufferedWriter>(section_file_.get(), kSectionBufferSize);

  section_number_ = 1;
  state_->section_number_text = DecimalText(section_number_);
  lines_in_section_ = 0;

  WriteTemplateLines(host_.fs, state_->plugin_dir, macro_values_, out_.get());
  AppendSectionLine();
  out_->Append("begin 644 ");
  out_->AppendLine(display_name_);
  return ExitStatus::Ok();
}

void SectionWriter::AppendSectionLine() {
  out_->Append("section ");
  out_->Append(state_->section_number_text);
  out_->Append(" of ");
  out_->Append(section_count_text_);
  out_->Append(" of file ");
  out_->AppendLine(display_name_);
  out_->AppendLine("");
}

ExitStatus SectionWriter::EncodeSource() {
  ExitStatus line_status = ExitStatus::Ok();
  auto write_line = [this, &line_status](std::string_view line) {
    line_status = WriteDataLine(line);
    return line_status.ok();
  };
  switch (encoder_->Encode(write_line)) {
    case encode::EncodeEnd::kSourceEnd:
      return ExitStatus::Ok();
    case encode::EncodeEnd::kReadFailed:
      return ExitStatus::Exit(kExitFailed);
    case encode::EncodeEnd::kLineRefused:
      break;
  }
  return line_status;
}

ExitStatus SectionWriter::WriteDataLine(std::string_view line) {
  // Each data line is a point where a pending stop takes effect.
  ExitStatus status = CheckStop(host_.console);
  if (!status.ok()) return status;
  status_line_->Draw();

  if (lines_in_section_ >= static_cast<std::uint32_t>(args_.lines_per_section)) {
    // A section with missing lines must never go out.
    if (!CompleteSectionFile()) return ExitStatus::Exit(kExitFailed);
    DispatchSection();
    ++section_number_;
    state_->section_number_text = DecimalText(section_number_);
    // The file stays open: the next section rewrites it from its start and
    // is cut to its own length when it is complete.
    if (!section_file_->Seek(0)) return ExitStatus::Exit(kExitFailed);
    out_->Restart();
    AppendSectionLine();
    lines_in_section_ = 0;
  }

  out_->Append(line);
  ++lines_in_section_;
  return ExitStatus::Ok();
}

ExitStatus SectionWriter::FinishSections() {
  out_->AppendLine("`");
  out_->AppendLine("end");
  bool written = CompleteSectionFile();
  written = section_file_->Close() && written;
  source_->Close();
  if (!written) return ExitStatus::Exit(kExitFailed);
  if (lines_in_section_ != 0) DispatchSection();
  return ExitStatus::Ok();
}

bool SectionWriter::CompleteSectionFile() {
  if (!out_->Flush()) return false;
  // Only a section shorter than what the file holds leaves bytes to cut.
  if (out_->position() < file_length_ && !section_file_->Truncate(out_->position())) return false;
  file_length_ = out_->position();
  return true;
}

void SectionWriter::DispatchSection() {
  // A request for some sections has the others built, each the same as in
  // the whole file, and dropped.
  if (!state_->requested_sections.empty() &&
      !fido::ListHolds(state_->requested_sections, section_number_)) {
    return;
  }
  text::ShortText subject =
      args_.request_key + " [" + state_->section_number_text + "/" + section_count_text_ + "]";
  if (writer_ == nullptr) return;
  fido::MessageRequest request;
  request.own_address_text = args_.own_address;
  request.own_address = args_.own_address;
  request.recipient_address = args_.requester_address;
  request.subject = subject;
  request.to_name = args_.requester_name;
  request.from_name = args_.robot_name;
  request.packet_password = state_->packet_password;
  request.section_file = state_->section_file_path;
  // A section that fits the buffer is read from there: one copy of its
  // bytes, not a write and a read back.
  request.section_bytes = out_->Whole();
  request.hold_dir = state_->hold_dir;
  request.origin_text = state_->origin_text;
  std::optional<std::string> written_path = writer_->Write(request);
  if (!written_path) {
    ++state_->unsent_sections;
    return;
  }
  written_.push_back(std::move(*written_path));
  if (written_.size() >= kNamesPerDirectorySync) QueueWrittenMessages();
}

void SectionWriter::QueueWrittenMessages() {
  if (written_.empty()) return;
  // A queue line must never name a message that a power cut can take away;
  // a message whose name may not survive one is not sent.
  const bool durable = host_.fs.SyncDirectory(state_->hold_dir);
  for (const std::string& path : written_) {
    if (durable) {
      AppendQueueEntry(writer_->QueueKind(), path);
    } else {
      host_.fs.Remove(path);
      ++state_->unsent_sections;
    }
  }
  written_.clear();
}

void SectionWriter::AppendQueueEntry(fido::QueuedKind kind, const std::string& written_path) {
  // The robot's file: never created here. A message without its line is
  // one the robot never routes, so it counts as a section not sent; it stays
  // in the hold directory (a message is never taken back once named). The
  // line carries the whole path, however long, since the robot opens the
  // file by it.
  const std::string line = fido::FormatQueueLine({args_.queue_tag.str(), kind, written_path});
  switch (text::AppendTextLine(host_.fs, state_->queue_path, line, /*create=*/false)) {
    case text::AppendResult::kAppended:
      state_->queue_written = true;
      return;
    case text::AppendResult::kWriteFailed:
      // The file was opened and may have been cut at its Ctrl-Z: what it
      // holds now is synced with the rest.
      state_->queue_written = true;
      break;
    case text::AppendResult::kCannotOpen:
      break;
  }
  ++state_->unsent_sections;
}

}  // namespace quorbel::run
