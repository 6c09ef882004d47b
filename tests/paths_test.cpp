// Whole runs of a robot that lives in a deep folder: every path a run forms
// is used whole, however long, and a file whose name is a shorter form of
// one of them is never taken for it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fido/robot_tree.h"
#include "fido/serial_record.h"
#include "tests/support/decoders.h"
#include "tests/support/hold.h"
#include "tests/support/robot.h"

namespace quorbel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Where texts of the program are cut, and where its paths once were.
constexpr std::size_t kCut = 255;

// 10,000 bytes at 100 lines a section: three sections, so that messages
// follow one another in HOLD and a lastread is read for each.
const std::string& FaqText() {
  static const std::string text = RandomBytes(10000, 20);
  return text;
}

// DOCS.ZIP holding faq.txt, made by zip once.
const std::string& DocsZip() {
  static const std::string zip = [] {
    TempDir work;
    WriteFile(work.path() / "faq.txt", FaqText());
    std::string command = "cd " + ShellQuote(work.path().string()) + " && zip -q DOCS.ZIP faq.txt";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("zip failed");
    return ReadFile(work.path() / "DOCS.ZIP");
  }();
  return zip;
}

// Every entry below `top` with what it holds: "d" for a folder, "f:" and the
// bytes for a file, "l:" and the target for a link.
std::map<std::string, std::string> Snapshot(const fs::path& top) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(top)) {
    std::string name = entry.path().lexically_relative(top).string();
    if (entry.is_symlink()) {
      entries[name] = "l:" + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      entries[name] = "d";
    } else {
      entries[name] = "f:" + ReadFile(entry.path());
    }
  }
  return entries;
}

// The paths a run of this tree forms that can be foreseen ('#' stands for
// the digits of a packet's serial, which cannot).
std::vector<std::string> RunPaths(const RobotTree& robot) {
  const std::string p = robot.plugin_dir().string() + "/";
  const std::string a = robot.archives_dir().string() + "/";
  const std::string h = robot.hold_dir().string() + "/";
  return {p + "archives.ext",
          p + "quorbel.cfg",
          p + "files.lst",
          p + "header.tpl",
          robot.section_file().string(),
          p + "quorbel.log",
          a + "DOCS.ZIP",
          a + "faq.txt",
          robot.queue_file().string(),
          h + "lastread",
          h + std::string(fido::SerialRecord::kFileName),
          h + "7.msg",
          h + "8.msg",
          h + "9.msg",
          h + "########.pkt"};
}

// Puts a file at every path that a run which cut its paths at 255
// characters would have used instead: the run must leave each as it is.
std::set<std::string> PlaceTraps(const RobotTree& robot) {
  std::set<std::string> traps;
  for (const std::string& path : RunPaths(robot)) {
    if (path.size() <= kCut) continue;
    std::string cut = path.substr(0, kCut);
    if (cut.back() == '/' || cut.find('#') != std::string::npos || fs::exists(cut)) continue;
    if (!fs::is_directory(cut.substr(0, cut.rfind('/') + 1))) continue;
    WriteFile(cut, "trap for " + path);
    traps.insert(cut);
  }
  return traps;
}

struct Depth {
  std::size_t robot_dir;       // characters of the robot directory, with its '/'
  const char* first_past_255;  // the path that this length makes 256 long
};

// Around every point where a path of the run grows past 255 characters.
const Depth kDepths[] = {
    {227, "ARCHIVES/DOCS.ZIP, in the archiver command"},
    {228, "the source path"},
    {232, "the section file and archives.ext"},
    {233, "the run log and quorbel.cfg"},
    {235, "files.lst"},
    {239, "a packet"},
    {243, "lastread"},
    {244, "a queue line for a stored message"},
    {246, "a stored message"},
    {247, "queue.dat"},
    {300, "the robot directory itself"},
};

