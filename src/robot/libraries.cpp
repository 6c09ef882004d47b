/*
 * Finds the plug-in libraries below the robot's folder and reads the keys of their catalogues.
 * ListLibraries() makes one entry per subfolder, and FindLibrary() picks one by name. Both
 * catalogue readers share ReadEntries(), and ReadKeyAgainst() tests a requested key against the
 * set that ReadCatalogueKeySet() returns.
 */
#include "robot/libraries.h"

#include <memory>
#include <set>

#include "fido/robot_tree.h"
#include "fido/section_list.h"
#include "platform/ascii.h"
#include "platform/path.h"
#include "text/text_file.h"
#include "text/word_helpers.h"

namespace quorbel::robot {

std::vector<Library> ListLibraries(platform::FileSystem& fs, std::string_view robot_dir,
                                   std::string_view program) {
  std::vector<Library> libraries;
  std::string plugins = fs.Resolve(fido::TreeFolder(robot_dir, fido::kPluginsFolder));
  if (!plugins.empty() && !platform::IsPathSeparator(plugins.back())) {
    plugins += platform::PathSeparator();
  }
  std::vector<std::string> names;
  if (!fs.ListDirectory(plugins, &names)) return libraries;
  for (std::string& name : names) {
    std::string folder = plugins + name;
    if (fs.KindOfPath(folder) != platform::PathKind::kDirectory) continue;
    folder += platform::PathSeparator();
    Library library;
    library.program = folder + std::string(program);
    library.has_program = fs.IsFile(library.program);
    library.program = fs.Resolve(library.program);
    // The name is moved out only now, because the folder path was built from it.
    library.name = std::move(name);
    library.folder = std::move(folder);
    libraries.push_back(std::move(library));
  }
  return libraries;
}

// An exact match wins even when a name differing only in case comes earlier; otherwise the first
// such name is taken. The result points into `libraries` and is valid only while that vector is
// unchanged.
const Library* FindLibrary(const std::vector<Library>& libraries, std::string_view name) {
  const Library* found = nullptr;
  for (const Library& library : libraries) {
    if (library.name == name) return &library;
    if (found == nullptr && platform::EqualIgnoringAsciiCase(library.name, name)) found = &library;
  }
  return found;
}

namespace {

// Reads the entry lines of files.lst, calling `entry` with the key (as
// written), the line and where the key ends; false when it cannot be
// opened or read to its end.
template <typename Entry>
bool ReadEntries(platform::FileSystem& fs, std::string_view path, Entry entry) {
  std::unique_ptr<platform::File> file = fs.OpenRead(path);
  if (file == nullptr) return false;
  text::LineReader reader(file.get());
  std::string_view line;
  while (reader.ReadLine(&line)) {
    std::size_t key_end = 0;
    text::ShortText key = text::FirstWord(line, &key_end);
    if (key.empty() || key[0] == ';' || key[0] == '[') continue;
    entry(key, line, key_end);
  }
  return !reader.failed();
}

}  // namespace

CatalogueKeys ReadCatalogueKeys(platform::FileSystem& fs, std::string_view path) {
  CatalogueKeys result;
  std::set<std::string> seen;
  result.readable = ReadEntries(
      fs, path, [&](const text::ShortText& key, std::string_view line, std::size_t key_end) {
        // The first entry of a key wins, whatever its case. Testing this before the limit keeps
        // repeats out of `more`, which counts distinct keys past kMaxKeys.
        if (!seen.insert(text::UpperCase(key).str()).second) return;
        if (result.keys.size() == CatalogueKeys::kMaxKeys) {
          ++result.more;
          return;
        }
        std::size_t file_end = 0;
        text::ShortText rest = text::RestOfLine(line, key_end);
        // Steps over the word after the key; what follows it is the description.
        text::FirstWord(rest, &file_end);
        CatalogueKey entry;
        entry.key = key.str();
        entry.description = text::TrimBlanks(text::RestOfLine(rest, file_end)).str();
        result.keys.push_back(std::move(entry));
      });
  return result;
}

CatalogueKeySet ReadCatalogueKeySet(platform::FileSystem& fs, std::string_view path) {
  CatalogueKeySet result;
  result.readable =
      ReadEntries(fs, path, [&result](const text::ShortText& key, std::string_view, std::size_t) {
        result.keys.insert(text::UpperCase(key).str());
      });
  return result;
}

KeyReading ReadKeyAgainst(const CatalogueKeySet& catalogue, std::string_view key) {
  // The plug-in compares at most a short text's length of the key.
  auto holds = [&catalogue](std::string_view text) {
    // The length is tested first, so a longer key is never compared by its start alone.
    return text.size() <= text::ShortText::kMaxLength &&
           catalogue.keys.count(text::UpperCase(text).str()) != 0;
  };
  // The whole key goes first, so a catalogue key that itself looks like a section request is not
  // split.
  if (holds(key)) return KeyReading::kWhole;
  std::string_view list_key;
  std::vector<fido::SectionRange> sections;
  if (fido::SplitSectionRequest(key, &list_key, &sections) && holds(list_key)) {
    return KeyReading::kSections;
  }
  return KeyReading::kNone;
}

}  // namespace quorbel::robot
