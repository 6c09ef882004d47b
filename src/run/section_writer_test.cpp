#include "run/section_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "run/section_writer_test_support.h"
#include "tests/support/fakes.h"
#include "tests/support/fault_file_system.h"
#include "tests/support/forwarding_file_system.h"

namespace quorbel::run {
namespace {

using quorbel::testing::FaultFileSystem;
using quorbel::testing::FixedClock;
using quorbel::testing::ReadFile;
using quorbel::testing::RecordingConsole;
using quorbel::testing::RecordingProcesses;
using quorbel::testing::TempDir;
using quorbel::testing::WriteFile;
using section_test::FakeWriter;
using section_test::RandomBytes;
using section_test::SectionScene;
using section_test::Sent;

// The data lines of `bytes`, built independently of the encoder: each line
// from its own 45 bytes, a short last line filled from the bytes of the
// block before at the same positions.
std::vector<std::string> ReferenceLines(const std::string& bytes) {
  static const char kChars[] = "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_";
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < bytes.size(); start += 45) {
    std::size_t n = std::min<std::size_t>(45, bytes.size() - start);
    unsigned char block[45] = {};
    for (std::size_t j = 0; j < 45; ++j) {
      if (j < n) {
        block[j] = static_cast<unsigned char>(bytes[start + j]);
      } else if (start >= 45) {
        block[j] = static_cast<unsigned char>(bytes[start - 45 + j]);
      }
    }
    std::string line(1, kChars[n]);
    std::string values;
    for (std::size_t g = 0; g < 15; ++g) {
      unsigned a = block[3 * g], b = block[3 * g + 1], c = block[3 * g + 2];
      values += kChars[a >> 2];
      values += kChars[(a & 3) << 4 | b >> 4];
      values += kChars[(b & 15) << 2 | c >> 6];
      values += kChars[c & 63];
    }
    lines.push_back(line + values.substr(0, (4 * n + 2) / 3) + "\r\n");
  }
  return lines;
}

// The section files a run must send, in order.
std::vector<std::string> ExpectedSections(const std::string& bytes, std::size_t n,
                                          const std::string& template_lines) {
  std::vector<std::string> lines = ReferenceLines(bytes);
  std::size_t count = (lines.size() + n - 1) / n;
  std::vector<std::string> sections;
  for (std::size_t k = 1; k <= count; ++k) {
    std::string text = k == 1 ? template_lines : "";
    text += "section " + std::to_string(k) + " of " + std::to_string(count) +
            " of file faq.txt\r\n\r\n";
    if (k == 1) text += "begin 644 faq.txt\r\n";
    for (std::size_t i = (k - 1) * n; i < k * n && i < lines.size(); ++i) text += lines[i];
    if (k == count) text += "`\r\nend\r\n";
    sections.push_back(text);
  }
  return sections;
}

TEST(SectionCountTest, IntegerArithmetic) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  static const struct {
    std::uint64_t size;
    std::int32_t n;
    std::uint64_t count;
  } kCases[] = {
      {0, 400, 0},
      {1, 400, 1},
      {18000, 400, 1},
      {18001, 400, 2},
      {20000, 400, 2},
      {100, 1, 3},
      {45, 1, 1},
      {46, 1, 2},
      {45 * 65535, 1, 65535},
      {45 * 65536, 1, 65536},
      {45 * 70000 + 1, 1, 70001},
      {45ull * 4294967295ull, 1, 4294967295ull},
      {kMax, 1, kMax / 45 + 1},
      {kMax, 2147483647, (kMax / 45 + 1) / 2147483647 + 1},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(SectionCount(c.size, c.n), c.count) << c.size << " bytes, " << c.n << " lines";
  }
}

// A source whose opening reports `size` bytes, however few it holds: a
// file of gigabytes without the disk and the time one takes.
class ReportedSizeFileSystem : public quorbel::testing::ForwardingFileSystem {
 public:
  ReportedSizeFileSystem(platform::FileSystem& inner, std::uint64_t size)
      : ForwardingFileSystem(inner), size_(size) {}

