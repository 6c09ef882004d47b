/*
 * These tests run LineReader, AppendTextLine() and BufferedWriter on real files, each in a
 * temporary folder of its own. Most put exact bytes on disk, make the calls and compare the lines
 * or the file's whole content with what the rules give. The test of failing writes goes through a
 * file system that fails at an operation chosen by its number.
 */
#include "text/text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file_system.h"
#include "tests/support/fakes.h"
#include "tests/support/fault_file_system.h"

namespace quorbel::text {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Each view is copied into a string at once, because the next ReadLine() call makes it invalid.
// The file is declared before the reader, which holds only a pointer to it.
std::vector<std::string> ReadLines(const std::string& content) {
  TempDir dir;
  WriteFile(dir.path() / "t.txt", content);
  auto file = platform::HostFileSystem().OpenRead(dir.dir() + "t.txt");
  EXPECT_NE(file, nullptr);
  LineReader reader(file.get());
  std::vector<std::string> lines;
  std::string_view line;
  while (reader.ReadLine(&line)) lines.emplace_back(line);
  EXPECT_FALSE(reader.failed());
  return lines;
}

TEST(LineReaderTest, LineEnds) {
  using Lines = std::vector<std::string>;
  // Some literals are split after \x1a because a hex escape would take a following 'c' or 'b' as
  // another digit. The text with a NUL gives its length, or it would end at that byte.
  static const struct {
    std::string content;
    Lines lines;
  } kCases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"a\r\nb\x1a"
       "c\r\n",
       {"a", "b"}},
      {"a\r\n\x1a"
       "b",
       {"a"}},
      {"\x1a", {}},
      {std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}},
      {std::string(255, 'x') + "\r\ny", {std::string(255, 'x'), "y"}},
      {std::string(256, 'x') + "\r\ny", {std::string(255, 'x'), "y"}},
      {std::string(300, 'x') + "\ny\n", {std::string(255, 'x'), "y"}},
      {std::string(300, 'x'), {std::string(255, 'x')}},
      {std::string(300, 'x') + "\x1a"
                               "y",
       {std::string(255, 'x')}},
      {std::string(256, 'x'), {std::string(255, 'x')}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ReadLines(c.content), c.lines) << "content of " << c.content.size() << " bytes";
  }
}

TEST(LineReaderTest, LongFilesAcrossTheBuffer) {
  // Lines of every length around the buffer's edge, and one huge line.
  std::string content;
  std::vector<std::string> expected;
  for (int i = 0; content.size() < 3 * LineReader::kBufferSize; ++i) {
    std::string line(static_cast<std::size_t>(i % 300), static_cast<char>('a' + i % 26));
    // A CR end is never followed directly by a LF, which would join two ends into one: the next
    // line ends with CR LF, even when it is empty.
    content += line + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
    if (line.size() > 255) line.resize(255);
    expected.push_back(line);
  }
  // The rest of this line spans several buffers, so skipping it must go on through refills and
  // still find "last", which has no line end.
  content += std::string(5 * LineReader::kBufferSize, 'h') + "\r\nlast";
  expected.push_back(std::string(255, 'h'));
  expected.push_back("last");
  EXPECT_EQ(ReadLines(content), expected);
}

TEST(AppendTextLineTest, CtrlZRuleAndCreation) {
  TempDir dir;
  auto& fs = platform::HostFileSystem();
  std::string path = dir.dir() + "queue.dat";
  EXPECT_EQ(AppendTextLine(fs, path, "A#x", false), AppendResult::kCannotOpen);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(AppendTextLine(fs, path, "one", true), AppendResult::kAppended);
  EXPECT_EQ(AppendTextLine(fs, path, "two", false), AppendResult::kAppended);
  EXPECT_EQ(ReadFile(path), "one\r\ntwo\r\n");

  // The first Ctrl-Z is at offset 5, so the cut keeps "old" and its CR LF and drops both marks and
  // the junk.
  WriteFile(path, "old\r\n\x1a\x1a junk");
  EXPECT_EQ(AppendTextLine(fs, path, "new", false), AppendResult::kAppended);
  EXPECT_EQ(ReadFile(path), "old\r\nnew\r\n");

  // A Ctrl-Z further back than the last 128 bytes stays.
  std::string early = "x\x1a" + std::string(200, 'y');
  // The file has 202 bytes, so its last 128 begin at offset 74, well past the Ctrl-Z at offset 1.
  WriteFile(path, early);
  EXPECT_EQ(AppendTextLine(fs, path, "z", false), AppendResult::kAppended);
  // The text had no line end, and none is put in before the new line, so "z" follows the last 'y'
  // directly.
  EXPECT_EQ(ReadFile(path), early + "z\r\n");
}

