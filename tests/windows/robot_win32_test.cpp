// A pass of quorbel-robot.exe under Windows: a request read from a *.msg
// netmail area, served by quorbel.exe, its stored messages packed into
// packets and routed into the outbound, the message marked, and the file
// put back together by quorbel-join.exe.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/netmail.h"
#include "tests/windows/interpreter_run.h"

namespace {

namespace fs = std::filesystem;
using quorbel::testing::InterpreterRun;
using quorbel::testing::RemoveGone;
using quorbel::testing::RunThroughInterpreter;

const fs::path kTop = "C:\\ROBOT";
const fs::path kRobot = "C:\\ROBOT\\ROBOT";
const fs::path kNetmail = "C:\\ROBOT\\NETMAIL";
const fs::path kOutbound = "C:\\ROBOT\\OUTBOUND";

void Put(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  ASSERT_TRUE(out.good()) << path;
}

std::string Get(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// A program of the build, by its path relative to the build folder.
std::string Built(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

TEST(WindowsRobotTest, APassServesAStoredMessageAreaIntoTheOutbound) {
  RemoveGone(kTop);
  const fs::path plugin = kRobot / "PLUGINS" / "LIB";
  fs::create_directories(plugin / "ARCHIVES");
  fs::create_directories(kNetmail);
  fs::create_directories(kOutbound);
  fs::copy_file(QUORBEL_EXE_NAME, plugin / "quorbel.exe");
  Put(plugin / "FILES.LST", "[ARCHIVE=DOCS.ZIP]\r\nreadme  readme.txt  short introduction\r\n");
  Put(plugin / "archives.ext", "zip  unpack.cmd  % #\r\n");
  std::string text;
  for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + " of the readme\r\n";
  Put(plugin / "ARCHIVES" / "DOCS.ZIP", text);
  Put(plugin / "ARCHIVES" / "UNPACK.CMD", "@copy /Y %1 %2 >NUL 2>&1\r\n");
  Put(kRobot / "robot.cfg",
      "ADDRESS 2:100/9\r\nNAME Night Owl\r\nNETMAIL MSG C:\\ROBOT\\NETMAIL\r\n"
      "OUTBOUND C:\\ROBOT\\OUTBOUND\r\nKIND N\r\nLINES 100\r\n");
  quorbel::testing::NetmailSpec request;
  request.to_address = {2, 100, 9, 0};
  request.subject = "files please";
  request.lines = {"LIB readme"};
  Put(kNetmail / "2.msg", quorbel::testing::StoredMessageBytes(request));

  InterpreterRun pass = RunThroughInterpreter(Built(QUORBEL_ROBOT_EXE) + " C:\\ROBOT\\ROBOT");
  ASSERT_EQ(pass.exit_code, 0) << pass.output;
  EXPECT_EQ(pass.output,
            "1 message for the robot, 1 request: 1 served\r\n"
            "1 reply written, 1 message marked received\r\n"
            "queue.dat: 3 lines routed\r\n");
  std::string message = Get(kNetmail / "2.msg");
  EXPECT_EQ(static_cast<unsigned char>(message.at(186)) & 0x04, 0x04);
  // Two sections, packed from stored messages, and the reply: named by
  // the node's flow file, with '^' so that the mailer deletes each sent.
  std::string flow = Get(kOutbound / "00640001.flo");
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = flow.find("^C:\\ROBOT\\ROBOT\\ROUTED\\", at)) != flow.npos; ++at) {
    ++lines;
  }
  EXPECT_EQ(lines, 3u) << flow;
  EXPECT_EQ(Get(kRobot / "queue.dat"), "");

  InterpreterRun joined =
      RunThroughInterpreter(Built(QUORBEL_JOIN_EXE) + " -o C:\\ROBOT C:\\ROBOT\\ROBOT\\ROUTED");
  EXPECT_EQ(joined.exit_code, 0) << joined.output;
  EXPECT_TRUE(Get(kTop / "readme.txt") == text);

  // A second pass finds nothing more to serve.
  pass = RunThroughInterpreter(Built(QUORBEL_ROBOT_EXE) + " C:\\ROBOT\\ROBOT");
  EXPECT_EQ(pass.exit_code, 0) << pass.output;
  EXPECT_EQ(pass.output.substr(0, pass.output.find('\r')), "0 messages for the robot, 0 requests");
  RemoveGone(kTop);
}

}  // namespace
