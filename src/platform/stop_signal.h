#ifndef QUORBEL_PLATFORM_STOP_SIGNAL_H_
#define QUORBEL_PLATFORM_STOP_SIGNAL_H_

namespace quorbel::platform {

// Whether the run has been asked to stop. The console tells it, and the
// host services that wait are given one when they are made, so that no
// wait outlasts a stop.
class StopSignal {
 public:
  virtual ~StopSignal() = default;

  // True once Ctrl-C, SIGINT, SIGTERM or SIGHUP asked the run to stop.
  virtual bool StopRequested() = 0;
};

}  // namespace quorbel::platform

#endif  // QUORBEL_PLATFORM_STOP_SIGNAL_H_
