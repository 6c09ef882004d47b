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

std::string FindArchiverProgram(std::string_view program, std::string_view archives_dir,
                                std::string_view path_list, platform::FileSystem& fs) {
  if (program.empty()) return std::string();
  std::string host_program = platform::ToHostPath(program);
  // Relative to the archives directory, where the interpreter will run.
  bool absolute = platform::IsAbsolutePath(host_program);
  std::string here = absolute ? host_program : std::string(archives_dir) + host_program;
  if (fs.IsFile(here)) {
    std::string found = fs.Resolve(here);
    if (absolute) return found;
    return platform::LocalCommand(found.substr(found.size() - host_program.size()));
  }
  if (absolute) return std::string();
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
    if (fs.IsFile(candidate)) return fs.Resolve(candidate);
  }
  return std::string();
}

platform::CommandOutcome ExtractEntry(const ArchiverEntry& archiver, const CatalogueEntry& entry,
                                      std::string_view plugin_dir, const Host& host) {
  std::string tail = BuildArchiverCommand(archiver, entry, plugin_dir, host.fs);
  std::string archives_dir = ArchivesDir(plugin_dir);
  std::string program =
      FindArchiverProgram(archiver.program, archives_dir, host.processes.SearchPath(), host.fs);
  std::string command = program + " " + tail;
  return host.processes.RunCommandInterpreter(command, host.fs.Resolve(archives_dir));
}

}  // namespace quorbel::run
