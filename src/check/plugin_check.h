#ifndef QUORBEL_CHECK_PLUGIN_CHECK_H_
#define QUORBEL_CHECK_PLUGIN_CHECK_H_

#include <string>

#include "platform/host.h"

namespace quorbel::check {

inline constexpr int kCheckClean = 0;
inline constexpr int kCheckWarnings = 1;
inline constexpr int kCheckUnreadable = 2;

struct CheckOptions {
  std::string plugin_dir;  // the folder that holds files.lst
  bool extract = false;    // run the archiver into a temporary folder
  std::string key;         // with extract: only this key (empty: every key)
};

// Reads a plug-in folder the way a run reads it and appends to *report what
// a run would do with it, and what would silently misbehave. Returns 0 when
// nothing would fail, 1 when a warning was written, 2 when the folder cannot
// be read. Nothing in the plug-in folder, the hold directory or queue.dat is
// changed; with `extract` the archiver runs in a temporary folder that is
// removed again.
int CheckPluginFolder(const CheckOptions& options, const platform::Host& host, std::string* report);

}  // namespace quorbel::check

#endif  // QUORBEL_CHECK_PLUGIN_CHECK_H_