void ServeFromDepth(const Depth& depth, const std::string& kind) {
  SCOPED_TRACE("robot directory of " + std::to_string(depth.robot_dir) + " characters (" +
               depth.first_past_255 + "), kind " + kind);
  RobotTree robot("LIB", RobotTree::Placement::kSymlink, depth.robot_dir);
  ASSERT_EQ(robot.root().string().size() + 1, depth.robot_dir);
  robot.WritePluginFile("files.lst", "[ARCHIVE=DOCS.ZIP]\r\nfaq faq.txt\r\n");
  robot.WritePluginFile("archives.ext", "zip unzip -o -qq % #\r\n");
  robot.WritePluginFile("quorbel.cfg", "LOG YES\r\n");
  robot.WritePluginFile("header.tpl", "Dear @@@FNAME, here is @@@FILE.\r\n");
  WriteFile(robot.archives_dir() / "DOCS.ZIP", DocsZip());
  WriteFile(robot.hold_dir() / "lastread", std::string("\x07\x00", 2));
  std::set<std::string> traps = PlaceTraps(robot);
  std::map<std::string, std::string> before = Snapshot(robot.top());

  RobotTree::Result result =
      robot.Run({"LIB", "faq", "100", "Night_Owl", "2:100/9", "John_Smith", "2:100/1", kind, "A"});
  EXPECT_EQ(result.exit_code, 254) << result.errors;
  EXPECT_EQ(result.console, "FAQ\nFAQ\n");

  // Every message is in the real HOLD, queued by its whole path.
  const std::string hold = robot.hold_dir().string() + "/";
  const std::string prefix = std::string("A") + (kind == "N" ? "#" : "$") + hold;
  ASSERT_EQ(result.queue_lines.size(), 3u);
  std::set<std::string> sent;
  for (std::size_t k = 0; k < result.queue_lines.size(); ++k) {
    const std::string& line = result.queue_lines[k];
    ASSERT_EQ(line.substr(0, prefix.size()), prefix) << line;
    std::string name = line.substr(prefix.size());
    if (kind == "N") {
      EXPECT_EQ(name, std::to_string(7 + k) + ".msg");
    } else {
      EXPECT_EQ(name.size(), 12u) << name;
      EXPECT_TRUE(name.ends_with(".pkt")) << name;
    }
    EXPECT_TRUE(fs::is_regular_file(ParsedQueueLine(line).path)) << line;
    sent.insert(TreeName({fido::kHoldFolder, name}));
  }
  std::vector<StoredMessage> messages = QueuedMessages(result);
  ASSERT_EQ(messages.size(), 3u);
  std::vector<std::string> first = SectionLines(messages[0]);
  ASSERT_GE(first.size(), 3u);
  EXPECT_EQ(first[0], "Dear John, here is faq.txt.");
  EXPECT_EQ(first[1], "section 1 of 3 of file faq.txt");
  Decoded decoded = Uudecode(PastedParts(messages));
  ASSERT_EQ(decoded.names, std::vector<std::string>{"faq.txt"}) << decoded.log;
  EXPECT_EQ(decoded.files[0], FaqText()) << FirstDifference(FaqText(), decoded.files[0]);

  std::string log = ReadFile(robot.plugin_dir() / "quorbel.log");
  EXPECT_TRUE(log.ends_with(" John Smith 2:100/1 faq.txt\r\n")) << log;
  EXPECT_EQ(log.find("\r\n"), log.size() - 2) << "one line";

  // Nothing else changed anywhere: no trap was read, emptied or removed,
  // no file made elsewhere, and both work files are gone.
  std::map<std::string, std::string> after = Snapshot(robot.top());
  std::string root = robot.root().lexically_relative(robot.top()).string() + "/";
  std::string queue_text;
  for (const std::string& line : result.queue_lines) queue_text += line + "\r\n";
  const std::string queue = root + std::string(fido::kQueueFileName);
  EXPECT_EQ(after[queue], "f:" + queue_text);
  after.erase(queue);
  before.erase(queue);
  EXPECT_EQ(after.erase(root + TreeName({fido::kPluginsFolder, "LIB", "quorbel.log"})), 1u);
  // The record of serials the run made, whole (a header and one bucket),
  // in the deep HOLD.
  const std::string record = root + TreeName({fido::kHoldFolder, fido::SerialRecord::kFileName});
  EXPECT_EQ(after[record].size(), 2 + 2 * fido::SerialRecord::kPageSize);
  EXPECT_EQ(after.erase(record), 1u);
  for (const std::string& message : sent) EXPECT_EQ(after.erase(root + message), 1u) << message;
  EXPECT_EQ(after, before);
  EXPECT_FALSE(traps.empty()) << "each depth cuts some path beside an existing folder";
}

TEST(PathsTest, RobotInADeepFolderServesWhole) {
  for (const Depth& depth : kDepths) {
    for (const char* kind : {"N", "P"}) ServeFromDepth(depth, kind);
  }
}

// The robot's hold directory spelt otherwise than the program builds it:
// every queue line names a file that exists, with the directory as on disk.
TEST(PathsTest, QueueLinesSpellTheHoldDirectoryAsOnDisk) {
  for (const char* folder : {"Hold", "hold"}) {
    for (const char* kind : {"N", "P"}) {
      RobotTree robot;
      robot.WritePluginFile("files.lst", "faq faq.txt\r\n");
      WriteFile(robot.archives_dir() / "faq.txt", FaqText());
      fs::rename(robot.hold_dir(), robot.root() / folder);
      RobotTree::Result result = robot.Run(TypicalArguments("faq", kind, "100"));
      EXPECT_EQ(result.exit_code, 254) << folder << " " << kind;
      ASSERT_EQ(result.queue_lines.size(), 3u) << folder << " " << kind;
      for (const std::string& line : result.queue_lines) {
        fs::path path = ParsedQueueLine(line).path;
        EXPECT_EQ(path.parent_path(), robot.root() / folder) << line;
        EXPECT_TRUE(fs::is_regular_file(path)) << line;
      }
    }
  }
}

