/*
 * Finds a directory entry that matches a name in all but case, using directory reads kept in
 * memory and a look at the disk before a name is given. FindCaseVariant checks that a kept Listing
 * still belongs to the directory, reads it anew if not, and searches its sorted names.
 * NoteEntryMade adds the program's own entries to a Listing, and ForgetDirectoryListings drops
 * them all. The listings are shared without a lock, so calls must not overlap.
 */
#include "platform/case_variants_posix.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ascii.h"

namespace quorbel::platform {
namespace {

bool HasUpperCase(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) { return AsciiLower(c) != c; });
}

bool Exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a symbolic link counts as an entry even when its target is
  // gone.
  return lstat(path.c_str(), &st) == 0;
}

// The names with an upper-case letter of one directory as it was read,
// in one block of text (each name ends with a NUL), ordered by their
// upper-case form and then byte by byte.
struct Listing {
  std::string directory;
  dev_t dev = 0;
  ino_t ino = 0;
  std::string names;
  // Offsets into names, not pointers, because the block may move as it grows. After "A.TXT" at 0
  // the next name starts at 6.
  std::vector<std::uint32_t> starts;

  std::string_view NameAt(std::uint32_t start) const { return names.data() + start; }

  bool Before(std::uint32_t a, std::uint32_t b) const {
    int order = CompareIgnoringAsciiCase(NameAt(a), NameAt(b));
    return order < 0 || (order == 0 && NameAt(a) < NameAt(b));
  }

  void Sort() {
    std::sort(starts.begin(), starts.end(),
              [this](std::uint32_t a, std::uint32_t b) { return Before(a, b); });
  }

  // The first name of the variants of `name`.
  std::vector<std::uint32_t>::const_iterator First(std::string_view name) const {
    // The search compares folded forms only, so it lands on the first of a group of variants; Sort
    // keeps each group together.
    return std::lower_bound(starts.begin(), starts.end(), name,
                            [this](std::uint32_t start, std::string_view key) {
                              return CompareIgnoringAsciiCase(NameAt(start), key) < 0;
                            });
  }
};

// The run looks into a handful of directories; more than this many are
// not kept, so that memory stays bounded whatever it is asked.
constexpr std::size_t kMaxListings = 8;

std::vector<Listing>& Listings() {
  static std::vector<Listing> listings;
  return listings;
}

// The pointer holds only until the list of listings next changes.
Listing* Find(const std::string& directory) {
  for (Listing& listing : Listings()) {
    if (listing.directory == directory) return &listing;
  }
  return nullptr;
}

void Drop(const std::string& directory) {
  auto& listings = Listings();
  listings.erase(std::remove_if(listings.begin(), listings.end(),
                                [&](const Listing& l) { return l.directory == directory; }),
                 listings.end());
}

bool Read(const std::string& open_dir, Listing* listing) {
  DIR* dir = opendir(open_dir.c_str());
  if (dir == nullptr) return false;
  while (dirent* entry = readdir(dir)) {
    if (!HasUpperCase(entry->d_name)) continue;
    listing->starts.push_back(static_cast<std::uint32_t>(listing->names.size()));
    listing->names += entry->d_name;
    listing->names += '\0';
  }
  closedir(dir);
  listing->Sort();
  return true;
}

}  // namespace

VariantAnswer FindCaseVariant(const std::string& directory, std::string_view name,
                              std::string* found, bool* directory_missing) {
  if (directory_missing != nullptr) *directory_missing = false;
  std::string open_dir = directory.empty() ? "." : directory;
  struct stat st;
  if (stat(open_dir.c_str(), &st) != 0) {
    // Saved first, since Drop may change errno.
    int error = errno;
    Drop(directory);
    if (error != ENOENT && error != ENOTDIR) return VariantAnswer::kError;
    if (directory_missing != nullptr) *directory_missing = true;
    return VariantAnswer::kNone;
  }
  if (!S_ISDIR(st.st_mode)) {
    Drop(directory);
    return VariantAnswer::kNone;
  }
  Listing* listing = Find(directory);
  // Device and inode tell whether this is the same directory, not whether its entries changed;
  // NoteEntryMade and ForgetDirectoryListings see to that.
  if (listing != nullptr && (listing->dev != st.st_dev || listing->ino != st.st_ino)) {
    Drop(directory);  // another directory of that name now
    listing = nullptr;
  }
  if (listing == nullptr) {
    Listing fresh;
    fresh.directory = directory;
    fresh.dev = st.st_dev;
    fresh.ino = st.st_ino;
    if (!Read(open_dir, &fresh)) {
      return errno == ENOENT || errno == ENOTDIR ? VariantAnswer::kNone : VariantAnswer::kError;
    }
    auto& listings = Listings();
    // The listing read longest ago makes room, however recently it was used.
    if (listings.size() >= kMaxListings) listings.erase(listings.begin());
    listings.push_back(std::move(fresh));
    listing = &listings.back();
  }

  std::string best;
  bool have = false;
  // A name without upper-case letters is its own lower-case spelling, which is not a variant.
  // Otherwise that spelling must be sought on disk, as listings leave it out.
  if (HasUpperCase(name)) {
    std::string lower(name);
    for (char& c : lower) c = AsciiLower(c);
    if (Exists(directory + lower)) {
      best = std::move(lower);
      have = true;
    }
  }
  // The variants stand in byte order: the first that is still there is the
  // one, unless the lower-case spelling comes before it.
  for (auto it = listing->First(name);
       it != listing->starts.end() && CompareIgnoringAsciiCase(listing->NameAt(*it), name) == 0;
       ++it) {
    std::string_view candidate = listing->NameAt(*it);
    if (candidate == name) continue;  // removed since it was read
    if (have && best < candidate) break;
    // With "README" and "readme" both on disk, a search for "ReadMe" gives "README", since
    // upper-case letters come first in byte order. If "README" has gone since the read, "readme"
    // stays the answer.
    if (Exists(directory + std::string(candidate))) {
      best = std::string(candidate);
      have = true;
      break;
    }
  }
  if (!have) return VariantAnswer::kNone;
  *found = std::move(best);
  return VariantAnswer::kFound;
}

void NoteEntryMade(const std::string& path) {
  std::size_t slash = path.rfind('/');
  // The slash stays on the directory, as in the keys FindCaseVariant uses: "hold/Abc" gives
  // "hold/" and "Abc".
  std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  if (!HasUpperCase(name)) return;
  Listing* listing = Find(directory);
  // A directory not yet read needs no note; its first read will find the entry.
  if (listing == nullptr) return;
  auto it = listing->First(name);
  for (; it != listing->starts.end() && CompareIgnoringAsciiCase(listing->NameAt(*it), name) == 0;
       ++it) {
    if (listing->NameAt(*it) == name) return;
    // Stopping at the first greater spelling gives the place where the insertion keeps the order
    // of Before.
    if (listing->NameAt(*it) > name) break;
  }
  std::uint32_t start = static_cast<std::uint32_t>(listing->names.size());
  listing->names += name;
  listing->names += '\0';
  listing->starts.insert(it, start);
}

void ForgetDirectoryListings() {
  Listings().clear();
}

}  // namespace quorbel::platform
