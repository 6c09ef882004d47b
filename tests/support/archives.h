#ifndef QUORBEL_TESTS_SUPPORT_ARCHIVES_H_
#define QUORBEL_TESTS_SUPPORT_ARCHIVES_H_

// Archives made with the real tools, once for a suite of whole runs: the
// members written into src/, the archivers run there through sh, writing
// into out/; and the `lha` of an operator on Linux, which is lhasa (on
// Debian jlha-utils offers one too), found first on the PATH of the runs.

#include <filesystem>
#include <string>

#include "tests/support/fakes.h"

namespace quorbel::testing {

class ArchiveWorkshop {
 public:
  ArchiveWorkshop();

  // The workshop's folder, which holds src/, out/ and whatever else a
  // suite makes its members in.
  const std::filesystem::path& path() const { return dir_.path(); }
  // Where the members go, and where the archives are made ("../out/" from
  // src/).
  std::filesystem::path src() const { return dir_.path() / "src"; }
  std::filesystem::path out() const { return dir_.path() / "out"; }

  // Runs `commands` through sh in src/, their output into the log. False
  // when they fail; log() tells why.
  bool Make(const std::string& commands);
  std::string log() const;

  // The PATH a run is given: the workshop's `lha` before the system's
  // programs.
  std::string path_env() const;

 private:
  TempDir dir_;
};

}  // namespace quorbel::testing

#endif  // QUORBEL_TESTS_SUPPORT_ARCHIVES_H_
