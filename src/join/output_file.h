#ifndef QUORBEL_JOIN_OUTPUT_FILE_H_
#define QUORBEL_JOIN_OUTPUT_FILE_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "join/inputs.h"
#include "join/section_index.h"
#include "platform/file_system.h"

namespace quorbel::join {

// Why the last part of a file's name cannot name the output file; empty
// when it can. A hostile sender must never make a file appear anywhere but
// in the output directory, or under a name the host turns into a device.
std::string RefusedName(std::string_view name);

enum class WriteResult {
  kWritten,       // its bytes and its name are on the disk
  kAlreadyThere,  // a file of that name holds exactly these bytes, and stays
  kExists,        // a file of that name is there, and nothing replaces it
  kCannotCreate,  // no new file in the output directory
  kWriteFailed,   // writing, syncing or closing it failed: it is not there
  kCloseFailed,   // it replaced the file there, whole, but closing it failed
  kInputUnreadable,
  kInputChanged,  // an input no longer holds what it held when it was read
  kNotDurable,    // written and named, but the name may not survive a power cut
};

struct WriteRequest {
  std::string path;  // the output file: `name` in `directory`
  std::string directory;
  std::string name;
  bool replace = false;
  std::uint64_t bytes = 0;  // what the sections hold, checked when written
  std::uint64_t seed = 0;
};

// Writes the file complete or not at all: the data go into a file without
// a name in the output directory, which gets its name only when every byte
// is there and on the disk; the directory is synced after, so that the name
// is too. A regular file of that name with the same bytes is left as it is
// (kAlreadyThere), whether or not it may be replaced. On kInputUnreadable
// and kInputChanged, *input names the input. On kCannotCreate,
// kWriteFailed, kCloseFailed and kInputUnreadable, *why, when given, says
// why. `progress` is told each
// section written.
WriteResult WriteOutputFile(platform::FileSystem& fs, const WriteRequest& request,
                            const std::vector<const SectionCopy*>& sections,
                            std::vector<Input>& inputs, std::size_t* input,
                            const std::function<void(std::size_t)>& progress,
                            std::string* why = nullptr);

}  // namespace quorbel::join

#endif  // QUORBEL_JOIN_OUTPUT_FILE_H_
