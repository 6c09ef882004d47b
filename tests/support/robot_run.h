#ifndef QUORBEL_TESTS_SUPPORT_ROBOT_RUN_H_
#define QUORBEL_TESTS_SUPPORT_ROBOT_RUN_H_

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fakes.h"

namespace quorbel::testing {

// The path of the built quorbel-robot.
std::string RobotBinary();

// The sample library's document that a request for "faq" sends.
std::filesystem::path SampleDocument();

// A robot for whole runs of quorbel-robot: a robot directory whose library
// LIB is the sample tree's (catalogue, archiver table, DOCS.ZIP) with a
// link to the built plug-in, a robot.cfg, and a netmail area and a
// mailer's outbound of its own unless given.
class RobotDirectory {
 public:
  struct Options {
    std::string address = "2:5020/1";
    std::string kind = "P";
    bool jam = false;
    std::filesystem::path netmail;   // empty: a folder (or JAM base) of its own
    std::filesystem::path outbound;  // empty: a folder of its own
    std::filesystem::path top;       // empty: a temporary folder of its own
  };

  explicit RobotDirectory(Options options);
  RobotDirectory() : RobotDirectory(Options()) {}
  // A robot at 2:5020/1 whose plug-ins write `kind`, reading a JAM base
  // with `jam`.
  static Options Of(std::string kind, bool jam = false) {
    Options options;
    options.kind = std::move(kind);
    options.jam = jam;
    return options;
  }

  std::filesystem::path robot() const { return top_ / "robot"; }
  std::string robot_dir() const { return robot().string() + "/"; }
  std::filesystem::path plugin_dir() const { return robot() / "PLUGINS" / "LIB"; }
  std::filesystem::path hold() const { return robot() / "HOLD"; }
  std::filesystem::path routed() const { return robot() / "ROUTED"; }
  std::filesystem::path queue() const { return robot() / "queue.dat"; }
  std::filesystem::path log() const { return robot() / "robot.log"; }
  std::filesystem::path config() const { return robot() / "robot.cfg"; }
  // The *.msg folder, or the JAM base (without .jhr) with `jam`.
  const std::filesystem::path& netmail() const { return netmail_; }
  const std::filesystem::path& outbound() const { return outbound_; }

  // robot.cfg with the options' keys and `more` lines after them.
  void WriteConfig(const std::vector<std::string>& more = {});

  struct Result {
    int exit_code = -1;
    std::string out;  // standard output: the summary
    std::string err;  // standard error
  };
  // A pass: quorbel-robot with `arguments` and then the robot directory
  // (none of them with `no_directory`), bounded in time.
  Result Run(const std::vector<std::string>& arguments = {}, bool no_directory = false,
             int timeout_seconds = 120);
  // A pass stopped by `signal` (e.g. "TERM") once `marker` exists.
  Result RunStopped(const std::string& signal, const std::filesystem::path& marker,
                    int timeout_seconds = 60);

  // The log's lines without their date and time.
  std::vector<std::string> LogLines() const;

 private:
  Result Finish(const std::string& command);

  TempDir dir_;
  Options options_;
  std::filesystem::path top_;
  std::filesystem::path netmail_;
  std::filesystem::path outbound_;
};

// Whether the process has ended, waiting a bounded time for it: gone, or
// dead and waiting to be reaped by whoever took it over.
bool ProcessEnded(int pid);

// Whether the stored message at `path` is marked received.
bool MarkedReceived(const std::filesystem::path& path);

}  // namespace quorbel::testing

#endif  // QUORBEL_TESTS_SUPPORT_ROBOT_RUN_H_
