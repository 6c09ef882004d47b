// Whole runs fed broken or hostile input: each ends with the exit code the
// design gives, leaves no partial output and finishes in bounded time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "tests/support/robot.h"

namespace quorbel::testing {
namespace {

namespace fs = std::filesystem;

std::string Repeat(std::string_view text, std::size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// A plug-in that serves "faq" from a file lying unpacked in ARCHIVES.
void Standard(RobotTree& robot) {
  robot.WritePluginFile("files.lst", "faq faq.txt\r\n");
  WriteFile(robot.archives_dir() / "faq.txt", Repeat("Frequently asked.\r\n", 500));
}

// Every queue line names a complete message or packet in HOLD, and nothing
// else lies there but lastread and what the case put there itself.
void ExpectNoPartialOutput(const RobotTree& robot, const std::string& name) {
  for (const std::string& line : robot.QueueLines()) {
    if (line == "X#old") continue;  // the robot's own line of one case
    ASSERT_GE(line.size(), 2u) << name;
    fs::path path = line.substr(2);
    ASSERT_TRUE(fs::exists(path)) << name << ": queued " << line;
    std::string bytes = ReadFile(path);
    if (line[1] == '#') {
      ASSERT_GE(bytes.size(), 193u) << name;
      EXPECT_EQ(bytes.substr(bytes.size() - 3), std::string("\r\r\0", 3)) << name;
    } else {
      ASSERT_EQ(line[1], '$') << name;
      EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\r\0\0\0", 4)) << name;
    }
  }
  for (const std::string& file : robot.HoldFiles()) {
    bool message = file.ends_with(".msg") || file.ends_with(".pkt");
    EXPECT_TRUE(message || file == "lastread" || file.starts_with("keep")) << name << ": " << file;
  }
}

struct Case {
  std::string name;
  std::function<void(RobotTree&)> setup;
  std::vector<std::string> arguments;
  int exit_code;
  std::function<void(RobotTree&, const RobotTree::Result&)> check;
  bool unprivileged = false;  // file modes must bind (see RobotTree::Options)
};

// Bytes of no text: high bytes, NULs and line ends, never a word that names
// a program.
std::string Binary(std::size_t n) {
  std::string junk;
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t r = i * 7919 % 131;
    junk += r == 128 ? '\r' : r == 129 ? '\0' : r == 130 ? '\n' : static_cast<char>(0x80 | r);
  }
  return junk;
}

std::vector<std::string> Args(std::string lines = "400", std::string key = "faq",
                              std::string own = "2:100/9", std::string to = "2:100/1",
                              std::string kind = "N") {
  return {"LIB",        std::move(key), std::move(lines), "Night_Owl", std::move(own),
          "John_Smith", std::move(to),  std::move(kind),  "A"};
}

void Sent(int messages, RobotTree& robot, const RobotTree::Result& result) {
  EXPECT_EQ(static_cast<int>(result.queue_lines.size()), messages);
  (void)robot;
}

TEST(HostileTest, Table) {
  auto sent = [](int n) {
    return [n](RobotTree& robot, const RobotTree::Result& result) { Sent(n, robot, result); };
  };
  auto nothing = sent(0);
  // The lock on the serial record that a stranger holds through a run.
  auto stranger = std::make_shared<std::unique_ptr<platform::File>>();
  const std::vector<Case> cases = {
      {"lines $FFFFFFFF", Standard, Args("$FFFFFFFF"), 254, sent(1)},
      {"lines 99999999999", Standard, Args("99999999999"), 254, sent(1)},
      {"lines -0", Standard, Args("-0"), 254, sent(1)},
      {"lines +", Standard, Args("+"), 254, sent(1)},
      {"lines $", Standard, Args("$"), 254, sent(1)},
      {"lines 0", Standard, Args("0"), 254, sent(1)},
      {"lines -5", Standard, Args("-5"), 254, sent(1)},
      {"lines 1", Standard, Args("1"), 254, sent(212)},
      {"key $(touch x)", Standard, Args("400", "$(touch x)"), 255,
       [](RobotTree& robot, const RobotTree::Result&) {
         EXPECT_FALSE(fs::exists(robot.root() / "x"));
         EXPECT_FALSE(fs::exists(robot.archives_dir() / "x"));
       }},
      {"key ;rm", Standard, Args("400", ";rm -rf ARCHIVES"), 255,
       [](RobotTree& robot, const RobotTree::Result&) {
         EXPECT_TRUE(fs::exists(robot.archives_dir() / "faq.txt"));
       }},
      {"key in backquotes",
       [](RobotTree& robot) {
         Standard(robot);
         robot.WritePluginFile("files.lst", "`touch_y` faq.txt\r\n");
         robot.WritePluginFile("archives.ext", "txt true %\r\n");
       },
       Args("400", "`touch_y`"), 254,
       [](RobotTree& robot, const RobotTree::Result& result) {
         EXPECT_EQ(result.queue_lines.size(), 1u);
         EXPECT_FALSE(fs::exists(robot.root() / "y"));
         EXPECT_FALSE(fs::exists(robot.archives_dir() / "y"));
       }},
      {"key ../..", Standard, Args("400", "../.."), 255, nothing},
      {"own address with a letter", Standard, Args("400", "faq", "2:100/9a"), 254, nothing},
      {"requester address with a minus", Standard, Args("400", "faq", "2:100/9", "2:100/-1"), 254,
       nothing},
      {"six-digit numbers", Standard, Args("400", "faq", "999999:100/9", "2:100100/1"), 254,
       sent(1)},
      {"empty addresses", Standard, Args("400", "faq", "", ""), 254, sent(1)},
      {"empty files.lst", [](RobotTree& r) { r.WritePluginFile("files.lst", ""); }, Args(), 255,
       nothing},
      {"binary files.lst",
       [](RobotTree& r) {
         std::string junk;
         for (int i = 0; i < 70000; ++i) junk += static_cast<char>((i * 7919) % 256);
         r.WritePluginFile("files.lst", junk);
       },
       Args(), 255, nothing},
      {"NUL-filled files",
       [](RobotTree& r) {
         Standard(r);
         r.WritePluginFile("archives.ext", std::string(5000, '\0'));
         r.WritePluginFile("quorbel.cfg", std::string(5000, '\0'));
         r.WritePluginFile("header.tpl", std::string(5000, '\0'));
       },
       Args(), 254, sent(1)},
      {"one 10 MB line in every file",
       [](RobotTree& r) {
         Standard(r);
         std::string line(10 << 20, 'w');
         r.WritePluginFile("files.lst", "faq faq.txt\r\n" + line);
         r.WritePluginFile("archives.ext", line);
         r.WritePluginFile("quorbel.cfg", "ORIGIN " + line);
         r.WritePluginFile("header.tpl", "@@@FILE" + line);
       },
       Args(), 254, sent(1)},
      {"100,000 lines in every file",
       [](RobotTree& r) {
         Standard(r);
         std::string many = Repeat("zzz nothing here @@@FILE @@@@@@DATE\r\n", 100000);
         r.WritePluginFile("files.lst", many + "faq faq.txt\r\n");
         r.WritePluginFile("archives.ext", many);
         r.WritePluginFile("quorbel.cfg", many);
         r.WritePluginFile("header.tpl", Repeat("line @@@FNAME\r\n", 3000));
       },
       Args(), 254, sent(1)},
      {"no final line end and Ctrl-Z",
       [](RobotTree& r) {
         Standard(r);
         r.WritePluginFile("files.lst", "faq faq.txt");
         r.WritePluginFile("quorbel.cfg",
                           "LOG YES\x1a"
                           "ORIGIN never");
         r.WritePluginFile("header.tpl",
                           "Hello\x1a"
                           "never shown");
       },
       Args(), 254,
       [](RobotTree& robot, const RobotTree::Result& result) {
         EXPECT_EQ(result.queue_lines.size(), 1u);
         EXPECT_TRUE(fs::exists(robot.plugin_dir() / "quorbel.log"));
       }},
      {"empty archives.ext, quorbel.cfg and header.tpl",
       [](RobotTree& r) {
         Standard(r);
         r.WritePluginFile("archives.ext", "");
         r.WritePluginFile("quorbel.cfg", "");
         r.WritePluginFile("header.tpl", "");
       },
       Args(), 254,
       [](RobotTree& robot, const RobotTree::Result& result) {
         EXPECT_EQ(result.queue_lines.size(), 1u);
         EXPECT_FALSE(fs::exists(robot.plugin_dir() / "quorbel.log"));
       }},
      {"binary archives.ext, quorbel.cfg and header.tpl",
       [](RobotTree& r) {
         Standard(r);
         r.WritePluginFile("archives.ext", Binary(70000));
         r.WritePluginFile("quorbel.cfg", Binary(70000));
         r.WritePluginFile("header.tpl", Binary(70000));
       },
       Args(), 254, sent(1)},
      {"NUL-filled files.lst",
       [](RobotTree& r) {
         Standard(r);
         r.WritePluginFile("files.lst", std::string(5000, '\0'));
       },
       Args(), 255, nothing},
      {"header.tpl of 100,000 lines",
       [](RobotTree& r) {
         Standard(r);
         r.WritePluginFile("header.tpl", Repeat("Dear @@@FNAME, @@@@@@DATE\r\n", 100000));
       },
       Args(), 254, sent(1)},
      {"no final line end anywhere",
       [](RobotTree& r) {
         Standard(r);
         r.WritePluginFile("files.lst", "faq faq.txt");
         r.WritePluginFile("archives.ext", "txt true %");
         r.WritePluginFile("quorbel.cfg", "LOG YES");
         r.WritePluginFile("header.tpl", "Hello");
       },
       Args(), 254,
       [](RobotTree& robot, const RobotTree::Result& result) {
         EXPECT_EQ(result.queue_lines.size(), 1u);
         EXPECT_TRUE(fs::exists(robot.plugin_dir() / "quorbel.log"));
       }},
      {"Ctrl-Z ends files.lst and archives.ext",
       [](RobotTree& r) {
         Standard(r);
         r.WritePluginFile("files.lst",
                           "faq faq.txt\r\n\x1a"
                           "faq other.txt\r\n");
         r.WritePluginFile("archives.ext",
                           "txt true %\r\n\x1a"
                           "zip touch ctrl-z-ignored\r\n");
       },
       Args(), 254,
       [](RobotTree& robot, const RobotTree::Result& result) {
         EXPECT_EQ(result.queue_lines.size(), 1u);
         EXPECT_FALSE(fs::exists(robot.archives_dir() / "ctrl-z-ignored"));
       }},
      {"read-only hold directory, stored messages",
       [](RobotTree& r) {
         Standard(r);
         fs::permissions(r.hold_dir(), fs::perms::owner_read | fs::perms::owner_exec |
                                           fs::perms::group_read | fs::perms::group_exec |
                                           fs::perms::others_read | fs::perms::others_exec);
       },
       Args(), 254,
       [](RobotTree& robot, const RobotTree::Result& result) {
         EXPECT_TRUE(result.queue_lines.empty());
         EXPECT_TRUE(result.hold_files.empty());
         EXPECT_EQ(ReadFile(robot.queue_file()), "");
       },
       true},
      {"read-only hold directory, packets",
       [](RobotTree& r) {
         Standard(r);
         fs::permissions(r.hold_dir(),
                         fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                         fs::perm_options::remove);
       },
       Args("400", "faq", "2:100/9", "2:100/1", "P"), 254,
       [](RobotTree&, const RobotTree::Result& result) {
         EXPECT_TRUE(result.queue_lines.empty());
         EXPECT_TRUE(result.hold_files.empty());
       },
       true},
      {"read-only queue.dat",
       [](RobotTree& r) {
         Standard(r);
         WriteFile(r.queue_file(), "X#old\r\n");
         fs::permissions(r.queue_file(),
                         fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                         fs::perm_options::remove);
       },
       Args("40"), 254,
       [](RobotTree& robot, const RobotTree::Result& result) {
         // Every message stays in HOLD, complete; no line reaches the queue.
         EXPECT_EQ(ReadFile(robot.queue_file()), "X#old\r\n");
         EXPECT_EQ(result.hold_files.size(), 6u);
       },
       true},
      {"missing hold directory",
       [](RobotTree& r) {
         Standard(r);
         fs::remove_all(r.hold_dir());
       },
       Args(), 254, nothing},
      {"hold directory is a file",
       [](RobotTree& r) {
         Standard(r);
         fs::remove_all(r.hold_dir());
         WriteFile(r.hold_dir(), "not a directory");
       },
       Args("400", "faq", "2:100/9", "2:100/1", "P"), 254, nothing},
      {"missing ARCHIVES directory",
       [](RobotTree& r) {
         r.WritePluginFile("files.lst", "[ARCHIVE=A.ZIP]\r\nfaq faq.txt\r\n");
         r.WritePluginFile("archives.ext", "zip unzip -o %\r\n");
         fs::remove_all(r.archives_dir());
       },
       Args(), 0, nothing},
      {"queue.dat missing",
       [](RobotTree& r) {
         Standard(r);
         fs::remove(r.queue_file());
       },
       Args(), 254,
       [](RobotTree& robot, const RobotTree::Result& result) {
         EXPECT_FALSE(fs::exists(robot.queue_file()));
         EXPECT_EQ(result.hold_files.size(), 1u);
       }},
      {"queue.dat ending in Ctrl-Z",
       [](RobotTree& r) {
         Standard(r);
         WriteFile(r.queue_file(), "X#old\r\n\x1a");
       },
       Args(), 254,
       [](RobotTree& robot, const RobotTree::Result&) {
         std::string queue = ReadFile(robot.queue_file());
         EXPECT_EQ(queue.substr(0, 7), "X#old\r\n");
         EXPECT_EQ(queue.find('\x1a'), std::string::npos);
       }},
      {"lastread empty",
       [](RobotTree& r) {
         Standard(r);
         WriteFile(r.hold_dir() / "lastread", "");
       },
       Args(), 254,
       [](RobotTree& robot, const RobotTree::Result&) {
         EXPECT_TRUE(fs::exists(robot.hold_dir() / "1.msg"));
       }},
      {"lastread of one byte",
       [](RobotTree& r) {
         Standard(r);
         WriteFile(r.hold_dir() / "lastread", "\x05");
       },
       Args(), 254,
       [](RobotTree& robot, const RobotTree::Result&) {
         EXPECT_TRUE(fs::exists(robot.hold_dir() / "1.msg"));
       }},
      {"lastread 65535 with 65535.msg present",
       [](RobotTree& r) {
         Standard(r);
         WriteFile(r.hold_dir() / "lastread", std::string("\xff\xff", 2));
         WriteFile(r.hold_dir() / "65535.msg", "keep");
       },
       Args(), 254,
       [](RobotTree& robot, const RobotTree::Result&) {
         EXPECT_TRUE(fs::exists(robot.hold_dir() / "0.msg"));
         EXPECT_EQ(ReadFile(robot.hold_dir() / "65535.msg"), "keep");
       }},
      {"serial record of random bytes",
       [](RobotTree& r) {
         Standard(r);
         WriteFile(r.serial_record(), RandomBytes(16400, 9));
       },
       Args("40"), 254,
       [](RobotTree& robot, const RobotTree::Result& result) {
         EXPECT_EQ(result.queue_lines.size(), 6u);
         std::string record = ReadFile(robot.serial_record());
         EXPECT_EQ(record.size(), 16400u);
         EXPECT_TRUE(record.starts_with("QBSERIAL")) << "written anew";
       }},
      {"serial record cut short, packets",
       [](RobotTree& r) {
         Standard(r);
         WriteFile(r.serial_record(), std::string("QBSERIAL\x01\x00\x00\x10", 12));
       },
       Args("40", "faq", "2:100/9", "2:100/1", "P"), 254,
       [](RobotTree& robot, const RobotTree::Result& result) {
         EXPECT_EQ(result.queue_lines.size(), 6u);
         EXPECT_EQ(ReadFile(robot.serial_record()).size(), 16400u);
       }},
      {"serial record read-only",
       [](RobotTree& r) {
         Standard(r);
         WriteFile(r.serial_record(), "theirs");
         fs::permissions(r.serial_record(),
                         fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
       },
       Args("40"), 254,
       [](RobotTree& robot, const RobotTree::Result& result) {
         EXPECT_EQ(result.queue_lines.size(), 6u);
         EXPECT_EQ(ReadFile(robot.serial_record()), "theirs");
       },
       true},
      {"serial record is a directory",
       [](RobotTree& r) {
         Standard(r);
         fs::create_directories(r.serial_record());
       },
       Args("40", "faq", "2:100/9", "2:100/1", "P"), 254, sent(6)},
      {"serial record is a link",
       [](RobotTree& r) {
         Standard(r);
         WriteFile(r.root() / "elsewhere", "keep");
         fs::create_symlink(r.root() / "elsewhere", r.serial_record());
       },
       Args("40"), 254,
       [](RobotTree& robot, const RobotTree::Result& result) {
         EXPECT_EQ(result.queue_lines.size(), 6u);
         EXPECT_EQ(ReadFile(robot.root() / "elsewhere"), "keep");
         EXPECT_TRUE(fs::is_symlink(robot.serial_record()));
       }},
      {"serial record is a FIFO",
       [](RobotTree& r) {
         Standard(r);
         ASSERT_EQ(std::system(("mkfifo " + ShellQuote(r.serial_record().string())).c_str()), 0);
       },
       Args("40"), 254, sent(6)},
      {"serial record locked for ever by a stranger",
       [stranger](RobotTree& r) {
         Standard(r);
         WriteFile(r.serial_record(), "theirs");
         bool busy = false;
         *stranger = platform::HostFileSystem().TryOpenLocked(r.serial_record().string(), &busy);
         ASSERT_NE(*stranger, nullptr);
       },
       Args("40"), 254,
       [stranger](RobotTree& robot, const RobotTree::Result& result) {
         stranger->reset();
         EXPECT_EQ(result.queue_lines.size(), 6u);
         EXPECT_EQ(ReadFile(robot.serial_record()), "theirs");
       }},
      {"empty source",
       [](RobotTree& r) {
         r.WritePluginFile("files.lst", "faq faq.txt\r\n");
         WriteFile(r.archives_dir() / "faq.txt", "");
       },
       Args(), 254, nothing},
      {"archiver that fails",
       [](RobotTree& r) {
         r.WritePluginFile("files.lst", "[ARCHIVE=A.ZIP]\r\nfaq faq.txt\r\n");
         r.WritePluginFile("archives.ext", "zip false %\r\n");
       },
       Args(), 0, nothing},
      {"archiver that is missing",
       [](RobotTree& r) {
         r.WritePluginFile("files.lst", "[ARCHIVE=A.ZIP]\r\nfaq faq.txt\r\n");
         r.WritePluginFile("archives.ext", "zip no-such-archiver %\r\n");
       },
       Args(), 0, nothing},
  };
  int passed = 0;
  for (const Case& c : cases) {
    const ::testing::TestResult* outcome =
        ::testing::UnitTest::GetInstance()->current_test_info()->result();
    int failures_before = outcome->total_part_count();
    RobotTree robot;
    c.setup(robot);
    RobotTree::Options options;
    options.timeout_seconds = 60;
    options.unprivileged = c.unprivileged;
    RobotTree::Result result = robot.Run(c.arguments, options);
    EXPECT_EQ(result.exit_code, c.exit_code) << c.name << "\n" << result.console;
    ExpectNoPartialOutput(robot, c.name);
    c.check(robot, result);
    if (outcome->total_part_count() == failures_before) ++passed;
  }
  std::cout << "hostile input: " << cases.size() << " cases, " << passed
            << " kept every invariant\n";
}

TEST(HostileTest, SourceOfSeveralGigabytes) {
  // A sparse file past 2^31 bytes: the section count needs the whole size.
  RobotTree robot;
  robot.WritePluginFile("files.lst", "big big.bin\r\n");
  fs::path big = robot.archives_dir() / "big.bin";
  WriteFile(big, "");
  fs::resize_file(big, (std::uintmax_t{5} << 29) + 1);  // 2.5 GiB and a byte
  RobotTree::Options options;
  options.timeout_seconds = 300;
  RobotTree::Result result =
      robot.Run({"LIB", "big", "3000000", "R", "2:1/1", "S", "2:1/2", "X", "A"}, options);
  EXPECT_EQ(result.exit_code, 254);
  EXPECT_TRUE(result.queue_lines.empty());
  EXPECT_FALSE(fs::exists(big));
}

}  // namespace
}  // namespace quorbel::testing
