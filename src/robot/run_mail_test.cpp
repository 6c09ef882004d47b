#include "robot/run_mail.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/path.h"
#include "tests/support/fakes.h"
#include "tests/support/fault_file_system.h"

namespace quorbel::robot {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

// A robot directory with HOLD/ and queue.dat, and files of known sizes.
class MailScene {
 public:
  MailScene() { fs::create_directories(hold()); }

  fs::path hold() const { return dir.path() / "HOLD"; }
  fs::path queue() const { return dir.path() / "queue.dat"; }
  std::string hold_dir() const { return hold().string() + platform::PathSeparator(); }

  // A packet of `bytes` in HOLD (or elsewhere) and its queue line.
  std::string Line(const std::string& name, std::size_t bytes, const fs::path& folder = {}) {
    fs::path path = (folder.empty() ? hold() : folder) / name;
    WriteFile(path, std::string(bytes, 'x'));
    return "N$" + path.string();
  }
  void Queue(const std::vector<std::string>& lines, const std::string& tail = "") {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    WriteFile(queue(), text + tail);
  }
  // queue.dat's lines that are not blank.
  std::vector<std::string> QueueLines() const {
    std::vector<std::string> lines;
    EXPECT_TRUE(ReadQueueTexts(platform::HostFileSystem(), queue().string(), &lines, nullptr));
    return lines;
  }

  RunMail Take(platform::FileSystem& fs, const std::vector<std::string>& before, bool fits) {
    return TakeStockOfRun(fs, queue().string(), hold_dir(), before,
                          [fits](std::uint64_t) { return fits; });
  }
  RunMail Take(const std::vector<std::string>& before, bool fits) {
    return Take(platform::HostFileSystem(), before, fits);
  }

