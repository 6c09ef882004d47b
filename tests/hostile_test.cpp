// Whole runs fed broken or hostile input: each ends with the exit code the
// robot is to see for it, leaves no partial output and finishes in bounded time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fido/robot_tree.h"
#include "fido/serial_record.h"
#include "platform/file_system.h"
#include "tests/support/decoders.h"
#include "tests/support/hold.h"
#include "tests/support/robot.h"
#include "tests/support/sanitized.h"

namespace quorbel::testing {
namespace {

namespace fs = std::filesystem;

// Builds the text of `times` copies in a single allocation, because the length is known
// beforehand. Zero copies give an empty string.
std::string Repeat(std::string_view text, std::size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// A plug-in that serves "faq" from a file lying unpacked in ARCHIVES.
void Standard(RobotTree& robot) {
  robot.WritePluginFile("files.lst", "faq faq.txt\r\n");
  // The numbers in the cases rest on this size: 19 bytes 500 times are 9,500 bytes, which at 45
  // bytes a UU line make 212 lines. That is one section at 400 lines, 6 at 40 and 212 at 1.
  WriteFile(robot.archives_dir() / "faq.txt", Repeat("Frequently asked.\r\n", 500));
}

// Every queue line names a complete message or packet in HOLD, and nothing
// else lies there but lastread and what the case put there itself.
void ExpectNoPartialOutput(const RobotTree& robot, const std::string& name) {
  // A line that does not parse, or that names a file that is gone, ends this helper only. The
  // caller goes on to its other checks, and the test still counts as failed.
  for (const std::string& line : robot.QueueLines()) {
    if (line == "X#old") continue;  // the robot's own line of one case
    fido::QueueLine queued;
    ASSERT_TRUE(fido::ParseQueueLine(line, &queued)) << name << ": " << line;
    fs::path path = queued.path;
    ASSERT_TRUE(fs::exists(path)) << name << ": queued " << line;
    std::string bytes = ReadFile(path);
    if (queued.kind == fido::QueuedKind::kStoredMessage) {
      // Besides rejecting a stub, the minimum length keeps the subtraction in the next check from
      // wrapping below zero.
      ASSERT_GE(bytes.size(), 193u) << name;
      // The length is given explicitly, as a string built from the bare literal would stop before
      // the NUL that the comparison is about.
      EXPECT_EQ(bytes.substr(bytes.size() - 3), std::string("\r\r\0", 3)) << name;
    } else {
      EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\r\0\0\0", 4)) << name;
    }
  }
  // The opposite direction looks at names only. So a message that never reached queue.dat, or a
  // 65535.msg that a case planted with other content, passes here.
  for (const std::string& file : robot.HoldFiles()) {
    bool message = file.ends_with(".msg") || file.ends_with(".pkt");
    EXPECT_TRUE(message || file == "lastread" || file.starts_with("keep")) << name << ": " << file;
  }
}

// One row of the table. The codes it expects fall into three groups: 254 for a request carried
// through, even if there was nothing to send; 255 for an unknown key, a refused argument or a stop
// signal; 0 for a failure that leaves the request unserved. Rows are filled by position, so the
// members with defaults stand last and a row may leave them out.
struct Case {
  std::string name;
  // Runs before the tree is recorded, so whatever it plants counts as the robot's own and has to
  // outlive the run.
  std::function<void(RobotTree&)> setup;
  std::vector<std::string> arguments;
  int exit_code;
  // Runs after the checks common to all cases and adds what those cannot know, such as the number
  // of messages or a file that the common checks would let go.
  std::function<void(RobotTree&, const RobotTree::Result&)> check;
  bool unprivileged = false;        // file modes must bind (see RobotTree::Options)
  RobotTree::Options options = {};  // how the robot starts the run
  std::string folder = {};          // the robot directory's own name
};

// What a run may change in its robot tree: messages it adds to HOLD, the
// record of serials there, lines it appends to queue.dat and the log (after
// cutting a Ctrl-Z at the end), its section file, the extracted file it
// deletes, and what the archiver leaves in ARCHIVES. Everything else stays
// byte for byte.
bool Appended(const std::string& before, const std::string& after) {
  std::string kept = before;
  // Only the last 128 bytes are searched for the Ctrl-Z; an earlier one is ordinary content that
  // has to stay. For "X#old\r\n" followed by Ctrl-Z the search finds position 7, and the new
  // content must begin with the 7 bytes before it.
  std::size_t tail = kept.size() > 128 ? kept.size() - 128 : 0;
  std::size_t ctrl_z = kept.find('\x1a', tail);
  if (ctrl_z != std::string::npos) kept.resize(ctrl_z);
  // A file that became shorter than the kept part fails as well, since compare then sees a shorter
  // string.
  return after.compare(0, kept.size(), kept) == 0;
}

// Compares two snapshots of the tree, keyed by path, in two passes: the first finds files removed
// or changed, the second finds files that are new. Cases that aim at some other file of the robot,
// such as victim.txt, rely on this and need no check of their own.
void ExpectLeftAlone(const std::map<std::string, std::string>& before,
                     const std::map<std::string, std::string>& after, const std::string& name) {
  // The empty last component leaves a separator at the end, so that file names can be appended
  // directly and prefix tests match whole folder names.
  const std::string plugin = TreeName({fido::kPluginsFolder, "LIB", ""});
  const std::string archives = plugin + TreeName({fido::kArchivesFolder, ""});
  const std::string section = plugin + std::string(fido::kSectionFileName);
  const std::string hold = TreeName({fido::kHoldFolder, ""});
  const std::set<std::string> appended = {std::string(fido::kQueueFileName),
                                          plugin + "quorbel.log"};
  // Because faq.txt may vanish without complaint, a case in which it has to stay must check that
  // itself.
  const std::set<std::string> removable = {archives + "faq.txt", section};
  const std::string record = hold + std::string(fido::SerialRecord::kFileName);
  for (const auto& [path, was] : before) {
    auto now = after.find(path);
    if (now == after.end()) {
      EXPECT_TRUE(removable.count(path) != 0) << name << ": removed " << path;
    } else if (now->second != was) {
      bool grew = appended.count(path) != 0 && Appended(was, now->second);
      // The section file and the serial record may change in any way here. The cases that plant a
      // foreign record therefore compare its content themselves.
      bool own = path == section || path == record;
      EXPECT_TRUE(grew || own) << name << ": changed " << path;
    }
  }
  for (const auto& [path, now] : after) {
    if (before.count(path) != 0) continue;
    // A new message has to lie directly in HOLD: a further '/' after the folder's prefix means a
    // subfolder, which is not accepted.
    bool message = path.starts_with(hold) && path.find('/', hold.size()) == std::string::npos &&
                   (path.ends_with(".msg") || path.ends_with(".pkt"));
    bool own = path == plugin + "quorbel.log" || path == section || path == record;
    // Anything new below ARCHIVES passes, since an archiver may leave files there. A case that
    // forbids a certain file, such as ctrl-z-ignored, looks for it by name.
    EXPECT_TRUE(message || own || path.starts_with(archives)) << name << ": made " << path;
  }
}

// A failed command marks the test as failed but returns from this helper alone, so the rest of a
// case's setup still runs.
void Shell(const std::string& command) {
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// An archive that the real zip makes of the files `members` (paths below
// `from`), symbolic links stored as links.
void Zip(const fs::path& from, const fs::path& archive, const std::string& members) {
  // The change of folder makes the stored names relative to `from`, so `archive` has to be an
  // absolute path. `members` reaches the shell as it is: the caller quotes names with special
  // characters and may list several.
  Shell("cd " + ShellQuote(from.string()) + " && zip -q -y -X " + ShellQuote(archive.string()) +
        " " + members);
}

// The plug-in serves "faq" from A.ZIP, which holds faq.txt, through unzip.
void ZipArchive(RobotTree& robot, const std::string& member = "faq.txt",
                const std::string& content = Repeat("Frequently asked.\r\n", 500)) {
  robot.WritePluginFile("files.lst", "[ARCHIVE=A.ZIP]\r\nfaq " + member + "\r\n");
  // In a template '%' stands for the archive and '#' for the wanted member. unzip is left to print
  // its messages here, which the case with closed standard streams needs.
  robot.WritePluginFile("archives.ext", "zip unzip -o % #\r\n");
  // The member is packed in a folder outside the robot's tree, so a copy in ARCHIVES can come only
  // from the archiver that the run starts.
  TempDir work;
  WriteFile(work.path() / member, content);
  Zip(work.path(), robot.archives_dir() / "A.ZIP", ShellQuote(member));
}

// The plug-in serves "faq" from A.ARC through a shell script of the test's
// own in ARCHIVES, called with the archive and the file name.
void ScriptArchiver(RobotTree& robot, const std::string& script) {
  robot.WritePluginFile("files.lst", "[ARCHIVE=A.ARC]\r\nfaq faq.txt\r\n");
  robot.WritePluginFile("archives.ext", "arc extract.sh % #\r\n");
  WriteFile(robot.archives_dir() / "A.ARC", "not really an archive");
  WriteFile(robot.archives_dir() / "extract.sh", "#!/bin/sh\n" + script);
  // The template starts the script as a program, which needs the execute bit.
  fs::permissions(robot.archives_dir() / "extract.sh", fs::perms::owner_all);
}

// `before` is shell text that takes effect ahead of the run, for instance "trap '' INT" or "unset
// PATH". Ignored signals and the environment pass on to the programs a shell starts, which is how
// such a state reaches the run.
RobotTree::Options StartedWith(std::string before) {
  RobotTree::Options options;
  options.before = std::move(before);
  return options;
}

RobotTree::Options WithoutProc(std::string how) {
  RobotTree::Options options = StartedWith(std::move(how));
  // Mounting over /proc or unmounting it acts on everything that shares the mounts, so these runs
  // ask for mounts of their own.
  options.own_mounts = true;
  return options;
}

// The signal is named without SIG and sent after `delay_ms`. The delay has to bring it into the
// middle of the run: the cases use 1000 for runs that sit in a wait and 300 for runs busy with
// thousands of messages.
RobotTree::Options Signalled(std::string before, std::string signal, double delay_ms) {
  RobotTree::Options options = StartedWith(std::move(before));
  options.signal = std::move(signal);
  options.signal_delay_ms = delay_ms;
  return options;
}

// The signals an archiver's own process ignores, from its status.
unsigned long long IgnoredSignals(const fs::path& status) {
  std::string text = ReadFile(status);
  std::size_t at = text.find("SigIgn:");
  if (at == std::string::npos) return ~0ull;
  // Skips the 7 characters of "SigIgn:". stoull passes over the blank space that follows, reads
  // the hexadecimal mask and stops at the line end.
  return std::stoull(text.substr(at + 7), nullptr, 16);
}

// In the mask, bit n - 1 stands for signal n. SIGINT is 2 and SIGQUIT is 3, so the value is 2 | 4
// = 6.
constexpr unsigned long long kIntAndQuit = (1ull << (2 - 1)) | (1ull << (3 - 1));

// An archiver that writes part of the file and then dies by a signal, as
// one does when Ctrl-C comes half way.
std::string DiesHalfWay(const std::string& signal) {
  // The script copies 524,288 of the 1,500,000 bytes to its second argument, the wanted file, and
  // then signals its parent, the process that started it. What remains has the right name and a
  // believable size, so only the way the archiver ended tells that it is incomplete.
  return "head -c 524288 ../big.bin > \"$2\"\nkill -" + signal + " $PPID\n";
}

std::uintmax_t SizeOf(const fs::path& path) {
  std::error_code error;
  // The error code form does not throw, so a missing file shows up as size 0 in the failed
  // expectation instead of as an exception.
  std::uintmax_t size = fs::file_size(path, error);
  return error ? 0 : size;
}

void BigSource(RobotTree& robot) {
  // Lies in the plug-in folder, one level above ARCHIVES, where the script reaches it as
  // ../big.bin.
  WriteFile(robot.plugin_dir() / "big.bin", RandomBytes(1500000, 3));
}

// For runs that stop before the first message. The console text is compared as a whole, so it also
// tells how far the run came: empty for arguments refused at once, "^C\n" alone for a stop before
// the request is shown, "FAQ\nFAQ\n" for one that reached the archiver or the source file.
void NothingSent(const RobotTree& robot, const RobotTree::Result& result,
                 const std::string& console) {
  EXPECT_TRUE(result.queue_lines.empty());
  EXPECT_TRUE(result.hold_files.empty());
  EXPECT_EQ(result.console, console);
  EXPECT_FALSE(fs::exists(robot.plugin_dir() / "quorbel.log"));
}

// Bytes of no text: high bytes, NULs and line ends, never a word that names
// a program.
std::string Binary(std::size_t n) {
  std::string junk;
  for (std::size_t i = 0; i < n; ++i) {
    // 131 is prime and does not divide 7919, so each stretch of 131 bytes takes every value of r
    // once: 128 high bytes, a CR, a NUL and an LF. For i = 1, r is 59 and the byte is 0xBB. The
    // same n gives the same bytes on every run.
    std::size_t r = i * 7919 % 131;
    junk += r == 128 ? '\r' : r == 129 ? '\0' : r == 130 ? '\n' : static_cast<char>(0x80 | r);
  }
  return junk;
}

// The parameters stand in the order in which the cases vary them, not in that of the command line,
// which takes the key before the line count. Kind "N" asks for stored messages and "P" for
// packets.
std::vector<std::string> Args(std::string lines = "400", std::string key = "faq",
                              std::string own = "2:100/9", std::string to = "2:100/1",
                              std::string kind = "N") {
  return {"LIB",        std::move(key), std::move(lines), "Night_Owl", std::move(own),
          "John_Smith", std::move(to),  std::move(kind),  "A"};
}

void Sent(int messages, RobotTree& robot, const RobotTree::Result& result) {
  // Counting queue lines is enough here, since ExpectNoPartialOutput has already tied each of them
  // to a finished file in HOLD.
  EXPECT_EQ(static_cast<int>(result.queue_lines.size()), messages);
  (void)robot;
}

// A plug-in that serves "faq" of 401 UU lines, one more than a section of
// the default 400 holds.
void OverOneSection(RobotTree& robot) {
  robot.WritePluginFile("files.lst", "faq faq.txt\r\n");
  // 18,001 bytes are 400 full UU lines of 45 bytes and one more for the last byte. Sections of 400
  // lines thus carry 400 and 1, and sections of 200 carry 200, 200 and 1.
  WriteFile(robot.archives_dir() / "faq.txt", RandomBytes(45 * 400 + 1, 5));
}

// The UU data lines each queued message carries, in order: its section's
// lines but for the section line and the empty line after it, the begin
// line of the first and the end lines of the last. Every section is taken
// to be queued.
std::vector<std::size_t> DataLines(const RobotTree::Result& result) {
  std::vector<StoredMessage> messages = QueuedMessages(result);
  std::vector<std::size_t> counts;
  for (std::size_t k = 1; k <= messages.size(); ++k) {
    std::vector<std::string> lines = SectionLines(messages[k - 1]);
    // The expected line holds both the number and the total, so a message out of order or with a
    // wrong total is reported as having no section line.
    const std::string section =
        "section " + std::to_string(k) + " of " + std::to_string(messages.size()) + " of file ";
    auto at = std::find_if(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.starts_with(section); });
    if (at == lines.end()) {
      ADD_FAILURE() << "message " << k << " has no line '" << section << "...'";
      // The zero keeps the counts in step with the messages, so the comparison in CutAt still
      // shows which section is wrong.
      counts.push_back(0);
      continue;
    }
    // With 401 lines in sections of 400, the first message has 403 lines: counting starts at index
    // 3, after the section, empty and begin lines, and finds 400. The second has 5 lines: counting
    // starts at 2 and stops before the two end lines, which leaves 1.
    std::size_t first = static_cast<std::size_t>(at - lines.begin()) + 2 + (k == 1 ? 1 : 0);
    std::size_t end = lines.size() - (k == messages.size() ? 2 : 0);
    // The sizes are unsigned, so a message too short to hold any data must not reach the
    // subtraction.
    counts.push_back(end > first ? end - first : 0);
  }
  return counts;
}

// The run cut its `total` UU lines into sections of `n`: every message but
// the last carries n of them.
void CutAt(std::size_t n, std::size_t total, const RobotTree::Result& result) {
  // A total of 401 with n = 200 gives 200, 200 and then the remainder 1; a total of 212 with n = 1
  // gives 212 ones and no remainder. n must not be 0.
  std::vector<std::size_t> expected(total / n, n);
  if (total % n != 0) expected.push_back(total % n);
  EXPECT_EQ(DataLines(result), expected) << n << " lines a section";
}

// Every case of hostile input or surroundings, with what it must give.
std::vector<Case> MakeHostileCases() {
  auto sent = [](int n) {
    // The number is captured by value, because the returned function is kept in the table long
    // after this call has ended.
    return [n](RobotTree& robot, const RobotTree::Result& result) { Sent(n, robot, result); };
  };
  auto nothing = sent(0);
  auto cut_at = [](std::size_t n, std::size_t total) {
    return [n, total](RobotTree&, const RobotTree::Result& result) { CutAt(n, total, result); };
  };
  // The lock on the serial record that a stranger holds through a run.
  auto stranger = std::make_shared<std::unique_ptr<platform::File>>();
  // A hard link at the record's name: the file it shares is untouched, and
  // the run's own serials are still distinct.
  auto linked_record = [](RobotTree& robot, const RobotTree::Result& result) {
    // 212 UU lines at 40 a section are five full sections and one of 12.
    EXPECT_EQ(result.queue_lines.size(), 6u);
    // The same arguments give the same bytes again, so the expected content need not be kept from
    // the setup.
    EXPECT_EQ(ReadFile(robot.root() / "notes.txt"), RandomBytes(108894, 12));
    // Two links show that the name in HOLD still belongs to the foreign file: the run neither
    // wrote through it nor put a file of its own in its place.
    EXPECT_EQ(fs::hard_link_count(robot.serial_record()), 2u);
    std::set<std::string> serials;
    for (const StoredMessage& message : QueuedMessages(result)) {
      std::string msgid = message.Kludge("MSGID");
      // The serial is what follows the last blank of the MSGID kludge, after the address. The
      // insertion fails for a serial seen before, which reports the duplicate by its full MSGID.
      EXPECT_TRUE(serials.insert(msgid.substr(msgid.rfind(' ') + 1)).second) << msgid;
    }
    EXPECT_EQ(serials.size(), 6u);
  };
  return {
      // Counts below 1 and texts that are no count give 400 lines a
      // section; an accepted count is used as it is.
      {"lines $FFFFFFFF, minus one", OverOneSection, Args("$FFFFFFFF"), 254, cut_at(400, 401)},
      {"lines 99999999999, past 32 bits", OverOneSection, Args("99999999999"), 254,
       cut_at(400, 401)},
      {"lines -0, a signed zero", OverOneSection, Args("-0"), 254, cut_at(400, 401)},
      {"lines +, a sign alone", OverOneSection, Args("+"), 254, cut_at(400, 401)},
      {"lines $, no hexadecimal digit", OverOneSection, Args("$"), 254, cut_at(400, 401)},
      {"lines 0", OverOneSection, Args("0"), 254, cut_at(400, 401)},
      {"lines -5, a negative count", OverOneSection, Args("-5"), 254, cut_at(400, 401)},
      {"lines $C8", OverOneSection, Args("$C8"), 254, cut_at(200, 401)},
      {"lines 1", Standard, Args("1"), 254, cut_at(1, 212)},
      {"key $(touch x)", Standard, Args("400", "$(touch x)"), 255,
       [](RobotTree& robot, const RobotTree::Result&) {
         // A shell that expanded the key would make x in whatever folder it was working in, so
         // both likely ones are checked.
         EXPECT_FALSE(fs::exists(robot.root() / "x"));
         EXPECT_FALSE(fs::exists(robot.archives_dir() / "x"));
       }},
      {"key ;rm", Standard, Args("400", ";rm -rf ARCHIVES"), 255,
       [](RobotTree& robot, const RobotTree::Result&) {
         // ExpectLeftAlone would accept the loss of this file, so only this check shows that the
         // command in the key did not run.
         EXPECT_TRUE(fs::exists(robot.archives_dir() / "faq.txt"));
       }},
      {"key in backquotes",
       [](RobotTree& robot) {
         Standard(robot);
         // Here the key does stand in the catalogue, so the run goes past the lookup and as far as
         // sending, with the backquotes still in the key.
         robot.WritePluginFile("files.lst", "`touch_y` faq.txt\r\n");
         robot.WritePluginFile("archives.ext", "txt true %\r\n");
       },
       Args("400", "`touch_y`"), 254,
       [](RobotTree& robot, const RobotTree::Result& result) {
         EXPECT_EQ(result.queue_lines.size(), 1u);
         EXPECT_FALSE(fs::exists(robot.root() / "y"));
         EXPECT_FALSE(fs::exists(robot.archives_dir() / "y"));
       }},
      {"key ../.., a path upwards", Standard, Args("400", "../.."), 255, nothing},
      {"own address with a letter", Standard, Args("400", "faq", "2:100/9a"), 0, nothing},
      {"requester address with a minus", Standard, Args("400", "faq", "2:100/9", "2:100/-1"), 0,
       nothing},
      // Taken modulo 65536 they would name other nodes.
      {"six-digit numbers", Standard, Args("400", "faq", "999999:100/9", "2:100100/1"), 0, nothing},
      // Addresses without a zone parse to 0:0/0, which no mailer delivers.
      {"empty addresses", Standard, Args("400", "faq", "", ""), 0, nothing},
      {"zone-less requester", Standard, Args("400", "faq", "2:100/9", "5020/1234"), 0, nothing},
      {"zone-less requester, packets", Standard, Args("400", "faq", "2:100/9", "5020/1234", "P"), 0,
       nothing},
      {"zone-less own address", Standard, Args("400", "faq", "100/9"), 0, nothing},
      {"zone-less own address, packets", Standard, Args("400", "faq", "100/9", "2:100/1", "P"), 0,
       nothing},
      {"5D requester", Standard, Args("400", "faq", "2:100/9", "2:5020/1234@fidonet", "P"), 0,
       nothing},
      {"empty files.lst", [](RobotTree& r) { r.WritePluginFile("files.lst", ""); }, Args(), 255,
       nothing},
      {"binary files.lst",
       [](RobotTree& r) {
         std::string junk;
         // As 7919 is odd, each 256 bytes in a row contain every byte value once, Ctrl-Z, NUL and
         // line ends among them. The product stays below 2^31 for all 70,000 steps.
         for (int i = 0; i < 70000; ++i) junk += static_cast<char>((i * 7919) % 256);
         r.WritePluginFile("files.lst", junk);
       },
       Args(), 255, nothing},
      {"NUL-filled files",
       [](RobotTree& r) {
         // The catalogue stays readable, so NULs in the other three files must not keep the
         // request from being served.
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
         // The usable entry comes first and the line of 10,485,760 bytes follows it, without a
         // line end.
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
         // The wanted entry stands behind 100,000 others, so the lookup has to read the catalogue
         // to its end.
         r.WritePluginFile("files.lst", many + "faq faq.txt\r\n");
         // The last entry serves the archive of no extension: one that ends
         // with 0, since a failed archiver fails the run.
         r.WritePluginFile("archives.ext",
                           Repeat("zzz true nothing here @@@FILE @@@@@@DATE\r\n", 100000));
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
         // The log shows that LOG YES was obeyed although Ctrl-Z follows it directly, with no line
         // end between them.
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
         // No log appears when the configuration is empty, in contrast to the cases that say LOG
         // YES.
         EXPECT_FALSE(fs::exists(robot.plugin_dir() / "quorbel.log"));
       }},
      {"binary archives.ext, quorbel.cfg and header.tpl",
       [](RobotTree& r) {
         Standard(r);
         // The bytes are free of ASCII letters, because text in archives.ext can end up being run
         // as a command.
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
         // The literal is split after \x1a because a hexadecimal escape takes every hexadecimal
         // digit that follows, and the 'f' of "faq" is one.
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
         // The entry behind the Ctrl-Z would make this file if it were read and used.
         EXPECT_FALSE(fs::exists(robot.archives_dir() / "ctrl-z-ignored"));
       }},
      {"read-only hold directory, stored messages",
       [](RobotTree& r) {
         Standard(r);
         // Without write permission on the folder no file can be made in it, while reading stays
         // possible for the checks. The case runs unprivileged because root is not held back by
         // file modes.
         fs::permissions(r.hold_dir(), fs::perms::owner_read | fs::perms::owner_exec |
                                           fs::perms::group_read | fs::perms::group_exec |
                                           fs::perms::others_read | fs::perms::others_exec);
       },
       Args(), 0,
       [](RobotTree& robot, const RobotTree::Result& result) {
         EXPECT_TRUE(result.queue_lines.empty());
         EXPECT_TRUE(result.hold_files.empty());
         // An empty queue shows that no line was written for a message that could not be stored.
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
       Args("400", "faq", "2:100/9", "2:100/1", "P"), 0,
       [](RobotTree&, const RobotTree::Result& result) {
         EXPECT_TRUE(result.queue_lines.empty());
         EXPECT_TRUE(result.hold_files.empty());
       },
       true},
      {"read-only queue.dat",
       [](RobotTree& r) {
         Standard(r);
         WriteFile(r.queue_file(), "X#old\r\n");
         // Only the write bits are taken away, so the run can still read the queue and the checks
         // can compare it.
         fs::permissions(r.queue_file(),
                         fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                         fs::perm_options::remove);
       },
       Args("40"), 0,
       [](RobotTree& robot, const RobotTree::Result& result) {
         // Every message stays in HOLD, complete; no line reaches the queue,
         // so no section was sent.
         EXPECT_EQ(ReadFile(robot.queue_file()), "X#old\r\n");
         EXPECT_EQ(result.hold_files.size(), 6u);
       },
       true},
      {"missing hold directory",
       [](RobotTree& r) {
         Standard(r);
         fs::remove_all(r.hold_dir());
       },
       Args(), 0, nothing},
      {"hold directory is a file",
       [](RobotTree& r) {
         Standard(r);
         fs::remove_all(r.hold_dir());
         // The name exists but is a plain file, so a test for mere existence would not notice that
         // nothing can be stored below it.
         WriteFile(r.hold_dir(), "not a directory");
       },
       Args("400", "faq", "2:100/9", "2:100/1", "P"), 0, nothing},
      {"missing hold directory, packets",
       [](RobotTree& r) {
         Standard(r);
         fs::remove_all(r.hold_dir());
       },
       Args("400", "faq", "2:100/9", "2:100/1", "P"), 0, nothing},
      // A kind that selects no writer has nothing to fail.
      {"missing hold directory, kind X",
       [](RobotTree& r) {
         Standard(r);
         fs::remove_all(r.hold_dir());
       },
       Args("400", "faq", "2:100/9", "2:100/1", "X"), 254, nothing},
      {"empty source",
       [](RobotTree& r) {
         r.WritePluginFile("files.lst", "faq faq.txt\r\n");
         // No bytes give no UU lines and so no sections. The run counts as carried through,
         // although nothing is queued.
         WriteFile(r.archives_dir() / "faq.txt", "");
       },
       Args(), 254, nothing},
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
       Args(), 0,
       [](RobotTree& robot, const RobotTree::Result& result) {
         // The run does not create a missing queue. Its message stays in HOLD, but the exit code
         // says that the request was not served.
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
         // The first 7 bytes are the robot's old line, and the Ctrl-Z has to go: whatever comes
         // after it would be past the end for a reader that stops there.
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
         // A single byte is no complete number. The message becomes 1.msg, as with an empty file,
         // and not 6.msg.
         WriteFile(r.hold_dir() / "lastread", "\x05");
       },
       Args(), 254,
       [](RobotTree& robot, const RobotTree::Result&) {
         EXPECT_TRUE(fs::exists(robot.hold_dir() / "1.msg"));
       }},
      {"lastread 65535 with 65535.msg present",
       [](RobotTree& r) {
         Standard(r);
         // These two bytes are 65535, the highest message number, so the next one wraps round to
         // 0. The planted 65535.msg must not be overwritten on the way.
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
         // The damaged content is replaced by a fresh record, not extended, so its size no longer
         // depends on the 16,400 bytes planted.
         EXPECT_EQ(record.size(), 2 * fido::SerialRecord::kPageSize) << "a header and a bucket";
         EXPECT_TRUE(record.starts_with("QBSERIAL")) << "written anew";
       }},
      {"serial record cut short, packets",
       [](RobotTree& r) {
         Standard(r);
         // It begins like a real record but breaks off after 12 bytes. The explicit length is
         // needed for the NULs inside the literal.
         WriteFile(r.serial_record(), std::string("QBSERIAL\x01\x00\x00\x10", 12));
       },
       Args("40", "faq", "2:100/9", "2:100/1", "P"), 254,
       [](RobotTree& robot, const RobotTree::Result& result) {
         EXPECT_EQ(result.queue_lines.size(), 6u);
         EXPECT_EQ(ReadFile(robot.serial_record()).size(), 2 * fido::SerialRecord::kPageSize);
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
         // The record cannot be updated, yet all six messages go out: trouble with the record must
         // not cost the requester the file.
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
         // The link itself has to stay a link. ExpectLeftAlone accepts any change at the record's
         // name, so this is checked here.
         EXPECT_TRUE(fs::is_symlink(robot.serial_record()));
       }},
      // Anyone who can write HOLD can link a file of anyone's there (and
      // `cp -al` backups share files so): it is never written through.
      {"serial record is a second name of a file elsewhere, stored messages",
       [](RobotTree& r) {
         Standard(r);
         WriteFile(r.root() / "notes.txt", RandomBytes(108894, 12));
         fs::create_hard_link(r.root() / "notes.txt", r.serial_record());
       },
       Args("40"), 254, linked_record},
      {"serial record is a second name of a file elsewhere, packets",
       [](RobotTree& r) {
         Standard(r);
         WriteFile(r.root() / "notes.txt", RandomBytes(108894, 12));
         fs::create_hard_link(r.root() / "notes.txt", r.serial_record());
       },
       Args("40", "faq", "2:100/9", "2:100/1", "P"), 254, linked_record},
      {"serial record is a FIFO",
       [](RobotTree& r) {
         Standard(r);
         // A plain open of a FIFO waits for the other end. The run has to get past it, or the time
         // limit set by the test ends it.
         ASSERT_EQ(std::system(("mkfifo " + ShellQuote(r.serial_record().string())).c_str()), 0);
       },
       Args("40"), 254, sent(6)},
      {"serial record locked for ever by a stranger",
       [stranger](RobotTree& r) {
         Standard(r);
         WriteFile(r.serial_record(), "theirs");
         bool busy = false;
         *stranger = platform::HostFileSystem().TryOpenLocked(r.serial_record().string(), &busy);
         // The lock lives as long as the handle. The handle sits in a shared pointer because the
         // setup and the check both need it, and because std::function requires captures that can
         // be copied.
         ASSERT_NE(*stranger, nullptr);
       },
       Args("40"), 254,
       [stranger](RobotTree& robot, const RobotTree::Result& result) {
         // Releases the lock before the record is read, and so that it does not outlast the case.
         stranger->reset();
         EXPECT_EQ(result.queue_lines.size(), 6u);
         EXPECT_EQ(ReadFile(robot.serial_record()), "theirs");
       }},
      {"archiver that fails",
       [](RobotTree& r) {
         r.WritePluginFile("files.lst", "[ARCHIVE=A.ZIP]\r\nfaq faq.txt\r\n");
         // `false` ends with 1 whatever it is given, so the archive named in the catalogue need
         // not exist.
         r.WritePluginFile("archives.ext", "zip false %\r\n");
       },
       Args(), 0, nothing},
      {"archiver that is missing",
       [](RobotTree& r) {
         r.WritePluginFile("files.lst", "[ARCHIVE=A.ZIP]\r\nfaq faq.txt\r\n");
         r.WritePluginFile("archives.ext", "zip no-such-archiver %\r\n");
       },
       Args(), 0, nothing},
      // A host without /proc: the messages get a temporary name instead of
      // none, and every one of them is written.
      {"no /proc: an empty file system on it, stored messages", Standard, Args("40"), 254, sent(6),
       false, WithoutProc("mount -t tmpfs none /proc")},
      {"no /proc: unmounted, packets", Standard, Args("40", "faq", "2:100/9", "2:100/1", "P"), 254,
       sent(6), false, WithoutProc("umount -l /proc")},
      // The archiver ended by a signal half way: what it wrote is not the
      // file. Ctrl-C or SIGQUIT is a stop, any other signal a failure.
      {"archiver stopped by SIGINT half way",
       [](RobotTree& r) {
         BigSource(r);
         ScriptArchiver(r, DiesHalfWay("INT"));
       },
       Args(), 255,
       [](RobotTree& robot, const RobotTree::Result& result) {
         // The last console line, ^C, and exit code 255 mark a stop. The same script dying by
         // SIGKILL gives neither, which is how a stop and a failure are told apart.
         NothingSent(robot, result, "FAQ\nFAQ\n^C\n");
         EXPECT_EQ(SizeOf(robot.archives_dir() / "faq.txt"), 524288u);
       }},
      {"archiver stopped by SIGQUIT half way",
       [](RobotTree& r) {
         BigSource(r);
         ScriptArchiver(r, DiesHalfWay("QUIT"));
       },
       Args(), 255,
       [](RobotTree& robot, const RobotTree::Result& result) {
         NothingSent(robot, result, "FAQ\nFAQ\n^C\n");
       }},
      {"archiver killed by SIGKILL half way",
       [](RobotTree& r) {
         BigSource(r);
         ScriptArchiver(r, DiesHalfWay("KILL"));
       },
       Args(), 0,
       [](RobotTree& robot, const RobotTree::Result& result) {
         NothingSent(robot, result, "FAQ\nFAQ\n");
         EXPECT_EQ(SizeOf(robot.archives_dir() / "faq.txt"), 524288u);
       }},
      // Started with standard input, output and error closed: the archiver's
      // own console text must not land in the file that is sent.
      {"closed standard streams, an archiver that talks", [](RobotTree& r) { ZipArchive(r); },
       Args(), 254,
       [](RobotTree&, const RobotTree::Result& result) {
         std::vector<StoredMessage> messages = QueuedMessages(result);
         ASSERT_EQ(messages.size(), 1u);
         Decoded decoded = Uudecode(PastedParts(messages));
         // The message is decoded in full, since archiver text mixed into the file would leave the
         // number of messages unchanged.
         ASSERT_EQ(decoded.files.size(), 1u) << decoded.log;
         EXPECT_EQ(decoded.files[0], Repeat("Frequently asked.\r\n", 500));
       },
       false,
       [] {
         RobotTree::Options options;
         // With 0, 1 and 2 closed, the next files opened receive those very numbers, and a child
         // that prints would write into them.
         options.closed_streams = true;
         return options;
       }()},
      // Catalogue names that lead out of ARCHIVES: sent, never deleted.
      {"catalogue name ..\\..\\..\\victim.txt",
       [](RobotTree& r) {
         r.WritePluginFile("files.lst", "faq ..\\..\\..\\victim.txt\r\n");
         // Three levels above ARCHIVES is the root of the tree, where this file lies. Its removal
         // would be reported by ExpectLeftAlone.
         WriteFile(r.root() / "victim.txt", "the robot's own file\r\n");
       },
       Args(), 254, sent(1)},
      {"catalogue name ../files.lst",
       [](RobotTree& r) { r.WritePluginFile("files.lst", "faq ../files.lst\r\n"); }, Args(), 254,
       sent(1)},
      {"catalogue name /faq.txt",
       [](RobotTree& r) {
         Standard(r);
         r.WritePluginFile("files.lst", "faq /faq.txt\r\n");
       },
       Args(), 254,
       [](RobotTree& robot, const RobotTree::Result& result) {
         EXPECT_EQ(result.queue_lines.size(), 1u);
         // The common checks would let this file go, so the case itself has to show that a name
         // with a leading slash leaves it in place.
         EXPECT_TRUE(fs::exists(robot.archives_dir() / "faq.txt"));
       }},
      // Links and odd files where the run makes its own section file.
      {"tempfile.$$$ a link to a file of the robot",
       [](RobotTree& r) {
         Standard(r);
         WriteFile(r.root() / "victim.txt", "the robot's own file\r\n");
         fs::create_symlink(r.root() / "victim.txt", r.plugin_dir() / fido::kSectionFileName);
       },
       Args(), 254, sent(1)},
      {"tempfile.$$$ a second name of a file of the robot",
       [](RobotTree& r) {
         Standard(r);
         WriteFile(r.root() / "victim.txt", "the robot's own file\r\n");
         // A hard link looks like any regular file, so writing to the section file in place would
         // change victim.txt, which ExpectLeftAlone reports.
         fs::create_hard_link(r.root() / "victim.txt", r.plugin_dir() / fido::kSectionFileName);
       },
       Args(), 254, sent(1)},
      {"tempfile.$$$ a FIFO",
       [](RobotTree& r) {
         Standard(r);
         Shell("mkfifo " + ShellQuote((r.plugin_dir() / fido::kSectionFileName).string()));
       },
       Args(), 254, sent(1)},
      {"tempfile.$$$ a directory",
       [](RobotTree& r) {
         Standard(r);
         fs::create_directories(r.plugin_dir() / fido::kSectionFileName);
       },
       Args(), 0,
       [](RobotTree& robot, const RobotTree::Result& result) {
         EXPECT_TRUE(result.queue_lines.empty());
         // With a folder in its way the section file cannot be made. The source must remain,
         // because nothing of it was sent.
         EXPECT_TRUE(fs::exists(robot.archives_dir() / "faq.txt"));
       }},
      // Archives come from file echoes, made by strangers.
      {"archive member a link to a file of the robot",
       [](RobotTree& r) {
         WriteFile(r.root() / "secret.txt", "not for requesters\r\n");
         r.WritePluginFile("files.lst", "[ARCHIVE=A.ZIP]\r\nfaq faq.txt\r\n");
         // unzip is silenced with -qq because the check compares the whole console output.
         r.WritePluginFile("archives.ext", "zip unzip -o -qq % #\r\n");
         TempDir work;
         // The archive stores the link, not the text behind it, so unzip creates a faq.txt that
         // points at secret.txt. The check asks for the state of the link without following it;
         // following would find secret.txt and report a file that still exists.
         fs::create_symlink(r.root() / "secret.txt", work.path() / "faq.txt");
         Zip(work.path(), r.archives_dir() / "A.ZIP", "faq.txt");
       },
       Args(), 0,
       [](RobotTree& robot, const RobotTree::Result& result) {
         NothingSent(robot, result, "FAQ\nFAQ\n");
         // The link the archiver made goes; what it pointed at stays.
         EXPECT_FALSE(fs::exists(fs::symlink_status(robot.archives_dir() / "faq.txt")));
       }},
      {"archive member behind a link to a folder of the robot",
       [](RobotTree& r) {
         WriteFile(r.root() / "secret.txt", "not for requesters\r\n");
         r.WritePluginFile("files.lst", "[ARCHIVE=A.ZIP]\r\nfaq docs/secret.txt\r\n");
         // The whole archive, as a template without '#' extracts it.
         r.WritePluginFile("archives.ext", "zip unzip -o -qq %\r\n");
         TempDir work;
         // The link is one step up the path: docs leads to the robot's root, and secret.txt behind
         // it is a regular file. Looking at the last part of the name alone would therefore not
         // reveal that the path leaves ARCHIVES.
         fs::create_directory_symlink(r.root(), work.path() / "docs");
         Zip(work.path(), r.archives_dir() / "A.ZIP", "docs");
       },
       Args(), 0,
       [](RobotTree& robot, const RobotTree::Result& result) {
         NothingSent(robot, result, "FAQ\nFAQ\n");
       }},
      {"source a device without end",
       [](RobotTree& r) {
         r.WritePluginFile("files.lst", "faq faq.txt\r\n");
         // On Linux, character device 1, 5 is /dev/zero, which never reaches an end, so reading it
         // to the end would not finish. Making a device needs root.
         Shell("mknod " + ShellQuote((r.archives_dir() / "faq.txt").string()) + " c 1 5");
       },
       Args(), 0,
       [](RobotTree& robot, const RobotTree::Result& result) {
         NothingSent(robot, result, "FAQ\nFAQ\n");
         // The device stays where it is. ExpectLeftAlone would accept its removal, so the case
         // checks this itself.
         EXPECT_TRUE(fs::is_character_file(robot.archives_dir() / "faq.txt"));
       }},
      {"source a FIFO that tar restored",
       [](RobotTree& r) {
         r.WritePluginFile("files.lst", "[ARCHIVE=A.TAR]\r\nfaq faq.txt\r\n");
         r.WritePluginFile("archives.ext", "tar tar -xf % #\r\n");
         TempDir work;
         // tar stores a FIFO as such and makes it again on extraction. Opening that for reading
         // would wait for a writer that does not come.
         Shell("cd " + ShellQuote(work.path().string()) + " && mkfifo faq.txt && tar -cf " +
               ShellQuote((r.archives_dir() / "A.TAR").string()) + " faq.txt");
       },
       Args(), 0,
       [](RobotTree& robot, const RobotTree::Result& result) {
         NothingSent(robot, result, "FAQ\nFAQ\n");
         EXPECT_TRUE(fs::is_fifo(robot.archives_dir() / "faq.txt"));
       }},
      // lastread is read only when it is a regular file, else as missing.
      {"lastread a FIFO",
       [](RobotTree& r) {
         Standard(r);
         Shell("mkfifo " + ShellQuote((r.hold_dir() / "lastread").string()));
       },
       Args(), 254,
       [](RobotTree& robot, const RobotTree::Result&) {
         EXPECT_TRUE(fs::exists(robot.hold_dir() / "1.msg"));
       }},
      {"lastread a device",
       [](RobotTree& r) {
         Standard(r);
         Shell("mknod " + ShellQuote((r.hold_dir() / "lastread").string()) + " c 1 5");
       },
       Args(), 254,
       [](RobotTree& robot, const RobotTree::Result&) {
         EXPECT_TRUE(fs::exists(robot.hold_dir() / "1.msg"));
       }},
      {"lastread a link",
       [](RobotTree& r) {
         Standard(r);
         // The two bytes are the number 5, low byte first. Read through the link they would lead
         // to 6.msg, so 1.msg shows that the link was not followed.
         WriteFile(r.root() / "number", std::string("\x05\x00", 2));
         fs::create_symlink(r.root() / "number", r.hold_dir() / "lastread");
       },
       Args(), 254,
       [](RobotTree& robot, const RobotTree::Result&) {
         EXPECT_TRUE(fs::exists(robot.hold_dir() / "1.msg"));
       }},
      // The robot's folder reaches the shell in the archive's path.
      {"robot folder with a blank",
       [](RobotTree& r) { ZipArchive(r); },
       Args(),
       254,
       sent(1),
       false,
       {},
       "my robot"},
      {"robot folder r$(touch${IFS}pwned)",
       [](RobotTree& r) { ZipArchive(r); },
       Args(),
       254,
       [](RobotTree& robot, const RobotTree::Result& result) {
         EXPECT_EQ(result.queue_lines.size(), 1u);
         // ${IFS} supplies the blank, so a shell that expanded the folder's name would run touch
         // in its own working folder. The whole tree from the top is searched, as that folder
         // could be any of them.
         for (const auto& entry : fs::recursive_directory_iterator(robot.top())) {
           EXPECT_NE(entry.path().filename(), "pwned");
         }
       },
       false,
       {},
       "r$(touch${IFS}pwned)"},
      {"member name with a quote and a dollar",
       [](RobotTree& r) { ZipArchive(r, "it's$HOME.txt"); }, Args(), 254, sent(1)},
      // Bytes the robot's command line cannot hold: refused before anything.
      {"requester name with CR",
       Standard,
       {"LIB", "faq", "400", "Night_Owl", "2:100/9", "John\rSmith", "2:100/1", "N", "A"},
       255,
       [](RobotTree& robot, const RobotTree::Result& result) { NothingSent(robot, result, ""); }},
      {"requester name with LF and a forged kludge",
       Standard,
       {"LIB", "faq", "400", "Night_Owl", "2:100/9", "John\n\x01INTL 1:1/1 2:2/2", "2:100/1", "N",
        "A"},
       255,
       [](RobotTree& robot, const RobotTree::Result& result) { NothingSent(robot, result, ""); }},
      {"requester name with Ctrl-Z",
       Standard,
       {"LIB", "faq", "400", "Night_Owl", "2:100/9", "John\x1aSmith", "2:100/1", "N", "A"},
       255,
       [](RobotTree& robot, const RobotTree::Result& result) { NothingSent(robot, result, ""); }},
      {"key with DEL",
       Standard,
       {"LIB", "faq\x7f", "400", "Night_Owl", "2:100/9", "John_Smith", "2:100/1", "N", "A"},
       255,
       [](RobotTree& robot, const RobotTree::Result& result) { NothingSent(robot, result, ""); }},
      {"robot name with a tab",
       Standard,
       {"LIB", "faq", "400", "Night\tOwl", "2:100/9", "John_Smith", "2:100/1", "N", "A"},
       255,
       [](RobotTree& robot, const RobotTree::Result& result) { NothingSent(robot, result, ""); }},
      {"requester name with a blank",
       Standard,
       {"LIB", "faq", "400", "Night_Owl", "2:100/9", "John Smith", "2:100/1", "N", "A"},
       254,
       sent(1)},
      // Waits that a stop signal must end.
      {"plug-in folder held by another run, then SIGTERM", Standard, Args(), 255,
       [](RobotTree& robot, const RobotTree::Result& result) {
         NothingSent(robot, result, "^C\n");
       },
       false,
       Signalled("exec 9<" + TreeName({fido::kPluginsFolder, "LIB"}) + " && flock 9", "TERM",
                 1000)},
      {"an archiver that never ends, then SIGTERM",
       [](RobotTree& r) {
         // It ends only when its parent does (and by itself after 90 s).
         ScriptArchiver(r,
                        "i=0\nwhile kill -0 $PPID 2>/dev/null && [ $i -lt 900 ]; do\n"
                        "  sleep 0.1; i=$((i+1))\ndone\n");
       },
       Args(), 255,
       [](RobotTree& robot, const RobotTree::Result& result) {
         // The script lasts at most 900 steps of 0.1 s, 90 s in all, which is longer than the 60 s
         // limit. A run that ignored the signal would thus hit the limit and not pass because the
         // archiver ended by itself.
         NothingSent(robot, result, "FAQ\nFAQ\n^C\n");
       },
       false, Signalled("true", "TERM", 1000)},
      {"files.lst a FIFO no one writes, then SIGTERM",
       [](RobotTree& r) { Shell("mkfifo " + ShellQuote((r.plugin_dir() / "files.lst").string())); },
       Args(), 255,
       [](RobotTree& robot, const RobotTree::Result& result) {
         // Opening the FIFO blocks until a writer appears. The request has not been shown yet, so
         // the console holds the stop alone.
         NothingSent(robot, result, "^C\n");
       },
       false, Signalled("true", "TERM", 1000)},
      // Signals the caller chose to ignore stay ignored.
      {"SIGINT ignored by the caller, then SIGINT",
       [](RobotTree& r) {
         r.WritePluginFile("files.lst", "faq faq.txt\r\n");
         // 100,000 bytes are 2,223 UU lines, each a message of its own at one line a section. That
         // keeps the run busy for the signal, and the full count shows that it did not cut the run
         // short.
         WriteFile(r.archives_dir() / "faq.txt", RandomBytes(100000, 4));
       },
       Args("1"), 254, sent(2223), false, Signalled("trap '' INT", "INT", 300)},
      {"nohup, then SIGHUP",
       [](RobotTree& r) {
         r.WritePluginFile("files.lst", "faq faq.txt\r\n");
         WriteFile(r.archives_dir() / "faq.txt", RandomBytes(100000, 4));
       },
       Args("1", "faq", "2:100/9", "2:100/1", "P"), 254, sent(2223), false,
       Signalled("trap '' HUP", "HUP", 300)},
      {"archiver keeps SIGINT and SIGQUIT ignored when the caller ignored them",
       [](RobotTree& r) {
         // $$ is the script's own process, so the saved line shows what the archiver itself
         // inherited. It is saved in ARCHIVES because the process is gone by the time of the
         // check.
         ScriptArchiver(r, "grep SigIgn /proc/$$/status > sigign.txt\necho faq > \"$2\"\n");
       },
       Args(), 254,
       [](RobotTree& robot, const RobotTree::Result& result) {
         EXPECT_EQ(result.queue_lines.size(), 1u);
         EXPECT_EQ(IgnoredSignals(robot.archives_dir() / "sigign.txt") & kIntAndQuit, kIntAndQuit);
       },
       false, StartedWith("trap '' INT QUIT")},
      {"archiver gets SIGINT and SIGQUIT back otherwise",
       [](RobotTree& r) {
         ScriptArchiver(r, "grep SigIgn /proc/$$/status > sigign.txt\necho faq > \"$2\"\n");
       },
       Args(), 254,
       [](RobotTree& robot, const RobotTree::Result& result) {
         EXPECT_EQ(result.queue_lines.size(), 1u);
         // An ignored signal stays ignored across exec, so a run that ignores the two while it
         // waits has to restore them for the child. Otherwise Ctrl-C could not end the archiver.
         EXPECT_EQ(IgnoredSignals(robot.archives_dir() / "sigign.txt") & kIntAndQuit, 0u);
       }},
      // Every message number taken: the search is not made again for every
      // section, and the request was not served.
      {"hold directory with all 65,536 numbers taken",
       [](RobotTree& r) {
         Standard(r);
         // xargs spreads the names over several touch commands, as 65,536 of them are more than
         // one command line is sure to hold.
         Shell("cd " + ShellQuote(r.hold_dir().string()) +
               " && seq 0 65535 | sed 's/$/.msg/' | xargs touch");
       },
       Args("40"), 0,
       [](RobotTree&, const RobotTree::Result& result) {
         EXPECT_TRUE(result.queue_lines.empty());
         // The count is unchanged, so nothing was added. The planted files are empty, but as no
         // queue line names them their content is not checked.
         EXPECT_EQ(result.hold_files.size(), 65536u);
       }},
      // No PATH at all: the system's default search path, as execvp uses.
      {"no PATH", [](RobotTree& r) { ZipArchive(r); }, Args(), 254, sent(1), false,
       StartedWith("unset PATH")},
  };
}

// The cases, made once; each is a test of its own, so that the waits of
// one (signals, the clock of the serials, syncs) overlap the work of others.
const std::vector<Case>& HostileCases() {
  // Built at the first call, whoever makes it, and kept until the program ends, so references to a
  // case stay valid while its test runs.
  static const std::vector<Case> kCases = MakeHostileCases();
  return kCases;
}

// The parameter is an index into HostileCases, which a test can print and copy, unlike a case full
// of functions.
class HostileCaseTest : public ::testing::TestWithParam<std::size_t> {};

// The order matters: the setup comes before the snapshot, so that planted files count as the state
// to be kept, and the second snapshot is taken before the case's own check, which may still change
// things, such as releasing a lock.
TEST_P(HostileCaseTest, KeepsEveryInvariant) {
  const Case& c = HostileCases()[GetParam()];
  // Helpers such as Sent and CutAt do not know the case; the trace adds its name to their
  // failures.
  SCOPED_TRACE(c.name);
  RobotTree robot("LIB", RobotTree::Placement::kCopy, 0, c.folder);
  c.setup(robot);
  std::map<std::string, std::string> before = TreeSnapshot(robot.root());
  RobotTree::Options options = c.options;
  options.timeout_seconds = 60;  // a hang fails the case instead
  // Replaces whatever the case's options say, so a row sets this through its own member and not
  // inside the options.
  options.unprivileged = c.unprivileged;
  RobotTree::Result result = robot.Run(c.arguments, options);
  // In a sanitizer build the leak checker ends a run without /proc with 1,
  // whatever the run did.
  if (kSanitized && c.options.own_mounts && result.exit_code == 1 &&
      result.errors.find("LeakSanitizer has encountered a fatal error") != std::string::npos) {
    // Only the exit code is replaced, and only when the checker's own message explains the 1. The
    // checks of HOLD, the tree and the messages still apply.
    result.exit_code = c.exit_code;
  }
  // An expectation and not an assertion, so that a wrong code does not hide the findings of the
  // checks after it.
  EXPECT_EQ(result.exit_code, c.exit_code) << c.name << "\n" << result.console;
  ExpectNoPartialOutput(robot, c.name);
  ExpectLeftAlone(before, TreeSnapshot(robot.root()), c.name);
  c.check(robot, result);
}

// A test's name from its case: the letters and digits of the description,
// words joined by '_', so that a case keeps its name when others are added.
std::string CaseName(const ::testing::TestParamInfo<std::size_t>& info) {
  std::string name;
  bool gap = false;
  for (char c : HostileCases()[info.param].name) {
    // GoogleTest accepts only letters, digits and '_' in a name and requires names to differ, so
    // two descriptions must not differ in punctuation alone.
    bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!word) {
      gap = true;
      continue;
    }
    // The '_' is written only when another word follows, so none stands at either end. "key ../..,
    // a path upwards" becomes key_a_path_upwards, and "lines $C8" becomes lines_C8.
    if (gap && !name.empty()) name += '_';
    gap = false;
    name += c;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Hostile, HostileCaseTest,
                         ::testing::Range<std::size_t>(0, HostileCases().size()), CaseName);

TEST(HostileTest, SourceOfSeveralGigabytes) {
  // A sparse file past 2^31 bytes: the section count needs the whole size.
  // Every section is built; the first alone is sent, to show the count.
  RobotTree robot;
  robot.WritePluginFile("files.lst", "big big.bin\r\n");
  fs::path big = robot.archives_dir() / "big.bin";
  // Created empty and then extended: the added range reads as zeros and takes up no disk space
  // where the file system supports holes.
  WriteFile(big, "");
  // 2^31 + 1 no longer fits a signed 32-bit number, so a size held in one would give a wrong
  // section count.
  fs::resize_file(big, (std::uintmax_t{1} << 31) + 1);  // a byte over 2 GiB
  RobotTree::Options options;
  // More than the 60 seconds of the other cases, since two gigabytes are encoded although a single
  // section is sent.
  options.timeout_seconds = 300;
  RobotTree::Result result =
      robot.Run({"LIB", "big#1", "1000", "R", "2:1/1", "S", "2:1/2", "N", "A"}, options);
  EXPECT_EQ(result.exit_code, 254);
  // 2,147,483,649 bytes are 47,721,859 UU lines: 47,722 sections of 1,000.
  std::vector<StoredMessage> messages = QueuedMessages(result);
  // Asserted, because the checks below use the first message.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].subject, "big [1/47722]");
  std::vector<std::string> lines = SectionLines(messages[0]);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "section 1 of 47722 of file big.bin");
  EXPECT_EQ(lines.size(), 3u + 1000u) << "section line, empty line, begin line, data lines";
  // The source is removed after the run although the request was for one section of it.
  EXPECT_FALSE(fs::exists(big));
}

}  // namespace
}  // namespace quorbel::testing
