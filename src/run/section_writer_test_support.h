#ifndef QUORBEL_RUN_SECTION_WRITER_TEST_SUPPORT_H_
#define QUORBEL_RUN_SECTION_WRITER_TEST_SUPPORT_H_

// Shared by the section writer tests of every host: a message writer that
// records what it is handed, and a robot tree for one run of the writer.

#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fido/robot_tree.h"
#include "run/section_writer.h"
#include "tests/support/fakes.h"
#include "tests/support/fault_file_system.h"
#include "tests/support/text_lines.h"

namespace quorbel::run::section_test {

using quorbel::testing::FaultFileSystem;
using quorbel::testing::FixedClock;
using quorbel::testing::ReadFile;
using quorbel::testing::RecordingConsole;
using quorbel::testing::RecordingProcesses;
using quorbel::testing::TempDir;
using quorbel::testing::WriteFile;

// What a writer was handed for one section, and the section file as it was
// when the writer read it.
struct Sent {
  std::string own_address_text, own_address, recipient_address, subject, to_name, from_name,
      packet_password, section_file, hold_dir, origin_text;
  std::string section;
  std::optional<std::string> section_bytes;  // as handed in memory
};

class FakeWriter : public fido::MessageWriter {
 public:
  explicit FakeWriter(fido::QueuedKind kind = fido::QueuedKind::kStoredMessage) : kind_(kind) {}

  std::optional<fido::WrittenMessage> Write(const fido::MessageRequest& r) override {
    Sent sent{std::string(r.own_address_text),
              std::string(r.own_address),
              std::string(r.recipient_address),
              std::string(r.subject),
              std::string(r.to_name),
              std::string(r.from_name),
              std::string(r.packet_password),
              std::string(r.section_file),
              std::string(r.hold_dir),
              std::string(r.origin_text),
              std::string(),
              std::nullopt};
    if (read_sections) sent.section = ReadFile(std::string(r.section_file));
    if (r.section_bytes) sent.section_bytes = std::string(*r.section_bytes);
    calls.push_back(sent);
    if (on_write) on_write();
    if (failing.count(calls.size()) != 0) return std::nullopt;
    fido::WrittenMessage written;  // no file: its serial is the call's number
    written.hold_dir = r.hold_dir;
    written.serial = static_cast<std::uint32_t>(calls.size());
    return written;
  }
  std::optional<std::string> Name(fido::WrittenMessage& message) override {
    named.push_back(message.serial);
    if (unnamable.count(message.serial) != 0) return std::nullopt;
    return message.hold_dir + std::to_string(message.serial) + ".msg";
  }
  fido::QueuedKind QueueKind() const override { return kind_; }

  std::vector<Sent> calls;
  std::vector<std::uint32_t> named;   // the calls whose messages were named, in order
  std::set<std::size_t> failing;      // call numbers, from 1, that fail
  std::set<std::uint32_t> unnamable;  // call numbers whose messages fail in Name()
  std::function<void()> on_write;
  bool read_sections = true;

 private:
  fido::QueuedKind kind_;
};

// A robot tree of its own for each run of the section writer, with the run's
// arguments and state as the driver leaves them before the encoding; its
// files reach `below` through the fault double.
class SectionScene {
 public:
  explicit SectionScene(platform::FileSystem& below = platform::HostFileSystem())
      : fs(below), console_(/*terminal=*/true), host_{fs, clock_, console_, processes_} {
    std::filesystem::create_directories(plugin_dir() / fido::kArchivesFolder);
    std::filesystem::create_directories(dir_.path() / fido::kHoldFolder);
    WriteFile(queue_file(), "");
    args.plugin_name = "LIB";
    args.request_key = "faq";
    args.lines_per_section = 400;
    args.robot_name = "Night Owl";
    args.own_address = "2:100/9";
    args.requester_name = "John Smith";
    args.requester_address = "2:100/1";
    args.output_kind = "N";
    args.queue_tag = "A";
    state.robot_dir = dir_.dir();
    state.plugin_dir = fido::TreeFolder(fido::TreeFolder(dir_.dir(), fido::kPluginsFolder), "LIB");
    state.hold_dir = fido::TreeFolder(dir_.dir(), fido::kHoldFolder);
    state.queue_path = dir_.dir() + std::string(fido::kQueueFileName);
    state.packet_password = "secret";
    state.catalogue_entry.key = "FAQ";
    state.archives_dir = fido::TreeFolder(state.plugin_dir, fido::kArchivesFolder);
    state.source_in_archives = true;
    state.source_path = state.archives_dir + "faq.txt";
    state.catalogue_entry.file_name = "faq.txt";
    state.section_file_path = state.plugin_dir + std::string(fido::kSectionFileName);
    state.section_number_text = "1";
  }

  std::filesystem::path queue_file() const { return dir_.path() / fido::kQueueFileName; }
  std::filesystem::path plugin_dir() const { return dir_.path() / fido::kPluginsFolder / "LIB"; }
  std::filesystem::path section_file() const { return plugin_dir() / fido::kSectionFileName; }
  std::string hold_dir() const { return state.hold_dir; }

  void WriteSource(const std::string& bytes) {
    WriteFile(plugin_dir() / fido::kArchivesFolder / "faq.txt", bytes);
  }
  void WriteTemplate(const std::string& text) { WriteFile(plugin_dir() / "header.tpl", text); }

  ExitStatus Run(fido::MessageWriter* writer) {
    StatusLine status_line(console_);
    return EncodeSections(args, &state, host_, &status_line, writer);
  }

  std::vector<std::string> QueueLines() const { return testing::CrLfLines(ReadFile(queue_file())); }

  RunArguments args;
  RunState state;
  // The files below, with faults only where a test asks for them.
  FaultFileSystem fs;
  RecordingConsole console_;

 private:
  TempDir dir_;
  FixedClock clock_;
  RecordingProcesses processes_;
  platform::Host host_;
};

using testing::RandomBytes;

}  // namespace quorbel::run::section_test

#endif  // QUORBEL_RUN_SECTION_WRITER_TEST_SUPPORT_H_