  std::unique_ptr<platform::File> OpenRegular(std::string_view base, std::string_view relative,
                                              platform::EntryKind* kind,
                                              std::string* why) override {
    std::unique_ptr<platform::File> file =
        ForwardingFileSystem::OpenRegular(base, relative, kind, why);
    if (file == nullptr) return nullptr;
    return std::make_unique<SizedFile>(std::move(file), size_);
  }

 private:
  class SizedFile : public quorbel::testing::ForwardingFile {
   public:
    SizedFile(std::unique_ptr<platform::File> inner, std::uint64_t size)
        : ForwardingFile(std::move(inner)), size_(size) {}
    bool Size(std::uint64_t* size) override {
      *size = size_;
      return true;
    }

   private:
    std::uint64_t size_;
  };

  std::uint64_t size_;
};

// The count the sections carry comes from the whole size: one cut to 32
// bits, signed or not, numbers them wrong.
TEST(SectionWriterTest, CountOfASourcePastTwoAndFourGigabytes) {
  static const struct {
    std::uint64_t size;
    std::int32_t n;
    const char* count;
  } kCases[] = {
      {(std::uint64_t{1} << 31) + 1, 1000, "47722"}, {(std::uint64_t{5} << 29) + 1, 1000, "59653"},
      {(std::uint64_t{5} << 29) + 1, 400, "149131"}, {(std::uint64_t{5} << 30) + 1, 1000, "119305"},
      {(std::uint64_t{1} << 32) + 1, 1, "95443718"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, " + std::to_string(c.n) + " lines");
    ReportedSizeFileSystem reported(platform::HostFileSystem(), c.size);
    SectionScene run(reported);
    // What the source really holds: one data line, which the last section
    // of any count carries.
    run.WriteSource("x");
    run.args.lines_per_section = c.n;
    FakeWriter writer;
    ASSERT_TRUE(run.Run(&writer).ok());
    ASSERT_EQ(writer.calls.size(), 1u);
    EXPECT_EQ(writer.calls[0].subject, std::string("faq [1/") + c.count + "]");
    EXPECT_TRUE(writer.calls[0].section.starts_with(std::string("section 1 of ") + c.count +
                                                    " of file faq.txt\r\n"))
        << writer.calls[0].section;
    EXPECT_EQ(std::to_string(run.state.section_count), c.count);
  }
}

TEST(SectionWriterTest, SectionsOfEachSize) {
  static const struct {
    std::size_t size;
    std::int32_t n;
    std::size_t sections;
  } kCases[] = {
      {1, 400, 1},       {44, 400, 1},    {45, 400, 1}, {90, 400, 1}, {18000, 400, 1},
      {18001, 400, 2},   {20000, 400, 2}, {100, 1, 3},  {45, 1, 1},   {46, 1, 2},
      {90, 2, 1},        {91, 2, 2},      {135, 2, 2},  {136, 2, 2},  {181, 2, 3},
      {200000, 1500, 3},  // sections larger than the write buffer
  };
  const std::string kTemplate = "Hello @@@FNAME,\r\nhere is @@@FILE.\r\n";
  const std::string kExpandedTemplate = "Hello John,\r\nhere is faq.txt.\r\n";
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, " + std::to_string(c.n) + " lines");
    SectionScene run;
    std::string bytes = RandomBytes(c.size, static_cast<unsigned>(c.size));
    run.WriteSource(bytes);
    run.WriteTemplate(kTemplate);
    run.args.lines_per_section = c.n;
    FakeWriter writer;
    ASSERT_TRUE(run.Run(&writer).ok());
    std::vector<std::string> expected = ExpectedSections(bytes, c.n, kExpandedTemplate);
    ASSERT_EQ(expected.size(), c.sections);
    ASSERT_EQ(writer.calls.size(), c.sections);
    std::vector<std::string> queue;
    for (std::size_t k = 1; k <= c.sections; ++k) {
      const Sent& sent = writer.calls[k - 1];
      EXPECT_EQ(sent.section, expected[k - 1]) << "section " << k;
      // A section that fits the write buffer is handed from there as well.
      if (expected[k - 1].size() <= 64 * 1024) {
        EXPECT_EQ(sent.section_bytes, expected[k - 1]) << "section " << k;
      } else {
        EXPECT_FALSE(sent.section_bytes) << "section " << k;
      }
      EXPECT_EQ(sent.subject, "faq [" + std::to_string(k) + "/" + std::to_string(c.sections) + "]");
      queue.push_back("A#" + run.hold_dir() + std::to_string(k) + ".msg");
    }
    EXPECT_EQ(run.QueueLines(), queue);
    EXPECT_EQ(run.state.unsent_sections, 0u);
    EXPECT_EQ(run.state.section_number_text.str(), std::to_string(c.sections));
    // The section file is created once and rewritten for every section.
    EXPECT_EQ(run.fs.Count(FaultFileSystem::Operation::kCreate), 1u);
    // One status line redraw for every data line.
    EXPECT_EQ(run.console_.frames.size(), (c.size + 44) / 45);
    EXPECT_TRUE(run.console_.lines.empty());
  }
}

