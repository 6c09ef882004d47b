#ifndef QUORBEL_ROBOT_RUN_MAIL_H_
#define QUORBEL_ROBOT_RUN_MAIL_H_

// What one plug-in run queued in queue.dat, how many bytes its messages
// take, and holding them back when they would take a requester past the
// day's limit: a plug-in's size is known only once it has run.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace quorbel::robot {

// The lines of queue.dat as they stand, each whole, read under its lock.
// False when it cannot be opened or read, with *why the system's reason.
bool ReadQueueTexts(platform::FileSystem& fs, std::string_view queue,
                    std::vector<std::string>* lines, std::string* why);

struct RunMail {
  bool known = false;         // queue.dat was read after the run: the counts below hold
  std::size_t messages = 0;   // the lines the run added
  std::uint64_t bytes = 0;    // the sizes of the regular files of HOLD they name
  std::uint64_t largest = 0;  // the size of the largest of them
  bool held_back = false;     // its lines are out of queue.dat: nothing routes them
  bool hold_failed = false;   // to be held back, but its lines could not be taken out
  std::string why;            // why queue.dat could not be read
  // Files of lines held back that could not be removed from HOLD: no line
  // names them any more, so nothing sends them; for the operator.
  std::vector<std::string> left_in_hold;
};

// Tells the lines a run added to queue.dat since it held `before` (a run
// appends, after it cuts the file at a Ctrl-Z among its last bytes) and
// the bytes of their files. When `fits(bytes)` is false they are held
// back, under the lock they were read under: taken out of queue.dat (made
// durable), and only then their files removed from HOLD, so that no line
// is ever left naming a removed file; the other lines stay as they are. A
// line that names anything but a regular file of `hold_dir` counts no
// bytes and its file is left alone, as the router refuses to send it.
RunMail TakeStockOfRun(platform::FileSystem& fs, std::string_view queue, std::string_view hold_dir,
                       const std::vector<std::string>& before,
                       const std::function<bool(std::uint64_t)>& fits);

}  // namespace quorbel::robot

#endif  // QUORBEL_ROBOT_RUN_MAIL_H_
