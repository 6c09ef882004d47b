#ifndef QUORBEL_ROBOT_LIBRARIES_H_
#define QUORBEL_ROBOT_LIBRARIES_H_

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace quorbel::robot {

// A plug-in folder of PLUGINS/: a library the robot serves.
struct Library {
  std::string name;     // the folder's name as on disk
  std::string folder;   // its path, ending with a separator
  std::string program;  // the plug-in program's path in it
  bool has_program = false;
};

// The folders of ROBOT_DIR/PLUGINS/ (links to folders included), in byte
// order of their names, each with `program` looked for in it. Empty when
// PLUGINS/ cannot be read.
std::vector<Library> ListLibraries(platform::FileSystem& fs, std::string_view robot_dir,
                                   std::string_view program);

// The library a request names: the folder of that name ignoring the case
// of a-z, the one spelt exactly so first. A name can only be a folder's
// name there, so no request reaches outside PLUGINS/.
const Library* FindLibrary(const std::vector<Library>& libraries, std::string_view name);

// One key of a library's catalogue, with its description.
struct CatalogueKey {
  std::string key;          // as written in files.lst
  std::string description;  // the rest of its line after the file name
};

struct CatalogueKeys {
  static constexpr std::size_t kMaxKeys = 2000;
  bool readable = false;
  std::vector<CatalogueKey> keys;  // in the catalogue's order, each key once
  std::size_t more = 0;            // keys beyond kMaxKeys
};

// The keys of the catalogue files.lst as the plug-in reads it: a line is
// a comment when its first word begins with ';', a section when with '[',
// else an entry whose first word is the key (the first of two entries of
// one key, case ignored, is the one a request gets).
CatalogueKeys ReadCatalogueKeys(platform::FileSystem& fs, std::string_view path);

// Every key of a catalogue as the plug-in compares keys: the letters a-z in
// upper case.
struct CatalogueKeySet {
  bool readable = false;
  std::set<std::string> keys;
};
CatalogueKeySet ReadCatalogueKeySet(platform::FileSystem& fs, std::string_view path);

// How the plug-in reads a request `key` against its catalogue: the whole
// key when the catalogue holds it, else the KEY of "KEY#LIST" (some
// sections of it) when the catalogue holds that, else none.
enum class KeyReading { kNone, kWhole, kSections };
KeyReading ReadKeyAgainst(const CatalogueKeySet& catalogue, std::string_view key);

}  // namespace quorbel::robot

#endif  // QUORBEL_ROBOT_LIBRARIES_H_