TEST(SectionWriterTest, EmptySourceSendsNothing) {
  SectionScene run;
  run.WriteSource("");
  WriteFile(run.queue_file(), "old line\r\n\x1a");
  FakeWriter writer;
  EXPECT_TRUE(run.Run(&writer).ok());
  EXPECT_TRUE(writer.calls.empty());
  EXPECT_EQ(ReadFile(run.queue_file()), "old line\r\n\x1a");
  EXPECT_TRUE(run.console_.frames.empty());
}

TEST(SectionWriterTest, WhatTheWriterIsHanded) {
  SectionScene run;
  run.WriteSource("x");
  run.state.origin_text = "Our origin";
  FakeWriter writer;
  ASSERT_TRUE(run.Run(&writer).ok());
  ASSERT_EQ(writer.calls.size(), 1u);
  const Sent& sent = writer.calls[0];
  EXPECT_EQ(sent.own_address_text, "2:100/9");
  EXPECT_EQ(sent.own_address, "2:100/9");
  EXPECT_EQ(sent.recipient_address, "2:100/1");
  EXPECT_EQ(sent.subject, "faq [1/1]");
  EXPECT_EQ(sent.to_name, "John Smith");
  EXPECT_EQ(sent.from_name, "Night Owl");
  EXPECT_EQ(sent.packet_password, "secret");
  EXPECT_EQ(sent.section_file, run.state.section_file_path);
  EXPECT_EQ(sent.hold_dir, run.hold_dir());
  EXPECT_EQ(sent.origin_text, "Our origin");
  // No template: the section begins with its section line.
  EXPECT_EQ(sent.section,
            "section 1 of 1 of file faq.txt\r\n\r\nbegin 644 faq.txt\r\n!>`\r\n"
            "`\r\nend\r\n");
}

TEST(SectionWriterTest, KindsAndTags) {
  static const struct {
    fido::QueuedKind kind;
    const char* tag;
    const char* prefix;  // the bytes a line begins with
  } kCases[] = {
      {fido::QueuedKind::kStoredMessage, "A", "A#"}, {fido::QueuedKind::kPacket, "A", "A$"},
      {fido::QueuedKind::kStoredMessage, "", "#"},   {fido::QueuedKind::kPacket, "", "$"},
      {fido::QueuedKind::kPacket, "z", "z$"},
  };
  for (const auto& c : kCases) {
    SectionScene run;
    run.WriteSource(std::string(100, 'q'));
    run.args.lines_per_section = 1;
    run.args.queue_tag = c.tag;
    FakeWriter writer(c.kind);
    ASSERT_TRUE(run.Run(&writer).ok());
    std::vector<std::string> expected;
    for (int k = 1; k <= 3; ++k) {
      expected.push_back(c.prefix + run.hold_dir() + std::to_string(k) + ".msg");
    }
    EXPECT_EQ(run.QueueLines(), expected) << "line " << c.prefix << ", tag '" << c.tag << "'";
  }
}

