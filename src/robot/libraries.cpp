#include "robot/libraries.h"

#include <memory>
#include <set>

#include "fido/robot_tree.h"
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
    library.name = std::move(name);
    library.folder = std::move(folder);
    libraries.push_back(std::move(library));
  }
  return libraries;
}

const Library* FindLibrary(const std::vector<Library>& libraries, std::string_view name) {
  const Library* found = nullptr;
  for (const Library& library : libraries) {
    if (library.name == name) return &library;
    if (found == nullptr && platform::EqualIgnoringAsciiCase(library.name, name)) found = &library;
  }
  return found;
}

CatalogueKeys ReadCatalogueKeys(platform::FileSystem& fs, std::string_view path) {
  CatalogueKeys result;
  std::unique_ptr<platform::File> file = fs.OpenRead(path);
  if (file == nullptr) return result;
  std::set<std::string> seen;
  text::LineReader reader(file.get());
  std::string_view line;
  while (reader.ReadLine(&line)) {
    std::size_t key_end = 0;
    text::ShortText key = text::FirstWord(line, &key_end);
    if (key.empty() || key[0] == ';' || key[0] == '[') continue;
    if (!seen.insert(text::UpperCase(key).str()).second) continue;
    if (result.keys.size() == CatalogueKeys::kMaxKeys) {
      ++result.more;
      continue;
    }
    std::size_t file_end = 0;
    text::ShortText rest = text::RestOfLine(line, key_end);
    text::FirstWord(rest, &file_end);
    CatalogueKey entry;
    entry.key = key.str();
    entry.description = text::TrimBlanks(text::RestOfLine(rest, file_end)).str();
    result.keys.push_back(std::move(entry));
  }
  result.readable = !reader.failed();
  return result;
}

}  // namespace quorbel::robot
