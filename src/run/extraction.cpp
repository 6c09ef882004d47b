#include "run/extraction.h"

#include "platform/path.h"

namespace quorbel::run {

std::string ArchivesDir(std::string_view plugin_dir) {
  std::string dir(plugin_dir);
  dir += "ARCHIVES";
  dir += platform::PathSeparator();
  return dir;
}

bool LeavesArchives(std::string_view file_name) {
  if (platform::IsAbsolutePath(platform::ToHostPath(file_name))) return true;
  int depth = 0;
  std::size_t start = 0;
  while (start <= file_name.size()) {
    std::size_t end = start;
    while (end < file_name.size() && !platform::IsPathSeparator(file_name[end])) ++end;
    std::string_view part = file_name.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (--depth < 0) return true;
    } else {
      ++depth;
    }
  }
  return false;
}

std::string BuildArchiverCommand(const ArchiverEntry& archiver, const CatalogueEntry& entry,
                                 std::string_view plugin_dir, platform::FileSystem& fs) {
  std::string archive_path =
      platform::QuoteForInterpreter(fs.Resolve(ArchivesDir(plugin_dir) + entry.archive_name.str()));
  std::string file_name = platform::QuoteForInterpreter(platform::ToHostPath(entry.file_name));
  std::string tail;
  for (char c : archiver.command_template.view()) {
    if (c == '%') {
      tail += archive_path;
    } else if (c == '#') {
      tail += file_name;
    } else {
      tail += c;
    }
  }
  return tail;
}

ArchiverProgram FindArchiverProgram(std::string_view program, std::string_view archives_dir,
                                    std::string_view path_list, platform::FileSystem& fs) {
  ArchiverProgram found;
  if (program.empty()) return found;
  std::string host_program = platform::ToHostPath(program);
  // Relative to the archives directory, where the interpreter will run.
  bool absolute = platform::IsAbsolutePath(host_program);
  std::string here = absolute ? host_program : std::string(archives_dir) + host_program;
  if (fs.IsFile(here)) {
    found.path = fs.Resolve(here);
    found.in_archives = !absolute;
    found.command =
        absolute
            ? found.path
            : platform::LocalCommand(found.path.substr(found.path.size() - host_program.size()));
    return found;
  }
  if (absolute) return found;
  const char list_separator = platform::PathListSeparator();
  std::size_t start = 0;
  while (start <= path_list.size()) {
    std::size_t end = path_list.find(list_separator, start);
    if (end == std::string_view::npos) end = path_list.size();
    std::string directory = platform::ToHostPath(path_list.substr(start, end - start));
    start = end + 1;
    if (directory.empty()) continue;  // the current directory was tried first
    if (!platform::IsPathSeparator(directory.back())) directory += platform::PathSeparator();
    std::string candidate = directory + host_program;
    if (fs.IsFile(candidate)) {
      found.path = fs.Resolve(candidate);
      found.command = found.path;
      return found;
    }
  }
  return found;
}

ExtractionCommand MakeExtractionCommand(const ArchiverEntry& archiver, const CatalogueEntry& entry,
                                        std::string_view plugin_dir, std::string_view path_list,
                                        platform::FileSystem& fs) {
  ExtractionCommand command;
  command.tail = BuildArchiverCommand(archiver, entry, plugin_dir, fs);
  std::string archives_dir = ArchivesDir(plugin_dir);
  command.program = FindArchiverProgram(archiver.program, archives_dir, path_list, fs);
  command.directory = fs.Resolve(archives_dir);
  return command;
}

platform::CommandOutcome ExtractEntry(const ArchiverEntry& archiver, const CatalogueEntry& entry,
                                      std::string_view plugin_dir, const platform::Host& host) {
  ExtractionCommand command =
      MakeExtractionCommand(archiver, entry, plugin_dir, host.processes.SearchPath(), host.fs);
  return host.processes.RunCommandInterpreter(command.Text(), command.directory);
}

}  // namespace quorbel::run