TEST(SectionWriterTest, NoWriterBuildsTheSectionsAndSendsNothing) {
  SectionScene run;
  run.WriteSource(std::string(100, 'q'));
  run.args.lines_per_section = 1;
  run.args.output_kind = "PKT";
  ASSERT_TRUE(run.Run(nullptr).ok());
  EXPECT_TRUE(run.QueueLines().empty());
  EXPECT_EQ(run.state.unsent_sections, 0u);  // no writer: nothing to fail
  EXPECT_EQ(run.state.section_number_text.str(), "3");
  EXPECT_EQ(ReadFile(run.section_file()), ExpectedSections(std::string(100, 'q'), 1, "")[2]);
}

// Whether the second message fails as it is written or as it is named
// (its sync, its name), only its section is lost.
TEST(SectionWriterTest, WriterFailureLosesOnlyItsSection) {
  for (bool when_named : {false, true}) {
    SCOPED_TRACE(when_named ? "fails as it is named" : "fails as it is written");
    SectionScene run;
    run.WriteSource(std::string(100, 'q'));
    run.args.lines_per_section = 1;
    FakeWriter writer;
    if (when_named) {
      writer.unnamable = {2};
    } else {
      writer.failing = {2};
    }
    ASSERT_TRUE(run.Run(&writer).ok());
    ASSERT_EQ(writer.calls.size(), 3u);
    EXPECT_EQ(writer.calls[2].subject, "faq [3/3]");
    EXPECT_EQ(run.QueueLines(), (std::vector<std::string>{"A#" + run.hold_dir() + "1.msg",
                                                          "A#" + run.hold_dir() + "3.msg"}));
    // The driver ends such a run as failed.
    EXPECT_EQ(run.state.unsent_sections, 1u);
  }
}

TEST(SectionWriterTest, MissingQueueFileIsNotCreated) {
  SectionScene run;
  run.WriteSource(std::string(100, 'q'));
  run.args.lines_per_section = 1;
  std::filesystem::remove(run.queue_file());
  FakeWriter writer;
  ASSERT_TRUE(run.Run(&writer).ok());
  EXPECT_EQ(writer.calls.size(), 3u);
  EXPECT_FALSE(std::filesystem::exists(run.queue_file()));
  // No section reached the robot: the driver ends the run as failed.
  EXPECT_EQ(run.state.unsent_sections, 3u);
}

