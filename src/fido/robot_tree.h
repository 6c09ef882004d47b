#ifndef QUORBEL_FIDO_ROBOT_TREE_H_
#define QUORBEL_FIDO_ROBOT_TREE_H_

#include <string>
#include <string_view>

#include "platform/path.h"

namespace quorbel::fido {

// The names of a robot's tree, as every program spells them: the robot
// directory holds PLUGINS/ (a folder per plug-in), HOLD/ (the messages the
// plug-ins write) and queue.dat (a line per message written); a plug-in's
// folder holds ARCHIVES/ and, while a run lasts, its section file. On disk
// a name may differ in case; the host finds it.
inline constexpr std::string_view kPluginsFolder = "PLUGINS";
inline constexpr std::string_view kHoldFolder = "HOLD";
inline constexpr std::string_view kArchivesFolder = "ARCHIVES";
inline constexpr std::string_view kQueueFileName = "queue.dat";
inline constexpr std::string_view kSectionFileName = "tempfile.$$$";

// `folder` inside `dir` (which is empty or ends with a separator), with
// this host's separator after it: the form every folder of the tree is
// held in.
inline std::string TreeFolder(std::string_view dir, std::string_view folder) {
  std::string path(dir);
  path += folder;
  path += platform::PathSeparator();
  return path;
}

}  // namespace quorbel::fido

#endif  // QUORBEL_FIDO_ROBOT_TREE_H_