TEST(AppendTextLineTest, AFailedWriteLeavesNoPartOfTheLine) {
  using Mode = testing::FaultFileSystem::Mode;
  // Open, size, read the tail at its offset, (cut at the Ctrl-Z,) write at
  // the end.
  static const struct {
    const char* before;
    // The number of the write among the file operations, counted from 1; cutting at the Ctrl-Z
    // makes it the fifth instead of the fourth.
    std::uint64_t write_at;
  } kCases[] = {{"A#old\r\n", 4}, {"A#old\r\n\x1a", 5}};
  for (Mode mode : {Mode::kOnce, Mode::kDiskFull}) {
    for (const auto& c : kCases) {
      TempDir dir;
      std::string path = dir.dir() + "queue.dat";
      WriteFile(path, c.before);
      testing::FaultFileSystem fs(platform::HostFileSystem());
      fs.FailAt(c.write_at, mode);
      EXPECT_EQ(AppendTextLine(fs, path, "A#/robot/HOLD/12.msg", false),
                AppendResult::kWriteFailed);
      // Proves that the fault hit the write itself; a changed order of operations would otherwise
      // test some other failure.
      ASSERT_EQ(fs.Describe(c.write_at),
                "operation " + std::to_string(c.write_at) + " (write " + path + ")");
      // Holds for both cases: the Ctrl-Z was cut off before the write and does not come back when
      // the write fails.
      EXPECT_EQ(ReadFile(path), "A#old\r\n");
      fs.Reset();
      EXPECT_EQ(AppendTextLine(fs, path, "A#/robot/HOLD/13.msg", false), AppendResult::kAppended);
      EXPECT_EQ(ReadFile(path), "A#old\r\nA#/robot/HOLD/13.msg\r\n");
    }
  }
}

TEST(AppendTextLineTest, FindsTheFileIgnoringCase) {
  TempDir dir;
  WriteFile(dir.path() / "QUEUE.DAT", "");
  // With `create` false, a name that did not match would give kCannotOpen instead of a second
  // file.
  EXPECT_EQ(AppendTextLine(platform::HostFileSystem(), dir.dir() + "queue.dat", "l", false),
            AppendResult::kAppended);
  EXPECT_EQ(ReadFile(dir.path() / "QUEUE.DAT"), "l\r\n");
}

TEST(BufferedWriterTest, WritesThroughAFullBuffer) {
  TempDir dir;
  auto file = platform::HostFileSystem().Create(dir.dir() + "out");
  BufferedWriter writer(file.get(), 16);
  std::string expected;
  // Lines grow from 1 character to 41 before their CR LF, so some fit in the 16 bytes, some
  // straddle a drain and some exceed the whole buffer.
  for (int i = 0; i < 50; ++i) {
    std::string line = std::to_string(i) + std::string(static_cast<std::size_t>(i % 40), '.');
    writer.AppendLine(line);
    expected += line + "\r\n";
  }
  // Checked before Flush(), while the count may still include buffered bytes.
  EXPECT_EQ(writer.position(), expected.size());
  EXPECT_TRUE(writer.Flush());
  file->Close();
  EXPECT_EQ(ReadFile(dir.path() / "out"), expected);
}

}  // namespace
}  // namespace quorbel::text
