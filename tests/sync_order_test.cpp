// The built program seen from outside: the system calls of whole runs,
// traced by strace, show every message's bytes synced before it is named,
// its directory synced before its queue line is written, and queue.dat
// synced before the run ends.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fido/robot_tree.h"
#include "tests/support/fakes.h"
#include "tests/support/robot.h"

namespace quorbel::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kTraced[] =
    "execve,open,openat,creat,write,pwrite64,writev,fsync,fdatasync,link,linkat,rename,renameat,"
    "renameat2,close,exit_group";

// Why strace cannot trace a program here (not installed, no ptrace rights
// in a container, a host without ptrace); empty when it can.
// Whether `path` names the robot's queue file.
bool IsQueue(const std::string& path) {
  return fs::path(path).filename() == fido::kQueueFileName;
}

std::string WhyNoTrace() {
  TempDir probe;
  fs::path out = probe.path() / "out";
  std::string command = "strace -f -o " + ShellQuote((probe.path() / "trace").string()) +
                        " true >" + ShellQuote(out.string()) + " 2>&1";
  if (std::system(command.c_str()) == 0) return "";
  std::string said = fs::exists(out) ? ReadFile(out) : "";
  return "strace cannot trace a program here (scripts/install-deps installs it; it needs "
         "ptrace rights): " +
         said;
}

// The text of a C string as strace writes it: \r, \n, \t, \\, \" and octal
// escapes.
std::string Unescape(const std::string& quoted) {
  std::string text;
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    if (quoted[i] != '\\' || i + 1 == quoted.size()) {
      text += quoted[i];
      continue;
    }
    char c = quoted[++i];
    if (c == 'r') {
      text += '\r';
    } else if (c == 'n') {
      text += '\n';
    } else if (c == 't') {
      text += '\t';
    } else if (c >= '0' && c <= '7') {
      int value = 0;
      for (int digits = 0; digits < 3 && i < quoted.size() && quoted[i] >= '0' && quoted[i] <= '7';
           ++digits, ++i) {
        value = value * 8 + (quoted[i] - '0');
      }
      --i;
      text += static_cast<char>(value);
    } else {
      text += c;
    }
  }
  return text;
}

// The string arguments of a call, in order. (By hand: a regular expression
// over a long data string would take the stack.)
std::vector<std::string> Strings(const std::string& arguments) {
  std::vector<std::string> strings;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] != '"') continue;
    std::size_t end = ++i;
    while (end < arguments.size() && arguments[end] != '"') end += arguments[end] == '\\' ? 2 : 1;
    strings.push_back(Unescape(arguments.substr(i, end - i)));
    i = end;
  }
  return strings;
}

std::string Canonical(const std::string& path) {
  std::error_code ignored;
  return fs::weakly_canonical(path, ignored).string();
}

// Follows one process's calls and notes every step out of the order.
class OrderCheck {
 public:
  void Call(const std::string& line) {
    // name(arguments) = result, the result's file after it with -y.
    std::size_t open = line.find('(');
    std::size_t equals = line.rfind(" = ");
    if (open == std::string::npos || equals == std::string::npos || equals < open) return;
    std::size_t close = line.find_last_not_of(' ', equals);
    if (line[close] != ')') return;
    const std::string name = line.substr(0, open);
    const std::string arguments = line.substr(open + 1, close - open - 1);
    const long long result = std::strtoll(line.c_str() + equals + 3, nullptr, 10);
    // A first argument that is a file: 5</its/path>.
    int fd = -1;
    std::string fd_path;
    std::size_t digits = 0;
    while (digits < arguments.size() &&
           std::isdigit(static_cast<unsigned char>(arguments[digits]))) {
      ++digits;
    }
    if (digits > 0 && digits < arguments.size() && arguments[digits] == '<') {
      fd = std::stoi(arguments.substr(0, digits));
      std::size_t end = arguments.find(">", digits);
      fd_path = arguments.substr(digits + 1, end == std::string::npos ? end : end - digits - 1);
    }

    if ((name == "openat" || name == "open" || name == "creat") && result >= 0) {
      std::vector<std::string> strings = Strings(arguments);
      Fd& opened = fds_[static_cast<int>(result)];
      opened = Fd();
      opened.path = strings.empty() ? "" : strings[0];
      opened.directory = arguments.find("O_DIRECTORY") != std::string::npos;
    } else if ((name == "write" || name == "pwrite64" || name == "writev") && result > 0) {
      Fd& written = fds_[fd];
      written.written = written.dirty = true;
      if (IsQueue(fd_path)) Queued(arguments);
    } else if ((name == "fsync" || name == "fdatasync") && result == 0) {
      Fd& synced = fds_[fd];
      synced.dirty = false;
      if (IsQueue(fd_path)) queue_dirty_ = false;
      if (synced.directory) {
        for (auto it = pending_.begin(); it != pending_.end();) {
          if (Canonical(fs::path(*it).parent_path().string()) == Canonical(fd_path)) {
            durable_.insert(*it);
            it = pending_.erase(it);
          } else {
            ++it;
          }
        }
      }
    } else if ((name == "linkat" || name == "link" || name.starts_with("rename")) && result == 0) {
      Named(Strings(arguments));
    } else if (name == "close") {
      fds_.erase(fd);
    } else if (name == "exit_group") {
      ended_ = true;
      if (queue_dirty_) faults_.push_back("the run ended with queue.dat not synced");
    }
  }