// A queue line that cannot be appended (EMFILE on the open, EIO on the look
// at the last 128 bytes, ENOSPC on the write) is a section not sent; the
// other sections are still sent and queued, and the file never ends in part
// of a line.
TEST(SectionWriterTest, QueueLineThatCannotBeAppendedIsASectionNotSent) {
  using Operation = FaultFileSystem::Operation;
  static const struct {
    Operation operation;
    const char* what;
  } kCases[] = {
      {Operation::kOpenLocked, "its open"},
      {Operation::kRead, "the read of its last bytes"},
      {Operation::kWrite, "the write of the line"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    SectionScene run;
    run.WriteSource(std::string(100, 'q'));
    run.args.lines_per_section = 1;
    WriteFile(run.queue_file(), "A#old\r\n");
    const std::string queue = run.state.queue_path;
    int seen = 0;
    run.fs.FailWhere([&](const FaultFileSystem::Entry& entry) {
      return entry.operation == c.operation && entry.path == queue && ++seen == 2;
    });
    FakeWriter writer;
    ASSERT_TRUE(run.Run(&writer).ok());
    EXPECT_EQ(writer.calls.size(), 3u);
    EXPECT_EQ(ReadFile(run.queue_file()),
              "A#old\r\nA#" + run.hold_dir() + "1.msg\r\nA#" + run.hold_dir() + "3.msg\r\n");
    EXPECT_EQ(run.state.unsent_sections, 1u);
    EXPECT_TRUE(run.state.queue_written);
  }
}

TEST(SectionWriterTest, QueueLineAfterCtrlZ) {
  SectionScene run;
  run.WriteSource("x");
  WriteFile(run.queue_file(), "A#old\r\n\x1a\x1a");
  FakeWriter writer;
  ASSERT_TRUE(run.Run(&writer).ok());
  EXPECT_EQ(ReadFile(run.queue_file()), "A#old\r\nA#" + run.hold_dir() + "1.msg\r\n");
}

TEST(SectionWriterTest, QueueLineCarriesTheWholePath) {
  SectionScene run;
  run.WriteSource("x");
  run.state.hold_dir = run.hold_dir() + std::string(250, 'h') + "/" + std::string(250, 'd') + "/";
  // The directory is synced before the line names a message in it.
  std::filesystem::create_directories(run.state.hold_dir);
  FakeWriter writer;
  ASSERT_TRUE(run.Run(&writer).ok());
  EXPECT_EQ(run.QueueLines(), std::vector<std::string>{"A#" + run.state.hold_dir + "1.msg"});
}

// Faults of the source, read through files opened for reading, and of the
// section file, the one file the section writer creates.
struct Faults {
  std::size_t max_read = 0;           // 0: reads deliver what is asked
  std::int64_t fail_read_after = -1;  // bytes read before reads fail
  FaultFileSystem::Operation on = FaultFileSystem::Operation::kOpenRead;  // of the section file
  std::uint64_t nth = 0;  // that operation's n-th time fails (0: none)

  void ApplyTo(FaultFileSystem& fs) const {
    fs.set_max_read(max_read);
    fs.FailReadsAfter(fail_read_after);
    if (nth == 0) return;
    fs.FailWhere([on = on, nth = nth](const FaultFileSystem::Entry& e) {
      return e.operation == on && e.opened_by == FaultFileSystem::Operation::kCreate &&
             e.nth == nth;
    });
  }
};

TEST(SectionWriterTest, SourceAndSectionFileFaults) {
  using Op = FaultFileSystem::Operation;
  static const struct {
    const char* name;
    Faults faults;
    std::size_t size;
    std::int32_t n;
    int exit_code;  // -1: the run goes on
    std::vector<std::string> sent;
  } kCases[] = {
      {"no fault", {}, 100, 1, -1, {"faq [1/3]", "faq [2/3]", "faq [3/3]"}},
      {"reads of 7 bytes", {.max_read = 7}, 100, 1, -1, {"faq [1/3]", "faq [2/3]", "faq [3/3]"}},
      {"reads of 1 byte", {.max_read = 1}, 200, 2, -1, {"faq [1/3]", "faq [2/3]", "faq [3/3]"}},
      {"section file not created", {.on = Op::kCreate, .nth = 1}, 100, 1, 0, {}},
      {"first section not written", {.on = Op::kWrite, .nth = 1}, 100, 1, 0, {}},
      {"second section not written", {.on = Op::kWrite, .nth = 2}, 100, 1, 0, {"faq [1/3]"}},
      {"last section not written",
       {.on = Op::kWrite, .nth = 3},
       100,
       1,
       0,
       {"faq [1/3]", "faq [2/3]"}},
      // The second section is the first shorter than the file: the first cut.
      {"not cut to length", {.on = Op::kTruncate, .nth = 1}, 100, 1, 0, {"faq [1/3]"}},
      {"close fails", {.on = Op::kClose, .nth = 1}, 100, 1, 0, {"faq [1/3]", "faq [2/3]"}},
      // 2,000 lines fill the write buffer before the section is complete.
      {"write inside a section", {.on = Op::kWrite, .nth = 1}, 45 * 3000, 2000, 0, {}},
      {"write inside a later section",
       {.on = Op::kWrite, .nth = 3},
       45 * 4500,
       2000,
       0,
       {"faq [1/3]"}},
      {"source unreadable", {.fail_read_after = 0}, 100, 1, 0, {}},
      // Blocks 1 to 3 read; the fourth fails while section 2 is being built.
      {"source fails later", {.fail_read_after = 150}, 200, 1, 0, {"faq [1/5]"}},
      {"source fails in the last block", {.fail_read_after = 199}, 200, 400, 0, {}},
  };
  for (const auto& c : kCases) {
    SectionScene run;
    c.faults.ApplyTo(run.fs);
    run.WriteSource(std::string(c.size, 'q'));
    run.args.lines_per_section = c.n;
    FakeWriter writer;
    writer.read_sections = false;
    ExitStatus status = run.Run(&writer);
    EXPECT_EQ(status.ok() ? -1 : status.exit_code(), c.exit_code) << c.name;
    std::vector<std::string> subjects;
    for (const Sent& sent : writer.calls) subjects.push_back(sent.subject);
    EXPECT_EQ(subjects, c.sent) << c.name;
    EXPECT_EQ(run.QueueLines().size(), c.sent.size()) << c.name;
  }
}

TEST(SectionWriterTest, MissingSourceEndsWithZero) {
  SectionScene run;
  FakeWriter writer;
  ExitStatus status = run.Run(&writer);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.exit_code(), 0);
  EXPECT_EQ(run.fs.Count(FaultFileSystem::Operation::kCreate), 0u);
  EXPECT_FALSE(std::filesystem::exists(run.section_file()));
}

