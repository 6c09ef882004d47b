#ifndef QUORBEL_RUN_EXIT_STATUS_H_
#define QUORBEL_RUN_EXIT_STATUS_H_

namespace quorbel::run {

// The exit codes the robot knows.
inline constexpr int kExitFailed = 0;     // catalogue, source, section file or a message failed
inline constexpr int kExitDone = 254;     // normal end
inline constexpr int kExitRefused = 255;  // wrong arguments, unknown key, stopped

// What a step of the run left: go on, or end the run with an exit code. Only
// the driver turns it into the process's exit.
class ExitStatus {
 public:
  static ExitStatus Ok() { return ExitStatus(-1); }
  static ExitStatus Exit(int code) { return ExitStatus(code); }

  bool ok() const { return code_ < 0; }
  int exit_code() const { return code_; }

 private:
  explicit ExitStatus(int code) : code_(code) {}
  int code_;
};

}  // namespace quorbel::run

#endif  // QUORBEL_RUN_EXIT_STATUS_H_