  const std::vector<std::string>& faults() const { return faults_; }
  std::size_t queued() const { return queued_; }
  std::size_t named() const { return pending_.size() + durable_.size(); }
  bool ended() const { return ended_; }

 private:
  struct Fd {
    std::string path;  // as opened
    bool directory = false, written = false, dirty = false;
  };

  // A name given to a file: its bytes must be on the disk already.
  void Named(const std::vector<std::string>& strings) {
    if (strings.size() != 2) return;
    const std::string& from = strings[0];
    const std::string& target = strings[1];
    if (!target.ends_with(".msg") && !target.ends_with(".pkt")) return;
    const Fd* file = nullptr;
    if (from.starts_with("/proc/self/fd/")) {
      auto it = fds_.find(std::stoi(from.substr(14)));
      if (it != fds_.end()) file = &it->second;
    } else {
      for (const auto& [number, open] : fds_) {
        if (open.path == from) file = &open;
      }
    }
    if (file == nullptr) {
      faults_.push_back(target + " named from a file not open: " + from);
    } else if (!file->written || file->dirty) {
      faults_.push_back(target + " named before its bytes were synced");
    }
    pending_.insert(target);
  }

  // A queue line written: the message it names must have a durable name.
  void Queued(const std::string& arguments) {
    std::vector<std::string> strings = Strings(arguments);
    queue_dirty_ = true;
    if (strings.empty() || !strings[0].ends_with("\r\n") || strings[0].size() < 4) {
      faults_.push_back("not a queue line: " + arguments);
      return;
    }
    ++queued_;
    std::string path = strings[0].substr(2, strings[0].size() - 4);
    if (durable_.contains(path)) return;
    faults_.push_back(pending_.contains(path) ? "queued before its directory was synced: " + path
                                              : "queued but never named: " + path);
  }

  std::map<int, Fd> fds_;
  std::set<std::string> pending_;  // named, the directory not synced since
  std::set<std::string> durable_;
  bool queue_dirty_ = false, ended_ = false;
  std::size_t queued_ = 0;
  std::vector<std::string> faults_;
};

TEST(SyncOrderTest, EveryMessageIsOnTheDiskBeforeItIsNamedAndQueued) {
  std::string why = WhyNoTrace();
  if (!why.empty()) GTEST_SKIP() << why;
  // 10,000 bytes at 100 lines a section: three sections.
  TempDir work;
  WriteFile(work.path() / "faq.txt", RandomBytes(10000, 15));
  std::string zip = "cd " + ShellQuote(work.path().string()) + " && zip -q DOCS.ZIP faq.txt";
  ASSERT_EQ(std::system(zip.c_str()), 0) << "zip is needed";

  for (const char* kind : {"N", "P"}) {
    RobotTree robot;
    fs::copy_file(work.path() / "DOCS.ZIP", robot.archives_dir() / "DOCS.ZIP");
    robot.WritePluginFile("files.lst", "[ARCHIVE=DOCS.ZIP]\r\nfaq faq.txt\r\n");
    robot.WritePluginFile("archives.ext", "zip unzip -o -qq % #\r\n");
    robot.WritePluginFile("quorbel.cfg", "LOG YES\r\n");
    fs::path prefix = robot.top() / "trace";
    RobotTree::Options options;
    // LeakSanitizer cannot work under a tracer; the run itself is the same.
    options.started_by =
        "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" strace -ff -y -s 4096 -e "
        "trace=" +
        std::string(kTraced) + " -o " + ShellQuote(prefix.string());
    RobotTree::Result result = robot.Run(TypicalArguments("faq", kind, "100"), options);
    ASSERT_EQ(result.exit_code, 254) << kind << ": " << result.errors;
    ASSERT_EQ(result.queue_lines.size(), 3u) << kind;

    // The program's own trace is the one that starts it; the shell and the
    // archiver have theirs.
    std::string execve = "execve(\"" + robot.program().string() + "\"";
    OrderCheck check;
    std::size_t traces = 0;
    for (const auto& entry : fs::directory_iterator(robot.top())) {
      if (!entry.path().filename().string().starts_with("trace.")) continue;
      std::string text = ReadFile(entry.path());
      if (!text.starts_with(execve)) continue;
      ++traces;
      for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        check.Call(text.substr(start, end - start));
        start = end + 1;
      }
    }
    ASSERT_EQ(traces, 1u) << kind << ": no trace of the program itself";
    EXPECT_TRUE(check.ended()) << kind;
    EXPECT_EQ(check.named(), 3u) << kind;
    EXPECT_EQ(check.queued(), 3u) << kind;
    EXPECT_EQ(check.faults(), std::vector<std::string>()) << kind;
  }
}

}  // namespace
}  // namespace quorbel::testing
