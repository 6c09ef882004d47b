/*
 * Runs binkd as child processes so that tests can pass files between two nodes on 127.0.0.1. A
 * node chooses its port and writes its configuration when it is constructed, and each link added
 * later writes that file again. Serve and Poll both hand the file to binkd: the first keeps the
 * server's pid in server_ until Stop, the second waits for its client to end before it returns.
 * Both rest on the same helpers for starting a process and for waiting with a deadline.
 */
#include "tests/support/binkd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace quorbel::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A port of the loopback that nothing listens on now: the system's choice
// for a socket bound to port 0. (Another program may take it before binkd
// does; the node then fails to serve, which its test reports.)
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("no socket for a free port");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  // getsockname overwrites address with the port the system picked, in network byte order, so
  // ntohs has to turn it back before it is returned.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    throw std::runtime_error("no free port on the loopback");
  }
  close(fd);
  return ntohs(address.sin_port);
}

// Makes a real TCP connection and drops it at once, so a successful probe reaches the server as a
// short, empty session.
bool Listening(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// Starts binkd with the arguments, its console into `output`; its pid.
pid_t Start(const std::vector<std::string>& arguments, const fs::path& output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The actions run in the order they were added: stdout must already point at the file when
  // stderr is duplicated from it.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::vector<char*> argv;
  std::vector<std::string> words = {"binkd"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // The pointers lead into the strings of words, so that vector has to be complete first; a later
  // insertion could move them.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int error = posix_spawnp(&pid, "binkd", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start binkd");
  return pid;
}

// Waits for the process to end, at most until `deadline`; its wait status,
// or -1 when it was still running (it is then stopped).
int WaitFor(pid_t pid, Clock::time_point deadline) {
  for (;;) {
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    // An error from waitpid, such as no child left to reap, returns 0, which callers read as ended
    // and not as a timeout.
    if (done < 0) return 0;
    if (Clock::now() >= deadline) {
      kill(pid, SIGTERM);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string ReadIfThere(const fs::path& path) {
  return fs::exists(path) ? ReadFile(path) : std::string();
}

}  // namespace

// dir_ is declared ahead of the other members, so the temporary folder exists before the body
// builds paths in it.
BinkdNode::BinkdNode(std::string address) : address_(std::move(address)), port_(FreePort()) {
  fs::create_directories(outbound());
  fs::create_directories(inbound());
  WriteConfig();
}

BinkdNode::~BinkdNode() {
  Stop();
}

bool BinkdNode::Available() {
  // Only looks the name up through the shell; binkd itself is not started.
  return std::system("command -v binkd >/dev/null 2>&1") == 0;
}

void BinkdNode::Link(const BinkdNode& other, const std::string& password) {
  // The address and port are copied as they are now, and only this side learns of the link.
  // Linking the same node twice writes two node lines.
  links_.push_back({other.address(), other.port(), password});
  WriteConfig();
}

void BinkdNode::WriteConfig() const {
  // For 2:5020/1234 the zone is the text before the colon, 2. Without a colon the whole address is
  // used, since substr takes npos as its length.
  std::string zone = address_.substr(0, address_.find(':'));
  std::ofstream out(config(), std::ios::binary | std::ios::trunc);
  out << "domain fidonet " << outbound().string() << " " << zone << "\n"
      << "address " << address_ << "@fidonet\n"
      << "sysname \"Node " << address_ << "\"\n"
      << "sysop \"Test\"\n"
      << "location \"Loopback\"\n"
      << "nodeinfo 115200,TCP,BINKP\n"
      << "inbound " << inbound().string() << "\n"
      << "inbound-nonsecure " << inbound().string() << "\n"
      << "temp-inbound " << (dir_.path() / "partial").string() << "\n"
      << "log " << log_file().string() << "\n"
      << "loglevel 6\n"
      << "conlog 4\n"
      << "pid-file " << (dir_.path() / "binkd.pid").string() << "\n"
      << "iport " << port_ << "\n"
      << "try 0\n"
      << "hold 0\n";
  for (const LinkTo& link : links_) {
    out << "node " << link.address << "@fidonet 127.0.0.1:" << link.port << " "
        << (link.password.empty() ? "-" : link.password) << "\n";
  }
  fs::create_directories(dir_.path() / "partial");
  if (!out) throw std::runtime_error("cannot write " + config().string());
}

bool BinkdNode::Serve(int timeout_seconds) {
  // A server from an earlier call would hold the same port and answer the probe below in place of
  // the new one.
  Stop();
  server_ = Start({"-s", config().string()}, dir_.path() / "server.out");
  auto deadline = Clock::now() + std::chrono::seconds(timeout_seconds);
  while (Clock::now() < deadline) {
    if (Listening(port_)) return true;
    int status = 0;
    // This call reaps the child if it has ended, so server_ must be cleared: the system may give
    // the pid to another process, which Stop would then signal.
    if (waitpid(server_, &status, WNOHANG) == server_) {
      server_ = -1;  // it ended: a configuration it refused, a port taken
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Stop();
  return false;
}

void BinkdNode::Stop() {
  // The guard also keeps 0 and -1 away from kill, which would take them for whole groups of
  // processes.
  if (server_ <= 0) return;
  kill(server_, SIGTERM);
  if (WaitFor(server_, Clock::now() + std::chrono::seconds(10)) == -1) kill(server_, SIGKILL);
  server_ = -1;
}

BinkdNode::PollResult BinkdNode::Poll(const BinkdNode& other, int timeout_seconds) {
  fs::path output = dir_.path() / "poll.out";
  pid_t client = Start({"-p", "-P", other.address(), config().string()}, output);
  int status = WaitFor(client, Clock::now() + std::chrono::seconds(timeout_seconds));
  PollResult result;
  result.ended = status != -1;
  // A client ended by a signal counts as ended but leaves exit_code at -1, just as a timeout does;
  // only ended tells the two apart.
  if (result.ended && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  result.output = ReadIfThere(output);
  return result;
}

std::vector<fs::path> BinkdNode::Received() const {
  std::vector<fs::path> files;
  // Only direct entries are looked at, and their order is unspecified, hence the sort.
  for (const auto& entry : fs::directory_iterator(inbound())) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string BinkdNode::Log() const {
  return ReadIfThere(log_file());
}

}  // namespace quorbel::testing
