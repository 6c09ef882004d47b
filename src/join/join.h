#ifndef QUORBEL_JOIN_JOIN_H_
#define QUORBEL_JOIN_JOIN_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_system.h"

namespace quorbel::join {

struct JoinOptions {
  bool list = false;   // report without writing
  bool force = false;  // replace existing files
  std::string output_dir = ".";
  // Where complete files of one name came from several senders, the one
  // this sender (zone:net/node[.point]) sent is written; empty: none is.
  std::string from;
  std::vector<std::string> inputs;  // files, directories, "-" for standard input
  // On a terminal, the line of progress appears once the work has taken
  // this long.
  std::int64_t progress_after_micros = 500'000;
};

// The exit statuses of quorbel-join.
inline constexpr int kJoinDone = 0;        // every file found was written (or is complete)
inline constexpr int kJoinIncomplete = 1;  // a file incomplete, damaged, conflicting or not written
inline constexpr int kJoinUnusable = 2;    // a usage error, or no input could be read

// Reads every input, puts each file a robot sent back together in the
// output directory and writes the report, a block of lines per file, to
// the console. Returns the exit status. The clock times the progress line
// and seeds the run's digests.
int JoinFiles(const JoinOptions& options, platform::FileSystem& fs, platform::Clock& clock,
              platform::Console& console);

}  // namespace quorbel::join

#endif  // QUORBEL_JOIN_JOIN_H_
