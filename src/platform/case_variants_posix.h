#ifndef QUORBEL_PLATFORM_CASE_VARIANTS_POSIX_H_
#define QUORBEL_PLATFORM_CASE_VARIANTS_POSIX_H_

// The POSIX file system's answer to "which entry of this directory matches
// a name ignoring the case of a-z?", for a name whose exact spelling does
// not exist. Inside the platform layer only.

#include <string>
#include <string_view>

namespace quorbel::platform {

enum class VariantAnswer {
  kNone,   // no entry matches (or the directory does not exist)
  kFound,  // *found is the one to use
  kError,  // the directory cannot be read
};

// Looks in `directory` (host form ending in '/', or empty for the current
// one) for an entry that matches `name` ignoring case but is spelt
// otherwise: the first such in byte order. The lower-case spelling is
// looked at on disk at every call; the spellings with an upper-case letter
// come from one read of the directory, made at the first call for it and
// kept for the rest of the run, so that a hold directory of many thousand
// names costs one read per run and not one per message. The names the
// program makes are all lower case; the read is forgotten when another
// program has run (ForgetDirectoryListings), and a name it gives is checked
// on disk before it is given.
// *directory_missing, when given, tells whether kNone came from a
// directory that does not exist as spelt.
VariantAnswer FindCaseVariant(const std::string& directory, std::string_view name,
                              std::string* found, bool* directory_missing = nullptr);

// Keeps a directory read current with an entry the program made itself.
void NoteEntryMade(const std::string& path);

// Drops every directory read: after a child program, which may have written
// anywhere.
void ForgetDirectoryListings();

}  // namespace quorbel::platform

#endif  // QUORBEL_PLATFORM_CASE_VARIANTS_POSIX_H_