  testing::TempDir dir;
};

TEST(RunMailTest, TheRunsOwnLinesAndTheBytesOfTheirFiles) {
  MailScene scene;
  const std::string old = scene.Line("old.pkt", 5000);
  const std::string a = scene.Line("a.pkt", 100), b = scene.Line("b.pkt", 20);
  fs::create_directories(scene.dir.path() / "elsewhere");
  const std::string outside = scene.Line("c.pkt", 7000, scene.dir.path() / "elsewhere");
  fs::create_directories(scene.hold() / "d.pkt");
  const std::string folder = "N$" + (scene.hold() / "d.pkt").string();
  const std::string missing = "N$" + (scene.hold() / "gone.pkt").string();
  static const struct {
    const char* what;
    std::vector<std::string> before, after;
    std::size_t messages;
    std::uint64_t bytes;
  } kCases[] = {
      {"appended", {old}, {old, a, b}, 2, 120},
      {"nothing", {old}, {old}, 0, 0},
      {"into an empty file", {}, {a}, 1, 100},
      // A run that cut the file at a Ctrl-Z first, or wrote a line again:
      // the later of two alike is the run's.
      {"after a cut", {a, old}, {old, b}, 1, 20},
      {"a line again", {a}, {a, a}, 1, 100},
      // Only regular files of HOLD count: the router sends nothing else.
      {"outside HOLD", {}, {outside, folder, missing, "not a line"}, 4, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    scene.Queue(c.after);
    RunMail mail = scene.Take(c.before, true);
    EXPECT_TRUE(mail.known);
    EXPECT_EQ(mail.messages, c.messages);
    EXPECT_EQ(mail.bytes, c.bytes);
    EXPECT_FALSE(mail.held_back);
    EXPECT_EQ(scene.QueueLines(), c.after);
  }
}

TEST(RunMailTest, OverTheLimitOnlyTheRunsLinesAndFilesOfHoldGo) {
  MailScene scene;
  const std::string old = scene.Line("old.pkt", 5000);
  const std::string a = scene.Line("a.pkt", 100), b = scene.Line("b.pkt", 20);
  fs::create_directories(scene.dir.path() / "elsewhere");
  const std::string outside = scene.Line("c.pkt", 7000, scene.dir.path() / "elsewhere");
  // The last line without its end, as a run that was cut short leaves it.
  scene.Queue({old, a, outside}, b);
  std::vector<std::string> lines = scene.QueueLines();
  ASSERT_EQ(lines.size(), 4u);
  RunMail mail = scene.Take({old}, false);
  EXPECT_TRUE(mail.held_back);
  EXPECT_EQ(mail.messages, 3u);
  EXPECT_EQ(mail.bytes, 120u);
  EXPECT_TRUE(mail.left_in_hold.empty());
  EXPECT_EQ(scene.QueueLines(), std::vector<std::string>{old});
  EXPECT_TRUE(fs::exists(scene.hold() / "old.pkt"));
  EXPECT_FALSE(fs::exists(scene.hold() / "a.pkt"));
  EXPECT_FALSE(fs::exists(scene.hold() / "b.pkt"));
  // Not a file of HOLD: its line is out, the file is not the robot's.
  EXPECT_TRUE(fs::exists(scene.dir.path() / "elsewhere" / "c.pkt"));

  // Nothing but the run's lines: queue.dat is emptied.
  scene.Queue({a});
  scene.Line("a.pkt", 100);
  mail = scene.Take({}, false);
  EXPECT_TRUE(mail.held_back);
  EXPECT_EQ(ReadFile(scene.queue()), "");
}

TEST(RunMailTest, WhatCannotBeHeldBackKeepsItsFiles) {
  using testing::FaultFileSystem;
  static const struct {
    const char* what;
    FaultFileSystem::Operation operation;
    const char* file;  // of the failing operation
  } kCases[] = {
      {"queue.dat cannot be written", FaultFileSystem::Operation::kWrite, "queue.dat"},
      {"queue.dat cannot be synced", FaultFileSystem::Operation::kSync, "queue.dat"},
      {"a file cannot be removed", FaultFileSystem::Operation::kRemove, "b.pkt"},
      {"queue.dat cannot be opened", FaultFileSystem::Operation::kOpenLocked, "queue.dat"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    MailScene scene;
    const std::string old = scene.Line("old.pkt", 5000);
    const std::string a = scene.Line("a.pkt", 100), b = scene.Line("b.pkt", 20);
    scene.Queue({old, a, b});
    FaultFileSystem faulty(platform::HostFileSystem());
    faulty.FailWith("Permission denied");
    faulty.FailWhere([&c](const FaultFileSystem::Entry& e) {
      return e.operation == c.operation && fs::path(e.path).filename() == c.file;
    });
    RunMail mail = scene.Take(faulty, {old}, false);
    switch (c.operation) {
      case FaultFileSystem::Operation::kRemove:
        // Its line is out: nothing sends it, and the operator is told.
        EXPECT_TRUE(mail.held_back);
        EXPECT_EQ(mail.left_in_hold, std::vector<std::string>{b.substr(2)});
        EXPECT_FALSE(fs::exists(scene.hold() / "a.pkt"));
        EXPECT_EQ(scene.QueueLines(), std::vector<std::string>{old});
        break;
      case FaultFileSystem::Operation::kOpenLocked:
        EXPECT_FALSE(mail.known);
        EXPECT_EQ(mail.why, "Permission denied");
        EXPECT_EQ(scene.QueueLines(), (std::vector<std::string>{old, a, b}));
        break;
      default:
        // Lines that may still be there keep their files.
        EXPECT_FALSE(mail.held_back);
        EXPECT_TRUE(mail.hold_failed);
        EXPECT_TRUE(fs::exists(scene.hold() / "a.pkt"));
        EXPECT_TRUE(fs::exists(scene.hold() / "b.pkt"));
        break;
    }
    EXPECT_TRUE(fs::exists(scene.hold() / "old.pkt"));
  }
}

}  // namespace
}  // namespace quorbel::robot
