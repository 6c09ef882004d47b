/*
 * Builds a robot directory on disk and runs the real program in it through the shell. The
 * constructor fixes the paths, copies in the sample library and writes the configuration. Run and
 * RunStopped each compose a command line and pass it to Finish, which captures the output and exit
 * code in files under top_. The remaining functions examine what a run left behind: its log, its
 * process or a message's flags.
 */
#include "tests/support/robot_run.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "tests/support/robot.h"
#include "tests/support/text_lines.h"

namespace quorbel::testing {
namespace {

namespace fs = std::filesystem;

fs::path SampleLibrary() {
  return fs::path(QUORBEL_SOURCE_DIR) / "examples" / "robot" / "PLUGINS" / "LIB";
}

}  // namespace

std::string RobotBinary() {
  return QUORBEL_ROBOT_BINARY;
}

fs::path SampleDocument() {
  return SampleLibrary() / "docs" / "faq.txt";
}

// dir_ and options_ are declared before top_, so both are ready when top_ is chosen; the parameter
// has been moved from by then, hence options_.top.
RobotDirectory::RobotDirectory(Options options)
    : options_(std::move(options)), top_(options_.top.empty() ? dir_.path() : options_.top) {
  fs::create_directories(plugin_dir() / "ARCHIVES");
  for (const char* name : {"files.lst", "archives.ext", "header.tpl", "quorbel.cfg"}) {
    // copy_file throws if the target exists, so a given top can be set up only once.
    fs::copy_file(SampleLibrary() / name, plugin_dir() / name);
  }
  fs::copy_file(SampleLibrary() / "ARCHIVES" / "DOCS.ZIP", plugin_dir() / "ARCHIVES" / "DOCS.ZIP");
  fs::create_symlink(QuorbelBinary(), plugin_dir() / "quorbel");
  netmail_ = options_.netmail;
  if (netmail_.empty()) {
    // A JAM base is a file name without extension, not a folder, so only its parent is created
    // below.
    netmail_ = options_.jam ? top_ / "netmail" / "netmail" : top_ / "netmail";
  }
  fs::create_directories(options_.jam ? netmail_.parent_path() : netmail_);
  outbound_ = options_.outbound.empty() ? top_ / "outbound" : options_.outbound;
  fs::create_directories(outbound_);
  // Comes last because it writes out netmail_ and outbound_.
  WriteConfig();
}

void RobotDirectory::WriteConfig(const std::vector<std::string>& more) {
  std::string text = "; written by the test\n";
  text += "ADDRESS " + options_.address + "\n";
  text += "NAME Night Owl\n";
  text += "NETMAIL " + std::string(options_.jam ? "JAM " : "MSG ") + netmail_.string() + "\n";
  text += "OUTBOUND " + outbound_.string() + "\n";
  text += "KIND " + options_.kind + "\n";
  for (const std::string& line : more) text += line + "\n";
  WriteFile(config(), text);
}

RobotDirectory::Result RobotDirectory::Finish(const std::string& command) {
  fs::path out = top_ / "robot.out", err = top_ / "robot.err", rc = top_ / "robot.rc";
  // The braces make the redirections cover the whole command. The last thing the shell runs is
  // echo, so the command's own status is read from the rc file, not from system().
  std::string full = "{ " + command + " ; } > " + ShellQuote(out.string()) + " 2> " +
                     ShellQuote(err.string()) + " < /dev/null; echo $? > " +
                     ShellQuote(rc.string());
  if (std::system(full.c_str()) == -1) throw std::runtime_error("cannot start a shell");
  Result result;
  result.exit_code = std::stoi(ReadFile(rc));
  result.out = ReadFile(out);
  result.err = ReadFile(err);
  for (const fs::path& path : {out, err, rc}) fs::remove(path);
  return result;
}

RobotDirectory::Result RobotDirectory::Run(const std::vector<std::string>& arguments,
                                           bool no_directory, int timeout_seconds) {
  // At the limit timeout sends TERM, and KILL five seconds later.
  std::string command =
      "timeout -k 5 " + std::to_string(timeout_seconds) + " " + ShellQuote(RobotBinary());
  for (const std::string& argument : arguments) command += " " + ShellQuote(argument);
  if (!no_directory) command += " " + ShellQuote(robot_dir());
  return Finish(command);
}

RobotDirectory::Result RobotDirectory::RunStopped(const std::string& signal, const fs::path& marker,
                                                  int timeout_seconds) {
  // The inner shell polls for the marker every 20 ms, signals the program and returns its status
  // through wait. If the marker never appears, timeout ends the loop.
  std::string inner = ShellQuote(RobotBinary()) + " " + ShellQuote(robot_dir()) +
                      " & pid=$!; while [ ! -e " + ShellQuote(marker.string()) +
                      " ]; do sleep 0.02; done; kill -" + signal + " $pid; wait $pid";
  return Finish("timeout -k 5 " + std::to_string(timeout_seconds) + " sh -c " + ShellQuote(inner));
}

std::vector<std::string> RobotDirectory::LogLines() const {
  std::vector<std::string> lines;
  if (!fs::exists(log())) return lines;
  for (const std::string& line : CrLfLines(ReadFile(log()))) {
    // The first 20 characters are the date and time; a line no longer than that is kept whole.
    lines.push_back(line.size() > 20 ? line.substr(20) : line);
  }
  return lines;
}

bool ProcessEnded(int pid) {
  // Up to 1000 tries 10 ms apart, about ten seconds. Signal 0 only tests that the process exists.
  for (int i = 0; i < 1000; ++i) {
    if (kill(pid, 0) != 0) return true;
    fs::path stat = "/proc/" + std::to_string(pid) + "/stat";
    std::string text = fs::exists(stat) ? ReadFile(stat) : "";
    // The command name stands in parentheses and may itself contain one, so the last is sought: in
    // "7 (a) b) Z 1" the state is two characters after it.
    std::size_t close = text.rfind(')');
    if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z') {
      return true;
    }
    usleep(10'000);
  }
  return false;
}

bool MarkedReceived(const fs::path& path) {
  std::string bytes = ReadFile(path);
  return bytes.size() > 187 && (static_cast<unsigned char>(bytes[186]) & 0x04) != 0;
}

}  // namespace quorbel::testing
