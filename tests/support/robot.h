#ifndef QUORBEL_TESTS_SUPPORT_ROBOT_H_
#define QUORBEL_TESTS_SUPPORT_ROBOT_H_

#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fido/queue_line.h"
#include "fido/robot_tree.h"
#include "tests/support/fakes.h"

namespace quorbel::testing {

// The path of the built program.
std::string QuorbelBinary();

// Single-quotes a text for /bin/sh.
std::string ShellQuote(std::string_view text);

// A line of queue.dat (without its line end) taken apart by the queue line
// parser; throws std::runtime_error naming the line when it does not parse.
fido::QueueLine ParsedQueueLine(std::string_view text);

// Each of `lines` so.
std::vector<fido::QueueLine> ParsedQueueLines(const std::vector<std::string>& lines);

// A stand-in for the robot: a robot tree in a temporary directory
// (PLUGINS/<name>/ with its files and ARCHIVES/, HOLD/, queue.dat), the
// program placed in the plug-in folder, and runs started with nine
// arguments as a robot starts them.
class RobotTree {
 public:
  enum class Placement { kCopy, kSymlink };

  // With `robot_dir_length`, folders between the temporary directory and
  // the tree make the robot directory's path text, with its closing '/',
  // exactly that long (at least the temporary directory's own length).
  // `folder`: the robot directory's own name, below those.
  explicit RobotTree(std::string plugin = "LIB", Placement placement = Placement::kCopy,
                     std::size_t robot_dir_length = 0, const std::string& folder = "");

  std::filesystem::path root() const { return root_; }
  // The temporary directory that holds the tree and anything placed beside it.
  std::filesystem::path top() const { return dir_.path(); }
  std::filesystem::path plugin_dir() const { return root() / fido::kPluginsFolder / plugin_; }
  std::filesystem::path archives_dir() const { return plugin_dir() / fido::kArchivesFolder; }
  std::filesystem::path hold_dir() const { return root() / fido::kHoldFolder; }
  std::filesystem::path queue_file() const { return root() / fido::kQueueFileName; }
  // The section file a run keeps while it lasts.
  std::filesystem::path section_file() const { return plugin_dir() / fido::kSectionFileName; }
  std::filesystem::path program() const { return plugin_dir() / "quorbel"; }
  // The record of the serials handed out, shared by every run.
  std::filesystem::path serial_record() const;

  // Writes a file below the plug-in folder.
  void WritePluginFile(const std::string& name, std::string_view content);

  struct Options {
    std::string cwd;        // empty: the robot directory
    std::string path_env;   // empty: the test's own PATH
    std::string program;    // argv[0]; empty: the placed program's full path
    bool terminal = false;  // standard output on a pseudo-terminal
    int timeout_seconds = 120;
    std::string signal;  // e.g. "TERM": sent to the run after signal_delay_ms
    double signal_delay_ms = 0;
    // Shell commands run right before the program is started in its place
    // (`trap '' INT` to start it with SIGINT ignored, `unset PATH`).
    std::string before;
    // Standard input, output and error closed, as a careless robot starts
    // it (console and errors are then not recorded).
    bool closed_streams = false;
    // Run in a mount namespace of its own (needs root), where `before` may
    // mount an empty file system over /proc or unmount it, as a chroot or
    // a container without /proc is.
    bool own_mounts = false;
    // Run as an ordinary user, so that file modes bind: when the tests run
    // as root the tree is handed to uid 65534 and the run starts as that
    // user (setpriv); otherwise the run is started as it is.
    bool unprivileged = false;
    // A command that starts the program in its place, such as a tracer: it
    // is followed by the program's path (which is then also argv[0]) and
    // the arguments.
    std::string started_by;
  };

  struct Result {
    int exit_code = -1;
    std::string console;                   // standard output
    std::string errors;                    // standard error
    std::vector<std::string> queue_lines;  // queue.dat split at CR LF
    std::vector<std::string> hold_files;   // as HoldFiles()

    // queue_lines taken apart (see ParsedQueueLines).
    std::vector<fido::QueueLine> Queued() const { return ParsedQueueLines(queue_lines); }
  };

  Result Run(const std::vector<std::string>& arguments, const Options& options);
  Result Run(const std::vector<std::string>& arguments) { return Run(arguments, Options()); }

  // The files in the hold directory, sorted by name, but for the record of
  // serials, which the runs keep there for themselves.
  std::vector<std::string> HoldFiles() const;
  std::vector<std::string> QueueLines() const;
  std::vector<fido::QueueLine> Queued() const { return ParsedQueueLines(QueueLines()); }

 private:
  TempDir dir_;
  std::filesystem::path root_;
  std::string plugin_;
};

// `parts` joined by '/': a path below a robot directory as TreeSnapshot
// keys it, such as TreeName({fido::kHoldFolder, "1.msg"}).
std::string TreeName(std::initializer_list<std::string_view> parts);

// Every entry below `root`, links not followed, by its path relative to
// `root`: "dir", "file:" and its bytes, "link:" and its target, "fifo",
// "device" or "other", so that a test can tell byte for byte what a run
// changed.
std::map<std::string, std::string> TreeSnapshot(const std::filesystem::path& root);

// The kind of queue line the output kind `kind` ("N" or "P") gives.
inline fido::QueuedKind QueuedKindOf(std::string_view kind) {
  return kind == "N" ? fido::QueuedKind::kStoredMessage : fido::QueuedKind::kPacket;
}

// A typical request (LIB faq 400 Night_Owl 2:100/9 John_Smith 2:100/1 N A) as arguments, with its
// plug-in name, key, kind and tag changeable.
std::vector<std::string> TypicalArguments(std::string key = "faq", std::string kind = "N",
                                          std::string lines = "400");

}  // namespace quorbel::testing

#endif  // QUORBEL_TESTS_SUPPORT_ROBOT_H_
