#ifndef QUORBEL_PLATFORM_PATH_RESOLUTION_POSIX_H_
#define QUORBEL_PLATFORM_PATH_RESOLUTION_POSIX_H_

// How a path text of the program reaches the POSIX kernel: refused when the
// kernel cannot take it whole, and with every part that does not exist as
// spelt looked up ignoring the case of a-z. Inside the platform layer only.

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/stop_signal.h"

namespace quorbel::platform {

// A path that the kernel cannot take whole: longer than PATH_MAX allows, or
// holding a NUL, at which the kernel would read it as a shorter path that
// names some other file (errno tells which). It fails before any look-up,
// so that the search for a case variant never stands another name in its
// place.
bool Unusable(const std::string& host_path);

// True when an entry of that path exists, of any kind (a link not followed).
bool Exists(const std::string& path);

// Splits a host path into its directory part (with its trailing '/', or
// empty) and its last part.
void SplitLast(const std::string& path, std::string* directory, std::string* last);

// The path with every part that exists spelt as found on disk; the parts
// from the first missing one on stay as given.
std::string ResolveHostPath(const std::string& path);

// The directory part resolved and the last part as spelt: the name under
// which a new file is made.
std::string ResolveForCreate(const std::string& path);

// The host form of a path text (ToHostPath) resolved: into *host, false
// when the kernel cannot take it whole (Unusable).
bool ResolvedHostPath(std::string_view path, std::string* host);

// Likewise, resolved for a file to be made there (ResolveForCreate).
bool HostPathForCreate(std::string_view path, std::string* host);

// Opens the path as open(2) does, a part missing as spelt looked up
// ignoring case, made again after a signal unless `stop` tells of a stop;
// -1 with errno set on failure.
int OpenWithCase(const std::string& path, int flags, StopSignal& stop);

// An existing entry of `directory` spelt `name` or, when there is none of
// that spelling, one that matches it ignoring case. Fills *path and *st
// with it (not followed when a link). False when there is none (errno
// ENOENT) or the search fails.
// *directory_missing, when given, tells whether `directory` itself does
// not exist as spelt.
bool FindPart(const std::string& directory, const std::string& name, std::string* path,
              struct stat* st, bool* directory_missing = nullptr);

// Walks from the directory `base` (followed if a link: the operator's) down
// the parts of `relative`, each matched ignoring case, never following a
// link below `base`, and tells what stands at the end: kRegular with *path
// its host path; kMissing (nothing, or the path too long for the host);
// kLink for a link as the last part; kOther for a FIFO, device or
// directory, a link on the way, or a look-up that failed. *error, when
// given, is the errno of a look-up that failed or found nothing, 0 where
// none did.
EntryKind FindBelow(std::string_view base, std::string_view relative, std::string* path,
                    int* error = nullptr);

}  // namespace quorbel::platform

#endif  // QUORBEL_PLATFORM_PATH_RESOLUTION_POSIX_H_
