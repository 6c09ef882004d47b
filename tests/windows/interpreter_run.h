#ifndef QUORBEL_TESTS_WINDOWS_INTERPRETER_RUN_H_
#define QUORBEL_TESTS_WINDOWS_INTERPRETER_RUN_H_

// What the Windows whole runs share: a command run through the command
// interpreter with its output caught in a file, and the removal of what a
// run leaves behind, which Wine may hold on to for a moment.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace quorbel::testing {

// Removes a file or a tree and waits until its name is gone. Under Wine a
// process that has just ended may still hold its handles for a moment (its
// image, its current folder, the file its output went to): a removal then
// fails with "Access denied", or leaves the name pending until the last
// handle closes and takes the next test's file of that name with it.
inline void RemoveGone(const std::filesystem::path& path) {
  for (int attempt = 0; attempt < 250; ++attempt) {
    std::error_code error;
    std::filesystem::remove_all(path, error);
    if (!std::filesystem::exists(path, error) && !error) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  FAIL() << path << " cannot be removed";
}

// Where RunThroughInterpreter() catches the output.
inline const std::filesystem::path kInterpreterOutput = "C:\\quorbel-run-output.txt";

struct InterpreterRun {
  int exit_code;
  std::string output;  // standard output and error
};

// Runs a command line through the command interpreter with standard output
// and error going to a file, as a robot that logs its children does.
inline InterpreterRun RunThroughInterpreter(const std::string& command) {
  RemoveGone(kInterpreterOutput);
  std::string line = command + " > " + kInterpreterOutput.string() + " 2>&1";
  int code = std::system(line.c_str());
  std::ifstream in(kInterpreterOutput, std::ios::binary);
  std::ostringstream output;
  output << in.rdbuf();
  return InterpreterRun{code, output.str()};
}

}  // namespace quorbel::testing

#endif  // QUORBEL_TESTS_WINDOWS_INTERPRETER_RUN_H_
