/*
 * Builds and runs the archiver command that unpacks one catalogue entry. ExtractEntry takes the
 * search path from the host, MakeExtractionCommand joins the expanded template with the program
 * found and the directory to run in, and JudgeExtraction turns the interpreter's end into a
 * result. Building the command only looks at the file system; nothing runs before
 * RunCommandInterpreter. LeavesArchives stands apart from this path and judges a file name by its
 * text alone.
 */
#include "run/extraction.h"

#include <vector>

#include "fido/robot_tree.h"
#include "platform/ascii.h"
#include "platform/path.h"

namespace quorbel::run {

std::string ArchivesDir(std::string_view plugin_dir) {
  return fido::TreeFolder(plugin_dir, fido::kArchivesFolder);
}

// Counts how deep each part leads and stops as soon as the depth falls below zero, so a later part
// cannot make up for it. a/b/../../c goes 1, 2, 1, 0, 1 and stays inside; a/../../b goes 1, 0, -1
// and leaves.
bool LeavesArchives(std::string_view file_name) {
  if (platform::IsAbsolutePath(platform::ToHostPath(file_name))) return true;
  int depth = 0;
  std::size_t start = 0;
  while (start <= file_name.size()) {
    std::size_t end = start;
    while (end < file_name.size() && !platform::IsPathSeparator(file_name[end])) ++end;
    std::string_view part = file_name.substr(start, end - start);
    start = end + 1;
    // Empty parts, as in a//b, and "." do not change the directory; counted as depth, they would
    // hide a later "..".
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
  // Walks the template, not the result, so a '%' or '#' inside an inserted path or file name is
  // not expanded again.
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
  bool absolute = platform::IsAbsolutePath(host_program);
  // The directories to try, in order: the archives directory, where the
  // interpreter will run, then every PATH entry (an absolute name alone).
  std::vector<std::string> directories;
  // Slot 0 is always filled: with the archives directory, or with an empty prefix for an absolute
  // name, which is then tried as it stands. hit() relies on this position to tell where the
  // program was found.
  directories.push_back(absolute ? std::string() : std::string(archives_dir));
  const char list_separator = platform::PathListSeparator();
  for (std::size_t start = 0; !absolute && start <= path_list.size();) {
    std::size_t end = path_list.find(list_separator, start);
    if (end == std::string_view::npos) end = path_list.size();
    std::string directory = platform::ToHostPath(path_list.substr(start, end - start));
    start = end + 1;
    if (directory.empty()) continue;  // the current directory was tried first
    if (!platform::IsPathSeparator(directory.back())) directory += platform::PathSeparator();
    directories.push_back(std::move(directory));
  }
  auto hit = [&](std::size_t index, const std::string& candidate) {
    found.path = fs.Resolve(candidate);
    found.in_archives = index == 0 && !absolute;
    found.command =
        found.in_archives
            ? platform::LocalCommand(found.path.substr(found.path.size() - host_program.size()))
            : found.path;
    return found;
  };
  // A program is nearly always spelt as named or in lower case: those are
  // looked at without reading a directory (a PATH directory may hold
  // thousands of names), and only when neither is anywhere does a
  // directory's name that differs in case count.
  std::string lower_program = host_program;
  // Only the part after the last separator is put in lower case; directories within the name keep
  // their spelling.
  std::size_t name_start = host_program.size();
  while (name_start > 0 && !platform::IsPathSeparator(host_program[name_start - 1])) --name_start;
  for (std::size_t i = name_start; i < lower_program.size(); ++i) {
    lower_program[i] = platform::AsciiLower(lower_program[i]);
  }
  for (std::size_t i = 0; i < directories.size(); ++i) {
    if (fs.IsFileAsSpelt(directories[i] + host_program))
      return hit(i, directories[i] + host_program);
    if (lower_program != host_program && fs.IsFileAsSpelt(directories[i] + lower_program)) {
      return hit(i, directories[i] + lower_program);
    }
  }
  for (std::size_t i = 0; i < directories.size(); ++i) {
    if (fs.IsFile(directories[i] + host_program)) return hit(i, directories[i] + host_program);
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

ExtractionResult JudgeExtraction(const platform::CommandOutcome& outcome) {
  using End = platform::CommandOutcome::End;
  // The status is looked at only for an interpreter that exited by itself. An end without a case
  // of its own falls through to kFailed, so an unknown end never counts as extracted.
  switch (outcome.end) {
    case End::kExited:
      return outcome.status <= 1 ? ExtractionResult::kExtracted : ExtractionResult::kFailed;
    case End::kStopped:
      return ExtractionResult::kStopped;
    case End::kNotStarted:
    case End::kKilled:
      break;
  }
  return ExtractionResult::kFailed;
}

ExtractionResult ExtractEntry(const ArchiverEntry& archiver, const CatalogueEntry& entry,
                              std::string_view plugin_dir, const platform::Host& host) {
  ExtractionCommand command =
      MakeExtractionCommand(archiver, entry, plugin_dir, host.processes.SearchPath(), host.fs);
  return JudgeExtraction(host.processes.RunCommandInterpreter(command.Text(), command.directory));
}

}  // namespace quorbel::run
