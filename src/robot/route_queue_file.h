#ifndef QUORBEL_ROBOT_ROUTE_QUEUE_FILE_H_
#define QUORBEL_ROBOT_ROUTE_QUEUE_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace quorbel::robot {

// The robot's queue.dat while it is routed: open under the lock that every
// plug-in takes to append (so none appends meanwhile), its lines read
// whole, and the lines routed taken out in place.
//
// A routed line is written over with blanks where it stands, never moved
// or cut off: the file is never replaced (a plug-in waiting for the lock
// of the old file would append to one nobody reads), and a write that a
// power cut tears can only damage lines that were routed already, never
// one that waits. A file of nothing but blank lines is emptied.
class QueueFile {
 public:
  struct Line {
    std::uint64_t offset = 0;  // of its first byte in the file
    std::string text;          // without its line end
    bool ended = true;         // a line end follows it
  };

  explicit QueueFile(platform::FileSystem& fs) : fs_(fs) {}

  // Opens and reads the file under its lock, which is held until Close().
  // False when it cannot be opened or read, with *why, when given, the
  // system's reason.
  bool Open(std::string_view path, std::string* why = nullptr);

  // The lines that are not blank, in file order. A line ends at CR, LF,
  // CR LF or a Ctrl-Z, and is read past a Ctrl-Z (a plug-in appends after
  // one that is not among the last 128 bytes), whatever its length.
  const std::vector<Line>& lines() const { return lines_; }

  // Writes blanks over the lines of lines() at these indexes and makes
  // that durable; when no line is left that is not blank, empties the
  // file as well. False when a write or the sync fails (the lines may then
  // still be there, whole or in part).
  bool TakeOut(const std::vector<std::size_t>& indexes);

  // Lets go of the lock. False when the close reports an error.
  bool Close();

 private:
  platform::FileSystem& fs_;
  std::unique_ptr<platform::File> file_;
  std::vector<Line> lines_;
  std::vector<bool> taken_out_;
};

// Whether a line of queue.dat holds nothing but blanks (or nothing): a
// line taken out, or an empty one.
bool IsBlankLine(std::string_view text);

}  // namespace quorbel::robot

#endif  // QUORBEL_ROBOT_ROUTE_QUEUE_FILE_H_
