#ifndef QUORBEL_PLATFORM_PROGRAM_ENDING_H_
#define QUORBEL_PLATFORM_PROGRAM_ENDING_H_

// What every host's Programs does alike around its own calls: the checks
// of a call before anything starts, what is kept of a program's output,
// and when a program that runs on is asked to stop and when it is killed.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/program.h"
#include "platform/stop_signal.h"

namespace quorbel::platform {

// Why the call cannot be made on any host, or empty: a call must name its
// program, and the hosts read every argument only up to a NUL, so that an
// argument cut there would be another one.
inline std::string UnstartableCall(const ProgramCall& call) {
  if (call.arguments.empty()) return "no program named";
  for (const std::string& argument : call.arguments) {
    if (argument.find('\0') != std::string::npos) return "an argument holds a NUL byte";
  }
  return "";
}

// Appends to the kept output what still fits of `n` bytes (kMaxOutput in
// all); the rest is dropped.
inline void KeepOutput(const char* bytes, std::size_t n, std::string* output) {
  std::size_t room = Programs::kMaxOutput - output->size();
  output->append(bytes, n < room ? n : room);
}

// The ending of a program being waited for: once a stop signal comes to
// this program or the time bound passes, the program is asked to stop;
// its grace time later it is killed. The host's wait calls Look() at each
// turn and does what it is told.
class ProgramEnding {
 public:
  enum class Step {
    kWait,  // nothing to do yet
    kAsk,   // ask it to stop (once)
    kKill,  // kill it (once)
  };

  // `start`, like every `now`, in the clock's MonotonicMicros.
  ProgramEnding(const ProgramCall& call, std::int64_t start)
      : deadline_(call.time_limit_micros > 0 ? start + call.time_limit_micros
                                             : std::numeric_limits<std::int64_t>::max()),
        grace_(call.grace_micros) {}

  // What to do now. At kAsk, result->end tells why: kStopped or kTimedOut.
  Step Look(StopSignal& stop, std::int64_t now, ProgramResult* result) {
    if (asked_at_ < 0) {
      if (stop.StopRequested()) {
        result->end = ProgramEnd::kStopped;
      } else if (now >= deadline_) {
        result->end = ProgramEnd::kTimedOut;
      } else {
        return Step::kWait;
      }
      asked_at_ = now;
      return Step::kAsk;
    }
    if (killed_ || now - asked_at_ < grace_) return Step::kWait;
    killed_ = true;
    return Step::kKill;
  }

  // The program was killed already (a host that cannot ask kills at once):
  // Look() asks for no kill any more.
  void Killed() { killed_ = true; }

  // Whether it was asked to stop: how it ended is then this side's doing.
  bool ended_by_us() const { return asked_at_ >= 0; }

  // How long a wait may sleep at `now` before a step may be due (with no
  // step left to come, the largest number).
  std::int64_t MicrosToNextStep(std::int64_t now) const {
    if (asked_at_ < 0) return deadline_ - now;
    if (killed_) return std::numeric_limits<std::int64_t>::max();
    return asked_at_ + grace_ - now;
  }

 private:
  std::int64_t deadline_;
  std::int64_t grace_;
  std::int64_t asked_at_ = -1;
  bool killed_ = false;
};

}  // namespace quorbel::platform

#endif  // QUORBEL_PLATFORM_PROGRAM_ENDING_H_