// What `find` lists below `top`: kind, size, change time and path of every
// entry. Unlike the standard library, find walks a tree deeper than
// PATH_MAX.
std::string Listing(const fs::path& top) {
  fs::path out = top.string() + ".listing";
  std::string command = "cd " + ShellQuote(top.string()) +
                        " && find . -printf '%y %s %T@ %p\\n' | LC_ALL=C sort > " +
                        ShellQuote(out.string());
  if (std::system(command.c_str()) != 0) throw std::runtime_error("find failed");
  std::string listing = ReadFile(out);
  fs::remove(out);
  return listing;
}

// Removes a folder deeper than the standard library can walk, with rm.
struct DeepFolder {
  ~DeepFolder() {
    std::string command = "rm -rf " + ShellQuote(path.string());
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "cannot remove " << path;
  }
  fs::path path;
};

// A plug-in folder whose path is longer than the host takes: the run can
// read none of its files, so it ends as without a catalogue ("Error! 1",
// exit 0), and it touches nothing, neither in that folder nor the file
// where that path, cut at 255 characters, would have led.
TEST(PathsTest, PluginFolderBeyondTheHostLimitTouchesNothing) {
  RobotTree robot;
  // The plug-in's name leads through folders below PLUGINS/LIB.
  std::string name = "LIB";
  std::string cd = "cd " + ShellQuote(robot.plugin_dir().string());
  const std::string part(200, 'p');
  while (robot.root().string().size() + 9 + name.size() <= 4200) {
    name += "/" + part;
    cd += " && cd -P " + part;  // sh would chdir to the whole path
  }
  DeepFolder deep{robot.plugin_dir() / part};
  std::string relative = name.substr(4);
  std::string make =
      "cd " + ShellQuote(robot.plugin_dir().string()) + " && mkdir -p " +
      ShellQuote(relative + "/" + std::string(fido::kArchivesFolder)) + " && " + cd +
      " && printf 'faq faq.txt\\r\\n' > files.lst" + " && printf 'LOG YES\\r\\n' > quorbel.cfg" +
      " && printf 'sent from too deep' > " + std::string(fido::kArchivesFolder) + "/faq.txt";
  ASSERT_EQ(std::system(make.c_str()), 0);
  std::string folder = (robot.root() / fido::kPluginsFolder).string() + "/" + name + "/";
  ASSERT_GT(folder.size(), 4096u);
  std::string cut = folder.substr(0, kCut);
  WriteFile(cut, "faq faq.txt\r\n");
  std::string before = Listing(robot.top());

  RobotTree::Result result =
      robot.Run({name, "faq", "400", "Night_Owl", "2:100/9", "John_Smith", "2:100/1", "N", "A"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.console, "Error! 1\n");
  EXPECT_TRUE(result.hold_files.empty());
  EXPECT_TRUE(result.queue_lines.empty());
  EXPECT_EQ(ReadFile(cut), "faq faq.txt\r\n");
  EXPECT_EQ(Listing(robot.top()), before);
}

// A NUL byte in a catalogue's name cuts no path and no command short: the
// host would read either only up to the NUL, which names another file.
TEST(PathsTest, NamesHoldingANulAreNoOtherFiles) {
  {
    // The file name: it cannot be opened, so the run ends as for a source
    // that is not there (exit 0), and the file whose name stops at the NUL
    // is neither sent nor removed.
    RobotTree robot;
    robot.WritePluginFile("files.lst", "faq fa\0q.txt\r\n"s);
    WriteFile(robot.archives_dir() / "fa", "not this one");
    RobotTree::Result result = robot.Run(TypicalArguments());
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.console, "FAQ\nFAQ\n");
    EXPECT_TRUE(result.hold_files.empty());
    EXPECT_TRUE(result.queue_lines.empty());
    EXPECT_EQ(ReadFile(robot.archives_dir() / "fa"), "not this one");
    EXPECT_FALSE(fs::exists(robot.plugin_dir() / fido::kSectionFileName));
  }
  {
    // The archive name, in the archiver command: it is not run at all,
    // rather than run on the archive whose name stops at the NUL.
    RobotTree robot;
    robot.WritePluginFile("files.lst", "[ARCHIVE=fa\0q.zip]\r\nfaq faq.txt\r\n"s);
    robot.WritePluginFile("archives.ext", "zip touch %\r\n");
    RobotTree::Result result = robot.Run(TypicalArguments());
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_FALSE(fs::exists(robot.archives_dir() / "fa"));
  }
}

}  // namespace
}  // namespace quorbel::testing
