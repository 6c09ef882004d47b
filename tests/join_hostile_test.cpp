// quorbel-join fed broken or hostile input, as anybody can send it: each
// case gets clear lines in the report and an exit status, never a crash or
// a hang, memory that does not grow with the input, or a byte written
// outside the output folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/join_run.h"
#include "tests/support/robot.h"
#include "tests/support/sanitized.h"

namespace quorbel::testing {
namespace {

namespace fs = std::filesystem;

// The peak memory allowed to any case: the index and fixed buffers.
constexpr long kMaxPeakKib = 48 * 1024;

// Reserving the full size first lets the large cases, such as 10,000 copies of a message, be built
// in one allocation. Zero times gives an empty string.
std::string Repeat(std::string_view text, std::size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// The messages of one small run, to cut and change: faq.txt of 1,200
// bytes in three sections of 10 lines, as stored messages and as packets.
struct Sent {
  // 1,200 bytes at 45 a line make 27 data lines, so the three sections hold 10, 10 and 7. Each
  // kind gets a robot of its own, which lives for one pass of the loop, so the bytes are read into
  // memory before it goes.
  Sent() {
    for (const char* kind : {"N", "P"}) {
      RobotTree robot;
      robot.WritePluginFile("files.lst", "faq faq.txt\r\n");
      WriteFile(robot.archives_dir() / "faq.txt", RandomBytes(1200, 21));
      robot.Run(TypicalArguments("faq", kind, "10"));
      // The cases count on the queue's order: index 0 must be section 1 and index 2 section 3,
      // because the expected report lines name sections by number.
      for (const fido::QueueLine& line : robot.Queued()) {
        (std::string(kind) == "N" ? messages : packets).push_back(ReadFile(line.path));
      }
    }
  }
  std::vector<std::string> messages, packets;
};

// The robot runs once, on the first call. The calls sit inside the setup functions, so that
// happens in a running test and not while the table of cases is built.
const Sent& TheRun() {
  static const Sent sent;
  return sent;
}

// A section of `name` with its data lines: "abc" in one line.
std::string Section(const std::string& line, const std::string& name,
                    const std::string& begin_name = "") {
  // In the data line "#" stands for 3 bytes (35 - 32), and "86)C" gives the values 24, 22, 9 and
  // 35, whose 24 bits are "abc". The line with the backtick has length zero and closes the data. A
  // begin_name makes the begin line disagree with the section line.
  return line + "\n\nbegin 644 " + (begin_name.empty() ? name : begin_name) + "\n#86)C\n`\nend\n";
}

// Lowest byte first, whatever the host's order: 0x7FFFFFF0 becomes F0 FF FF 7F.
std::string Le32(std::uint32_t v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                     static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
}

// One row of the table. The setup fills an input folder that already exists. Each of the lines
// must equal a whole line of the report, not a part of one, and further report lines are allowed.
struct Case {
  const char* name;
  std::function<void(const fs::path& in)> setup;
  int exit_code;
  std::vector<std::string> lines;  // each must be in the report (IN: the input folder)
  bool measure = false;
};

// GoogleTest finds this by argument-dependent lookup and shows the name of a failing case; without
// it the struct would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

// Status 0 goes with reports that have nothing to complain of, even when no section was found at
// all; 1 goes with any damaged, missing, refused or conflicting piece.
std::vector<Case> Cases() {
  return {
      {"stored message cut inside its header",
       [](const fs::path& in) { WriteFile(in / "1.msg", TheRun().messages[0].substr(0, 100)); },
       1,
       {"IN/1.msg: is shorter than the 190-byte header of a stored message"}},
      {"stored message cut inside its text",
       [](const fs::path& in) {
         // 500 bytes reach past the 190-byte header, so the cut falls in the text. The whole
         // messages on both sides must still count, leaving only section 2 to ask for.
         WriteFile(in / "1.msg", TheRun().messages[0]);
         WriteFile(in / "2.msg", TheRun().messages[1].substr(0, 500));
         WriteFile(in / "3.msg", TheRun().messages[2]);
       },
       1,
       {"IN/2.msg: ends without the NUL that closes a message: cut short?",
        "faq.txt: 2 of 3 sections; unusable 2: ask the robot at 2:100/9 again: faq#2"}},
      {"packet cut inside its text",
       [](const fs::path& in) { WriteFile(in / "a.pkt", TheRun().packets[2].substr(0, 400)); },
       1,
       {"IN/a.pkt: ends inside message 1: cut short?",
        "faq.txt: section 3, line 3 is damaged (says 45 bytes, holds 36 characters)",
        "faq.txt: 0 of 3 sections; missing 1 and 2, unusable 3: ask the robot at 2:100/9 "
        "again: faq#1-3"}},
      {"packet cut after a data line",
       [](const fs::path& in) {
         // The cut keeps the CR that ends the last data line and drops the backtick line and all
         // after it. With each data line whole, the complaint must be about the missing end lines
         // and not about a damaged line.
         std::string packet = TheRun().packets[2];
         WriteFile(in / "a.pkt", packet.substr(0, packet.find("\r`\r") + 1));
       },
       1,
       {"IN/a.pkt: ends inside message 1: cut short?",
        "faq.txt: section 3 lacks the end lines (cut short?)"}},
      {"packet cut inside its header",
       [](const fs::path& in) { WriteFile(in / "a.pkt", TheRun().packets[0].substr(0, 30)); },
       1,
       {"IN/a.pkt: ends inside the 58-byte packet header"}},
      {"packet whose header texts do not end",
       [](const fs::path& in) {
         std::string packet = TheRun().packets[0];
         // From the subject on, the packet is one run of 100,000 characters without a NUL, so only
         // the limit of 255 bytes can stop the reading of that text.
         std::size_t subject = packet.find("faq [1/3]");
         WriteFile(in / "a.pkt", packet.substr(0, subject) + std::string(100000, 's'));
       },
       1,
       {"IN/a.pkt: message 1 has a header text longer than 255 bytes: the rest of the packet "
        "is not read"}},
      {"packet of another type",
       [](const fs::path& in) {
         std::string packet = TheRun().packets[0];
         // Offset 18 is the low byte of the type in the packet header, which is 2 in a good
         // packet.
         packet[18] = 1;
         WriteFile(in / "a.pkt", packet);
       },
       1,
       {"IN/a.pkt: is not a type-2 packet (type 1)"}},
      {"packet with a message of another type",
       [](const fs::path& in) {
         std::string packet = TheRun().packets[0];
         // The packet header is 58 bytes long, so offset 58 is the first byte of message 1: the
         // low byte of its type.
         packet[58] = 7;
         WriteFile(in / "a.pkt", packet);
       },
       1,
       {"IN/a.pkt: message 1 is of type 7, not 2: the rest of the packet is not read"}},
      {"JAM header whose offsets point past the text file",
       [](const fs::path& in) {
         // A JAM base starts with a 1,024-byte header (3 + 1,021), and the fixed part of a message
         // header is 76 bytes (3 + 73). The first zero byte completes the signature, "JAM" and a
         // NUL.
         std::string base = "JAM" + std::string(1021, '\0');
         std::string header = "JAM" + std::string(73, '\0');
         // Offset 60 holds where the text starts and 64 its length. Their sum, 0x80000054, also
         // passes the largest signed 32-bit number, so a check that adds them in that type would
         // overflow.
         header.replace(60, 4, Le32(0x7FFFFFF0));
         header.replace(64, 4, Le32(100));
         // The second message header stops after 40 of its 76 bytes, which gives the second
         // complaint.
         WriteFile(in / "mail.jhr", base + header + header.substr(0, 40));
         WriteFile(in / "mail.jdt", Section("section 1 of 1 of file x", "x"));
       },
       1,
       {"IN/mail.jhr: message 1 has its text past the end of the text file",
        "IN/mail.jhr: ends inside the header of message 2: cut short?"}},
      {"NUL bytes",
       [](const fs::path& in) {
         // The lengths 9 and 3 are needed because a string made from a bare literal would end at
         // its first NUL, here leaving nothing.
         WriteFile(in / "a.txt", std::string("\0\0hello\0\n", 9) +
                                     Section("section 1 of 1 of file x", "x") +
                                     std::string("\0\n\0", 3));
       },
       0,
       {"x: 1 of 1 section, 3 bytes, written to out/x"}},
      {"a line of 32 MB",
       [](const fs::path& in) {
         // The newline after the long line puts the section line at the start of a line, where it
         // must still be found.
         WriteFile(in / "a.txt",
                   std::string(32 << 20, 'M') + "\n" + Section("section 1 of 1 of file x", "x"));
       },
       0,
       {"x: 1 of 1 section, 3 bytes, written to out/x"},
       true},
      {"a data line of 1 MB",
       [](const fs::path& in) {
         // "M" announces 45 bytes (77 - 32), which take 60 characters. The line has 1,048,576
         // characters, one of them the length, so 1,048,575 remain to be reported.
         WriteFile(in / "a.txt", "section 1 of 1 of file x\n\nbegin 644 x\n" +
                                     std::string(1 << 20, 'M') + "\n`\nend\n");
       },
       1,
       {"x: section 1, line 1 is damaged (says 45 bytes, holds 1,048,575 characters)"}},
      {"section lines that name no section",
       [](const fs::path& in) {
         // One line for each way a number can be wrong; the last does not fit in 32 bits. Each is
         // reported with its own line number, and these complaints make the status 1 although no
         // section was found, unlike binary junk.
         WriteFile(in / "a.txt",
                   "section 0 of 3 of file x\nsection 4 of 3 of file x\nsection 1 of 0 of file x\n"
                   "section 99999999999 of 3 of file x\n");
       },
       1,
       {"IN/a.txt (line 1): \"section 0 of 3 of file x\": sections are numbered from 1",
        "IN/a.txt (line 2): \"section 4 of 3 of file x\": a section past the last",
        "IN/a.txt (line 3): \"section 1 of 0 of file x\": a file of no sections",
        "IN/a.txt (line 4): \"section 99999999999 of 3 of file x\": a number past "
        "4,294,967,295",
        "quorbel-join: no section of a file found"}},
      {"a count past anything sent",
       [](const fs::path& in) {
         // The count is the largest a 32-bit number holds, so neither memory nor the report may
         // grow with it: the missing sections appear as one range. Section 1 counts here although
         // no end line follows its three full lines.
         WriteFile(in / "a.txt", "section 1 of 4294967295 of file x\n\nbegin 644 x\n" +
                                     Repeat("M" + std::string(60, '0') + "\n", 3));
       },
       1,
       {"x: 1 of 4,294,967,295 sections; missing 2 to 4,294,967,295: ask the robot again"}},
      {"begin line with a path",
       [](const fs::path& in) {
         // The section line and the begin line must agree on the name. Here they differ, so the
         // section is unusable and no file is written under either name.
         WriteFile(in / "a.txt", Section("section 1 of 1 of file x", "x", "../../etc/passwd"));
       },
       1,
       {"x: section 1's begin line names ../../etc/passwd, not x",
        "x: 0 of 1 section; unusable 1: ask the robot again"}},
      {"begin line with a device name",
       [](const fs::path& in) {
         WriteFile(in / "a.txt", Section("section 1 of 1 of file x", "x", "CON"));
       },
       1,
       {"x: section 1's begin line names CON, not x"}},
      {"ten thousand copies of one section",
       [](const fs::path& in) {
         // Copies that are alike count as one section, and the memory limit applies, so their
         // number must not show in the peak.
         WriteFile(in / "a.txt",
                   Repeat("\x01MSGID: 2:100/9 1\n" + Section("section 1 of 1 of file x", "x") +
                              "\n--- \n * Origin: o (2:100/9)\n",
                          10000));
       },
       0,
       {"x: 1 of 1 section, 3 bytes, written to out/x"},
       true},
      {"ten thousand copies that differ",
       [](const fs::path& in) {
         std::string text;
         for (int i = 0; i < 10000; ++i) {
           char data[8];
           // "#" announces 3 bytes and the four digits are their four characters, so each number
           // from 0000 to 9999 is valid data unlike the others. The buffer needs 6 bytes with the
           // NUL.
           std::snprintf(data, sizeof data, "#%04d", i);
           text += "section 1 of 1 of file x\n\nbegin 644 x\n" + std::string(data) + "\n`\nend\n";
         }
         WriteFile(in / "a.txt", text);
       },
       1,
       {"x: section 1 differs between IN/a.txt (line 1) and IN/a.txt (line 7): not written"},
       true},
      {"a pipe and a folder among the inputs",
       [](const fs::path& in) {
         // Opening a pipe that has no writer blocks a plain read, and the name ends in .msg so
         // that it looks like a stored message. The section in a.txt must be joined all the same.
         ASSERT_EQ(mkfifo((in / "pipe.msg").c_str(), 0600), 0);
         fs::create_directories(in / "deeper");
         WriteFile(in / "deeper" / "a.txt", Section("section 1 of 1 of file y", "y"));
         WriteFile(in / "a.txt", Section("section 1 of 1 of file x", "x"));
       },
       0,
       {"x: 1 of 1 section, 3 bytes, written to out/x"}},
      {"binary junk",
       [](const fs::path& in) { WriteFile(in / "junk.bin", RandomBytes(1 << 20, 3)); },
       0,
       {"quorbel-join: no section of a file found"}},
  };
}

class JoinHostileTest : public ::testing::TestWithParam<Case> {};

// The temporary folder starts with just IN and out, so any other entry beside them after the run
// came from the join. The inputs are listed before and after to show that they stay as they were.
TEST_P(JoinHostileTest, ClearLinesAndNothingOutsideTheOutputFolder) {
  const Case& c = GetParam();
  TempDir dir;
  fs::create_directories(dir.path() / "IN");
  fs::create_directories(dir.path() / "out");
  c.setup(dir.path() / "IN");
  std::vector<std::string> before;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path() / "IN")) {
    // The size is asked of regular files only, since for a folder or the pipe file_size() may
    // throw.
    before.push_back(entry.path().string() + " " +
                     (entry.is_regular_file() ? std::to_string(entry.file_size()) : ""));
  }
  JoinRunOptions options = InFolder(dir.path());
  options.measure_memory = c.measure;
  options.timeout_seconds = 60;
  // The names are relative, so the report reads IN/... and out/x wherever the temporary folder
  // lies, and the expected lines can be constants.
  JoinResult joined = RunJoin({"-o", "out", "IN"}, options);
  EXPECT_EQ(joined.exit_code, c.exit_code) << joined.report << joined.errors;
  for (const std::string& line : c.lines) {
    EXPECT_NE(std::find(joined.lines.begin(), joined.lines.end(), line), joined.lines.end())
        << "missing: " << line << "\nreport:\n"
        << joined.report;
  }
  for (const std::string& line : joined.lines) {
    // Control bytes from the input, such as NUL or 0x01, must not reach the report. The cast keeps
    // bytes from 128 up from counting as negative where char is signed.
    for (char ch : line) EXPECT_GE(static_cast<unsigned char>(ch), 32u) << Printable(line);
  }
  std::vector<std::string> after;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path() / "IN")) {
    after.push_back(entry.path().string() + " " +
                    (entry.is_regular_file() ? std::to_string(entry.file_size()) : ""));
  }
  EXPECT_EQ(after, before) << "the inputs changed";
  std::vector<std::string> top;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    top.push_back(entry.path().filename().string());
  }
  // A directory is listed in no fixed order, so the names are sorted before they are compared.
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top, (std::vector<std::string>{"IN", "out"}));
  // Sanitizers need much memory of their own, so the limit holds for plain builds only. The check
  // for more than 0 keeps a peak that was never measured from passing.
  if (c.measure && !kSanitized) {
    EXPECT_GT(joined.peak_kib, 0);
    EXPECT_LT(joined.peak_kib, kMaxPeakKib);
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, JoinHostileTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // GoogleTest takes only letters, digits and underscores in a test name,
                           // so the rest is dropped: "a data line of 1 MB" becomes
                           // "adatalineof1MB". Names must stay different after that, and not
                           // empty.
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p) {
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           }
                           return name;
                         });

}  // namespace
}  // namespace quorbel::testing
