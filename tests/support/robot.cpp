/*
 * Lays out a robot's folders in a temporary directory, starts the program there through a shell
 * and collects what it left. The RobotTree constructor creates the folders, an empty queue and the
 * program's copy or link; Run wraps the command in layers of shell text, waits for it and returns
 * the exit code, both streams, the queue lines and the hold files. The tree stays as it is between
 * runs, so a later run starts from what an earlier one left.
 */
#include "tests/support/robot.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "fido/serial_record.h"
#include "tests/support/folders.h"
#include "tests/support/text_lines.h"

namespace quorbel::testing {

std::string QuorbelBinary() {
  return QUORBEL_BINARY;
}

// Within single quotes only the quote itself is special, so it closes the text, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'. Quoting a text that already holds quoted parts
// works, as each shell undoes one layer; Run relies on this.
std::string ShellQuote(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

fido::QueueLine ParsedQueueLine(std::string_view text) {
  fido::QueueLine line;
  if (!fido::ParseQueueLine(text, &line)) {
    throw std::runtime_error("not a queue line: " + std::string(text));
  }
  return line;
}

std::vector<fido::QueueLine> ParsedQueueLines(const std::vector<std::string>& lines) {
  std::vector<fido::QueueLine> parsed;
  for (const std::string& line : lines) parsed.push_back(ParsedQueueLine(line));
  return parsed;
}

// root_ is computed from dir_, so dir_ must stay declared ahead of it in the class. A `folder` is
// appended after the path has been brought to robot_dir_length and adds to that length.
RobotTree::RobotTree(std::string plugin, Placement placement, std::size_t robot_dir_length,
                     const std::string& folder)
    : root_(robot_dir_length == 0 ? dir_.path()
                                  : DirectoryOfLength(dir_.path(), robot_dir_length, 'r')),
      plugin_(std::move(plugin)) {
  if (!folder.empty()) root_ /= folder;
  // Creates plugin_dir() on the way, as the parent of the archives folder; the program is placed
  // there below.
  std::filesystem::create_directories(archives_dir());
  std::filesystem::create_directories(hold_dir());
  WriteFile(queue_file(), "");
  if (placement == Placement::kCopy) {
    std::filesystem::copy_file(QuorbelBinary(), program());
  } else {
    std::filesystem::create_symlink(QuorbelBinary(), program());
  }
}

void RobotTree::WritePluginFile(const std::string& name, std::string_view content) {
  WriteFile(plugin_dir() / name, content);
}

RobotTree::Result RobotTree::Run(const std::vector<std::string>& arguments,
                                 const Options& options) {
  // These files lie beside top(), not in it, so a snapshot of the tree does not contain them.
  auto out = top().parent_path() / (top().filename().string() + ".out");
  auto err = top().parent_path() / (top().filename().string() + ".err");
  auto rc = top().parent_path() / (top().filename().string() + ".rc");
  std::string command = "cd " + ShellQuote(options.cwd.empty() ? root().string() : options.cwd);
  // Set in the outer shell, so timeout, bash and the other helpers are looked up through this PATH
  // as well and must be found in it.
  if (!options.path_env.empty()) command += " && PATH=" + ShellQuote(options.path_env);
  std::string argv0 = options.program.empty() ? program().string() : options.program;
  // exec -a gives the program an argv[0] that may differ from the path being run. It is a bash
  // feature, which is why the text is handed to bash -c below.
  std::string invocation =
      options.started_by.empty()
          ? "exec -a " + ShellQuote(argv0) + " " + ShellQuote(program().string())
          : options.started_by + " " + ShellQuote(program().string());
  for (const std::string& argument : arguments) invocation += " " + ShellQuote(argument);
  // Added ahead of `before` and the other wrappers, so only the program's own streams are closed.
  if (options.closed_streams) invocation += " <&- >&- 2>&-";
  if (!options.before.empty()) invocation = options.before + " && " + invocation;
  if (options.own_mounts) {
    invocation = "unshare --mount --propagation private bash -c " + ShellQuote(invocation);
  }
  if (!options.signal.empty()) {
    // Milliseconds become the seconds that sleep takes: 250 gives "0.2500".
    char delay[32];
    std::snprintf(delay, sizeof delay, "%.4f", options.signal_delay_ms / 1000.0);
    // The wait makes the run's status the result of the whole text: a run ended by TERM gives 128
    // + 15 = 143. If it is over before the delay, kill's complaint is dropped and wait still
    // returns its status.
    invocation = "( " + invocation + " ) & pid=$!; sleep " + delay + "; kill -" + options.signal +
                 " $pid 2>/dev/null; wait $pid";
  }
  // The robot waits for its child; a hang must still end the test.
  invocation = "timeout -k 5 " + std::to_string(options.timeout_seconds) + " bash -c " +
               ShellQuote(invocation);
  if (options.unprivileged) {
    invocation = "if [ \"$(id -u)\" = 0 ]; then chown -R 65534:65534 " +
                 ShellQuote(root().string()) +
                 " && setpriv --reuid=65534 --regid=65534 --clear-groups " + invocation +
                 "; else " + invocation + "; fi";
  }
  if (options.terminal) {
    invocation = "script -qefc " + ShellQuote(invocation) + " /dev/null";
  }
  // The inner redirections belong to the run alone, and echo stores its status in rc before the
  // shell ends.
  command += " && { " + invocation + " < /dev/null > " + ShellQuote(out.string()) + " 2> " +
             ShellQuote(err.string()) + "; echo $? > " + ShellQuote(rc.string()) + "; }";
  if (std::system(command.c_str()) == -1) throw std::runtime_error("cannot start a shell");
  Result result;
  result.exit_code = std::stoi(ReadFile(rc));
  result.console = ReadFile(out);
  result.errors = ReadFile(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  std::filesystem::remove(rc);
  result.queue_lines = QueueLines();
  result.hold_files = HoldFiles();
  return result;
}

std::filesystem::path RobotTree::serial_record() const {
  return hold_dir() / fido::SerialRecord::kFileName;
}

std::vector<std::string> RobotTree::HoldFiles() const {
  std::vector<std::string> names;
  std::error_code ignored;
  // With the error code passed in, a missing hold directory gives an empty list instead of an
  // exception. The sort below is needed because directory order is unspecified.
  for (const auto& entry : std::filesystem::directory_iterator(hold_dir(), ignored)) {
    std::string name = entry.path().filename().string();
    if (name != fido::SerialRecord::kFileName) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> RobotTree::QueueLines() const {
  if (!std::filesystem::exists(queue_file())) return {};
  return CrLfLines(ReadFile(queue_file()));
}

std::string TreeName(std::initializer_list<std::string_view> parts) {
  std::string name;
  for (std::string_view part : parts) {
    if (!name.empty()) name += '/';
    name += part;
  }
  return name;
}

std::map<std::string, std::string> TreeSnapshot(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> entries;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    // Asks about the entry itself, so a link is recorded with its target's path and not with the
    // content it leads to.
    fs::file_status status = it->symlink_status(error);
    std::string description;
    switch (status.type()) {
      case fs::file_type::directory:
        description = "dir";
        break;
      case fs::file_type::regular:
        description = "file:" + ReadFile(it->path());
        break;
      case fs::file_type::symlink:
        description = "link:" + fs::read_symlink(it->path(), error).string();
        break;
      case fs::file_type::fifo:
        description = "fifo";
        break;
      case fs::file_type::character:
      case fs::file_type::block:
        description = "device";
        break;
      default:
        description = "other";
        break;
    }
    // Relative keys with '/' let snapshots of different trees be compared and match what TreeName
    // builds.
    entries[it->path().lexically_relative(root).generic_string()] = description;
  }
  return entries;
}

// The parameters are not in argument order: key becomes the second argument, lines the third and
// kind the eighth of nine.
std::vector<std::string> TypicalArguments(std::string key, std::string kind, std::string lines) {
  return {"LIB",        std::move(key), std::move(lines), "Night_Owl", "2:100/9",
          "John_Smith", "2:100/1",      std::move(kind),  "A"};
}

}  // namespace quorbel::testing
