#ifndef QUORBEL_RUN_STATUS_H_
#define QUORBEL_RUN_STATUS_H_

namespace quorbel::run {

// The exit codes the robot knows.
inline constexpr int kExitFailed = 0;     // catalogue, source or section file failed
inline constexpr int kExitDone = 254;     // normal end
inline constexpr int kExitRefused = 255;  // wrong arguments, unknown key, stopped

// What a step of the run left: go on, or end the run with an exit code. Only
// the driver turns it into the process's exit.
class Status {
 public:
  static Status Ok() { return Status(-1); }
  static Status Exit(int code) { return Status(code); }

  bool ok() const { return code_ < 0; }
  int exit_code() const { return code_; }

 private:
  explicit Status(int code) : code_(code) {}
  int code_;
};

}  // namespace quorbel::run

#endif  // QUORBEL_RUN_STATUS_H_