TEST(SectionWriterTest, StopTakesEffectAtADataLine) {
  {
    SectionScene run;
    run.WriteSource(std::string(100, 'q'));
    run.console_.stop_requested = true;
    FakeWriter writer;
    ExitStatus status = run.Run(&writer);
    EXPECT_EQ(status.ok() ? -1 : status.exit_code(), 255);
    EXPECT_TRUE(writer.calls.empty());
    EXPECT_EQ(run.console_.lines, std::vector<std::string>{"^C"});
    EXPECT_EQ(run.console_.discards, 1);
  }
  {
    SectionScene run;
    run.WriteSource(std::string(100, 'q'));
    run.args.lines_per_section = 1;
    FakeWriter writer;
    writer.on_write = [&] { run.console_.stop_requested = true; };
    ExitStatus status = run.Run(&writer);
    EXPECT_EQ(status.ok() ? -1 : status.exit_code(), 255);
    EXPECT_EQ(writer.calls.size(), 1u);
    EXPECT_EQ(run.QueueLines().size(), 1u);
  }
}

// The messages are named and queued twenty at a time, after one sync of
// the hold directory, and the rest at the end: none is named while a
// message of its batch is still to be written.
TEST(SectionWriterTest, MessagesAreQueuedAfterEachSyncOfTheirDirectory) {
  SectionScene run;
  run.WriteSource(std::string(45 * 45, 'q'));
  run.args.lines_per_section = 1;
  FakeWriter writer;
  std::vector<std::size_t> queued_before, named_before;
  writer.on_write = [&] {
    queued_before.push_back(run.QueueLines().size());
    named_before.push_back(writer.named.size());
  };
  ASSERT_TRUE(run.Run(&writer).ok());
  ASSERT_EQ(queued_before.size(), 45u);
  for (std::size_t k = 0; k < 45; ++k) {
    EXPECT_EQ(queued_before[k], k / 20 * 20) << k;
    EXPECT_EQ(named_before[k], k / 20 * 20) << k;
  }
  ASSERT_EQ(writer.named.size(), 45u);
  for (std::uint32_t k = 0; k < 45; ++k) EXPECT_EQ(writer.named[k], k + 1) << "in order";
  std::vector<std::string> lines = run.QueueLines();
  ASSERT_EQ(lines.size(), 45u);
  EXPECT_EQ(lines[44], "A#" + run.hold_dir() + "45.msg");
}

TEST(SectionWriterTest, MoreThan65535Sections) {
  SectionScene run;
  run.WriteSource(std::string(45 * 65537, 'q'));
  run.args.lines_per_section = 1;
  std::filesystem::remove(run.queue_file());
  FakeWriter writer;
  writer.read_sections = false;
  ASSERT_TRUE(run.Run(&writer).ok());
  ASSERT_EQ(writer.calls.size(), 65537u);
  EXPECT_EQ(writer.calls[65535].subject, "faq [65536/65537]");
  EXPECT_EQ(writer.calls[65536].subject, "faq [65537/65537]");
}

}  // namespace
}  // namespace quorbel::run
