// Whole runs whose queue lines cannot all be appended: queue.dat missing,
// and its append failing in the system calls themselves (strace injects
// the error). A message without its queue line is a section not sent: the
// run ends with 0, the message stays in HOLD whole, the other sections are
// sent and queued, and queue.dat is never created.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/crashmail.h"
#include "tests/support/fakes.h"
#include "tests/support/hold.h"
#include "tests/support/robot.h"

namespace quorbel::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kOldQueue[] = "X#old\r\n";

// Why strace cannot inject a fault into a program here; empty when it can.
std::string WhyNoInjection() {
  TempDir probe;
  fs::path out = probe.path() / "out";
  std::string command = "strace -f -o /dev/null -e inject=openat:error=EMFILE:when=1000 true >" +
                        ShellQuote(out.string()) + " 2>&1";
  if (std::system(command.c_str()) == 0) return "";
  return "strace cannot inject faults here (scripts/install-deps installs it; it needs ptrace "
         "rights): " +
         (fs::exists(out) ? ReadFile(out) : std::string());
}

// 10,000 bytes at 100 lines a section: three sections, the file lying
// unpacked in ARCHIVES.
void Prepare(RobotTree& robot) {
  robot.WritePluginFile("files.lst", "faq faq.txt\r\n");
  WriteFile(robot.archives_dir() / "faq.txt", RandomBytes(10000, 42));
}

// The message in HOLD at `path`, read as the kind of the run; its subject.
std::string SubjectOf(const fs::path& path, const std::string& kind) {
  StoredMessage message;
  std::string error;
  bool read = kind == "N" ? ReadStoredMessage(path, &message, &error)
                          : ReadPacket(path, &message, nullptr, &error);
  EXPECT_TRUE(read) << path << ": " << error;
  // Whole: the message text ends with its origin line.
  EXPECT_TRUE(read && SectionLines(message).size() > 2) << path;
  return message.subject;
}

// Every section lies in HOLD whole, in the order of its subject.
std::vector<std::string> HeldSubjects(const RobotTree& robot, const RobotTree::Result& result,
                                      const std::string& kind) {
  std::vector<std::string> subjects;
  for (const std::string& file : result.hold_files) {
    subjects.push_back(SubjectOf(robot.hold_dir() / file, kind));
  }
  std::sort(subjects.begin(), subjects.end());
  return subjects;
}

const std::vector<std::string> kAllSections = {"faq [1/3]", "faq [2/3]", "faq [3/3]"};

TEST(QueueFaultsTest, MissingQueueFileSendsNothing) {
  for (const std::string kind : {"N", "P"}) {
    SCOPED_TRACE(kind);
    RobotTree robot;
    Prepare(robot);
    fs::remove(robot.queue_file());
    RobotTree::Result result = robot.Run(TypicalArguments("faq", kind, "100"));
    EXPECT_EQ(result.exit_code, 0) << result.errors;
    EXPECT_FALSE(fs::exists(robot.queue_file()));
    EXPECT_EQ(HeldSubjects(robot, result, kind), kAllSections);
  }
}

// The second queue line's append fails at its open (EMFILE), at the look
// at the last 128 bytes (EIO) or at its write (ENOSPC): that section stays
// in HOLD unqueued, the first and third are queued.
TEST(QueueFaultsTest, AppendFailingInTheSystemCallsLosesOnlyThatSection) {
  std::string why = WhyNoInjection();
  if (!why.empty()) GTEST_SKIP() << why;
  static const struct {
    const char* call;
    const char* error;
  } kCases[] = {
      {"openat", "EMFILE"},
      {"pread64", "EIO"},
      {"pwrite64", "ENOSPC"},
  };
  for (const auto& c : kCases) {
    for (const std::string kind : {"N", "P"}) {
      SCOPED_TRACE(std::string(c.call) + " " + c.error + ", kind " + kind);
      RobotTree robot;
      Prepare(robot);
      WriteFile(robot.queue_file(), kOldQueue);
      RobotTree::Options options;
      // Only calls on queue.dat are counted: the second is the second
      // line's. LeakSanitizer cannot work under a tracer.
      options.started_by =
          "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" strace -f -qq -o "
          "/dev/null -P " +
          ShellQuote(robot.queue_file().string()) + " -e trace=" + c.call + " -e inject=" + c.call +
          ":error=" + c.error + ":when=2";
      RobotTree::Result result = robot.Run(TypicalArguments("faq", kind, "100"), options);
      EXPECT_EQ(result.exit_code, 0) << result.errors;
      EXPECT_EQ(HeldSubjects(robot, result, kind), kAllSections);
      std::string queue = ReadFile(robot.queue_file());
      ASSERT_TRUE(queue.starts_with(kOldQueue)) << Printable(queue);
      ASSERT_EQ(result.queue_lines.size(), 3u) << Printable(queue);
      std::vector<std::string> queued;
      const std::vector<fido::QueueLine> lines = result.Queued();
      for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].tag, "A");
        EXPECT_EQ(lines[i].kind, QueuedKindOf(kind));
        queued.push_back(SubjectOf(lines[i].path, kind));
      }
      EXPECT_EQ(queued, (std::vector<std::string>{"faq [1/3]", "faq [3/3]"}));
    }
  }
}

}  // namespace
}  // namespace quorbel::testing
