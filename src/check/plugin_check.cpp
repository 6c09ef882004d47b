#include "check/plugin_check.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "fido/layout.h"
#include "fido/robot_tree.h"
#include "platform/ascii.h"
#include "platform/path.h"
#include "platform/process.h"
#include "run/archiver_table.h"
#include "run/catalogue.h"
#include "run/configuration.h"
#include "run/extraction.h"
#include "run/header_template.h"
#include "run/run_plugin.h"
#include "text/text_file.h"
#include "text/word_helpers.h"

namespace quorbel::check {
namespace {

using text::ShortText;

// One line of a plug-in file with what the reader noticed about it.
struct Line {
  int number = 0;
  std::string text;
  bool cut = false;      // longer than 255 characters
  bool lone_lf = false;  // ended by a LF alone
};

// How reading a plug-in file went.
enum class FileRead {
  kRead,
  kMissing,     // no entry of that name
  kCannotOpen,  // there, but it cannot be opened (a folder on some hosts, no permission)
  kCannotRead,  // opened, but a read failed: the lines before the fault were read
};

// Reads a file with the run's own line reader and opening; *why tells
// why it cannot be opened or read.
FileRead ReadLines(platform::FileSystem& fs, const std::string& path, std::vector<Line>* lines,
                   std::string* why) {
  std::unique_ptr<platform::File> file = fs.OpenRead(path, why);
  if (file == nullptr) {
    return fs.FindEntry(path) == platform::EntryState::kFree ? FileRead::kMissing
                                                             : FileRead::kCannotOpen;
  }
  text::LineReader reader(file.get());
  std::string_view text;
  int number = 0;
  while (reader.ReadLine(&text)) {
    Line line;
    line.number = ++number;
    line.text = std::string(text);
    line.cut = reader.last_line_was_cut();
    line.lone_lf = reader.last_end_was_lone_lf();
    lines->push_back(std::move(line));
  }
  if (!reader.failed()) return FileRead::kRead;
  *why = reader.why();
  return FileRead::kCannotRead;
}

// " (WHY)" after a warning's first words, or nothing without a reason.
std::string InParentheses(const std::string& why) {
  return why.empty() ? std::string() : " (" + why + ")";
}

class Report {
 public:
  explicit Report(std::string* out) : out_(out) {}
  // Appended piece by piece: a literal in front of a new string draws a
  // false -Wrestrict from g++ 12 in an optimised build.
  void Heading(std::string_view text) { out_->append("\n").append(text).append("\n"); }
  void Say(std::string_view text) { out_->append("  ").append(text).append("\n"); }
  void Warn(std::string_view where, std::string_view text) {
    warnings_.push_back(std::string(where) + ": " + std::string(text));
  }
  void Finish() {
    if (warnings_.empty()) {
      *out_ += "\nNo warnings: a run would read this folder as shown above.\n";
      return;
    }
    *out_ += "\nWarnings (" + std::to_string(warnings_.size()) + "):\n";
    for (const std::string& warning : warnings_) *out_ += "  ! " + warning + "\n";
  }
  bool warned() const { return !warnings_.empty(); }

 private:
  std::string* out_;
  std::vector<std::string> warnings_;
};

std::string Quoted(std::string_view text) {
  std::string quoted(1, '"');
  quoted.append(text).append(1, '"');
  return quoted;
}

// A word as the report shows it, each TAB as <TAB>.
std::string ShownWord(std::string_view word) {
  std::string shown;
  for (char c : word) shown += c == '\t' ? std::string("<TAB>") : std::string(1, c);
  return shown;
}

// Only blanks part the words of a plug-in file's line: a TAB that an
// editor put between two of them joins them into one.
void WarnTab(Report& report, const std::string& where, std::string_view word,
             std::string_view what) {
  if (word.find('\t') == std::string_view::npos) return;
  report.Warn(where, "a TAB stands in " + Quoted(ShownWord(word)) +
                         ", and only blanks part words: " + std::string(what));
}

// For an optional file, which a run passes over when it cannot open it:
// says so when it is missing (`when_missing`), warns when it is there all
// the same or cannot be read to its end, with the system's reason `why`.
// True when there are lines to look at.
bool SayHowOptionalFileReads(Report& report, const std::string& name, FileRead read,
                             const std::string& why, std::string_view when_missing) {
  switch (read) {
    case FileRead::kRead:
      return true;
    case FileRead::kMissing:
      report.Say(when_missing);
      return false;
    case FileRead::kCannotOpen:
      report.Say(platform::WithReason(name + " cannot be opened", why));
      report.Warn(name, "is there but cannot be opened" + InParentheses(why) +
                            ": a run passes over it as if it were missing");
      return false;
    case FileRead::kCannotRead:
      report.Say(platform::WithReason(name + " cannot be read to its end", why));
      report.Warn(name, "cannot be read to its end" + InParentheses(why) +
                            ": a run takes only the lines before the fault");
      return true;
  }
  return false;
}

void WarnCutLines(Report& report, const std::string& file, const std::vector<Line>& lines) {
  for (const Line& line : lines) {
    if (line.cut) {
      report.Warn(file + " line " + std::to_string(line.number),
                  "longer than 255 characters; a run reads only the first 255");
    }
  }
}

bool IsKey(std::string_view word) {
  ShortText upper = text::UpperCase(word);
  return upper == "ORIGIN" || upper == "PASW" || upper == "LOG";
}

run::RunState CheckConfiguration(const platform::Host& host, const std::string& dir,
                                 Report& report) {
  run::RunState state;
  std::vector<Line> lines;
  report.Heading("Configuration (quorbel.cfg):");
  std::string why;
  FileRead read = ReadLines(host.fs, dir + "quorbel.cfg", &lines, &why);
  SayHowOptionalFileReads(report, "quorbel.cfg", read, why, "no quorbel.cfg: the defaults hold");
  int origin_line = 0, password_line = 0, log_line = 0;
  for (const Line& line : lines) {
    run::ConfigurationEffect effect = run::ApplyConfigurationLine(line.text, &state);
    std::string where = "quorbel.cfg line " + std::to_string(line.number);
    std::size_t end = 0;
    ShortText key = text::UpperCase(text::FirstWord(line.text, &end));
    ShortText value = text::FirstWord(text::RestOfLine(line.text, end), &end);
    if (effect.origin) origin_line = line.number;
    if (effect.password) password_line = line.number;
    if (effect.log) log_line = line.number;
    if ((key == "ORIGIN" || key == "PASW") && IsKey(value)) {
      report.Warn(where, "the value begins with the key " + text::UpperCase(value).str() +
                             ", which is applied as well");
    }
    // A misspelt key (ORIGN, PASWD) is passed over without a word, and the
    // default stays: the password then is eight blanks. A ';' line is a
    // note, as in the other files.
    if (!key.empty() && !IsKey(key) && key[0] != ';') {
      report.Warn(where, Quoted(text::FirstWord(line.text, &end)) +
                             " is no key (ORIGIN, PASW, LOG): a run passes over the line");
    }
    if (key == "LOG" && text::UpperCase(value) != "YES") {
      report.Warn(where,
                  "LOG " + Quoted(value) + " changes nothing; only LOG YES turns logging on");
    }
  }
  WarnCutLines(report, "quorbel.cfg", lines);
  auto set_by = [](int line) {
    return line == 0 ? std::string(" (default)") : " (line " + std::to_string(line) + ")";
  };
  report.Say("origin text:     " + Quoted(state.origin_text) + set_by(origin_line));
  report.Say("packet password: " +
             (state.packet_password.empty()
                  ? std::string("none")
                  : std::to_string(state.packet_password.size()) + " characters, not shown") +
             set_by(password_line));
  const std::size_t password_width = fido::packet::kPassword.size;
  if (state.packet_password.size() > password_width) {
    report.Warn("quorbel.cfg line " + std::to_string(password_line),
                "the packet password has " + std::to_string(state.packet_password.size()) +
                    " characters, but a packet carries only its first " +
                    std::to_string(password_width) +
                    ": a peer that checks it must have those configured");
  }
  if (!state.packet_password.empty() && state.packet_password.size() < password_width) {
    report.Say("                 filled up with blanks to " + std::to_string(password_width) +
               ": a peer that checks it must have those blanks configured");
  }
  report.Say(std::string("logging:         ") + (state.log_enabled ? "on" : "off") +
             set_by(log_line));
  return state;
}

std::string Describe(const run::ArchiverEntry& entry) {
  return entry.extension.str() + "  " +
         (entry.program.empty() ? "(no program)" : entry.program.str()) + "  " +
         Quoted(entry.command_template);
}

run::ArchiverTable CheckArchiverTable(const platform::Host& host, const std::string& dir,
                                      Report& report) {
  run::ArchiverTable table;
  std::vector<Line> lines;
  report.Heading("Archiver table (archives.ext):");
  std::string why;
  FileRead read = ReadLines(host.fs, dir + "archives.ext", &lines, &why);
  if (!SayHowOptionalFileReads(report, "archives.ext", read, why,
                               "no archives.ext: files must already lie unpacked in ARCHIVES")) {
    return table;
  }
  WarnCutLines(report, "archives.ext", lines);
  std::string path_list = host.processes.SearchPath();
  std::string archives = run::ArchivesDir(dir);
  for (const Line& line : lines) {
    run::ArchiverEntry entry;
    if (!run::ParseArchiverLine(line.text, &entry) || !table.Append(entry)) continue;
    std::size_t end = 0;
    ShortText extension = text::FirstWord(line.text, &end);
    ShortText program = text::FirstWord(text::RestOfLine(line.text, end), &end);
    const std::string tab_effect = "a run reads the extension " + Quoted(entry.extension) +
                                   ", the archiver " + Quoted(entry.program) +
                                   " and the template " + Quoted(entry.command_template);
    const std::string where_tab = "archives.ext line " + std::to_string(line.number);
    if (extension.view().find('\t') != std::string_view::npos) {
      WarnTab(report, where_tab, extension.view(), tab_effect);
    } else {
      WarnTab(report, where_tab, program.view(), tab_effect);
    }
    std::string found =
        run::FindArchiverProgram(entry.program, archives, path_list, host.fs).command;
    report.Say(std::to_string(table.Count()) + ". " + Describe(entry) + "  ->  " +
               (found.empty() ? "not found" : found));
    if (found.empty() && !entry.program.empty()) {
      report.Warn("archives.ext line " + std::to_string(line.number),
                  "archiver " + entry.program.str() + " is not in ARCHIVES nor on PATH");
    }
  }
  if (table.Count() == 0) {
    report.Say("no entries: files must already lie unpacked in ARCHIVES");
  } else {
    report.Say("any other extension: entry " + std::to_string(table.Count()) + " (" +
               table.EntryAt(table.Count()).extension.str() + ")");
  }
  return table;
}

struct Entry {
  int line = 0;
  run::CatalogueEntry entry;
};

// What the catalogue check needs of the folder, found once.
struct Folder {
  const platform::Host& host;
  std::string dir;        // the plug-in folder, ending with a separator
  std::string archives;   // its ARCHIVES folder
  std::string path_list;  // where archivers are looked for
};

// The first line of each key, as written and in upper case.
struct KeysSeen {
  std::map<std::string, int> as_written;
  std::map<std::string, int> upper_case;
};

// The lines of files.lst as a whole: cut lines and mixed line ends.
void CheckCatalogueLines(const std::vector<Line>& lines, Report& report) {
  WarnCutLines(report, "files.lst", lines);
  bool lone_lf = false, crlf = false;
  for (const Line& line : lines) (line.lone_lf ? lone_lf : crlf) = true;
  if (lone_lf && crlf) {
    report.Warn("files.lst",
                "some lines end with LF alone, others with CR LF (edited on two "
                "kinds of system?)");
  }
}

// An entry line on its own: its key against the keys before it, the archive
// line it falls under, and where its file name leads.
void CheckEntryLine(const std::string& folder_dir, const Line& line,
                    const run::CatalogueEntry& entry, bool after_archive_line, KeysSeen* seen,
                    Report& report) {
  std::string where = "files.lst line " + std::to_string(line.number);
  std::size_t end = 0;
  std::string written = text::FirstWord(line.text, &end).str();
  std::string key = entry.key.str();
  if (auto same = seen->as_written.find(written); same != seen->as_written.end()) {
    report.Warn(where, "key " + written + " repeats line " + std::to_string(same->second) +
                           "; only the first is served");
  } else if (auto folded = seen->upper_case.find(key); folded != seen->upper_case.end()) {
    report.Warn(where, "key " + written + " is the same as line " + std::to_string(folded->second) +
                           " in upper case; only the first is served");
  }
  seen->as_written.emplace(written, line.number);
  seen->upper_case.emplace(key, line.number);
  if (!after_archive_line) {
    report.Warn(where, "entry " + key +
                           " stands before any [ARCHIVE=...] line: it has no "
                           "archive");
  }
  if (written.find('\t') != std::string::npos) {
    WarnTab(report, where, written,
            "the key is that whole word, and requests for " +
                text::UpperCase(written.substr(0, written.find('\t'))).str() +
                " end with exit code 255");
  } else {
    WarnTab(report, where, entry.file_name, "a run asks the archiver for that whole word");
  }
  std::string host_name = platform::ToHostPath(entry.file_name);
  if (platform::IsAbsolutePath(host_name)) {
    // Joined to ARCHIVES as every name is: no archiver gives a member such
    // a name, and nothing outside ARCHIVES is reached.
    std::size_t relative = host_name.find_first_not_of(platform::PathSeparator());
    std::string below = run::ArchivesDir(folder_dir) +
                        (relative == std::string::npos ? "" : host_name.substr(relative));
    report.Warn(where, "the file name " + entry.file_name + " of " + key +
                           " is absolute: a run reads it below ARCHIVES, as " + below +
                           ", which no archiver extracts, and requests end with exit code 0");
  } else if (run::LeavesArchives(entry.file_name)) {
    report.Warn(where, "the file name " + entry.file_name + " of " + key +
                           " leads out of ARCHIVES: a run sends that file and leaves it "
                           "where it is");
  }
}

// Whether the file opens and gives its first byte (a folder in its place
// opens on some hosts, and fails at the read).
bool CanRead(platform::FileSystem& fs, const std::string& path) {
  std::unique_ptr<platform::File> file = fs.OpenRead(path);
  char byte;
  return file != nullptr && file->Read(&byte, 1) >= 0;
}

// Whether the entry's archive is there, or its file lies unpacked.
void DescribeArchive(const Folder& folder, const std::string& where,
                     const run::CatalogueEntry& entry, Report& report) {
  std::string archive_path = folder.archives + entry.archive_name.str();
  bool archive_there = !entry.archive_name.empty() &&
                       folder.host.fs.FindEntry(archive_path) == platform::EntryState::kTaken;
  bool unpacked = folder.host.fs.IsFile(folder.archives + entry.file_name);
  if (archive_there) {
    report.Say("    archive: present as " + folder.host.fs.Resolve(archive_path));
    if (!CanRead(folder.host.fs, archive_path)) {
      report.Warn(where, "archive " + Quoted(entry.archive_name) + " of " + entry.key.str() +
                             " cannot be read by this user: an archiver run as this user "
                             "extracts nothing from it, and requests end with exit code 0");
    }
  } else if (unpacked) {
    report.Say("    archive: none; the file lies unpacked in ARCHIVES and is sent as it is");
    if (!run::LeavesArchives(entry.file_name)) {
      report.Warn(where, entry.file_name + " of " + entry.key.str() +
                             " lies unpacked in ARCHIVES with no archive: sent once, then "
                             "deleted, as a run deletes the file it sent; put it into an "
                             "archive to keep it served");
    }
  } else {
    report.Say("    archive: MISSING");
    report.Warn(where, "archive " + Quoted(entry.archive_name) + " of " + entry.key.str() +
                           " is not in ARCHIVES: requests for it end with exit code 0");
  }
}

// Which entry of archives.ext a run takes for the entry's archive.
void DescribeArchiver(const run::ArchiverTable& table, const std::string& where,
                      const run::CatalogueEntry& entry, Report& report) {
  run::ArchiverChoice choice = run::ChooseArchiver(table, entry.archive_name);
  if (choice.number == 0) return;
  if (choice.extension_matched) {
    report.Say("    archiver: entry " + std::to_string(choice.number));
    return;
  }
  ShortText extension = run::ArchiveExtension(entry.archive_name);
  report.Say("    archiver: entry " + std::to_string(choice.number) +
             " (the last one, as no entry handles " + Quoted(extension) + ")");
  report.Warn(where, extension.size() > run::kExtensionWidth
                         ? "archive extension " + Quoted(extension) +
                               " is longer than 3 characters and never matches; the last "
                               "entry of archives.ext is used"
                         : "no entry of archives.ext handles the extension " + Quoted(extension) +
                               "; the last entry is used");
}

// The catalogue's name of a file below `base`, in host form, with its parts
// spelt as they are on disk; as written when the disk's spelling differs in
// more than the case of its letters.
std::string SpellingFound(platform::FileSystem& fs, const std::string& base,
                          const std::string& name) {
  std::string host_name = platform::ToHostPath(name);
  std::string resolved = fs.Resolve(base + host_name);
  if (resolved.size() < host_name.size()) return host_name;
  std::string found = resolved.substr(resolved.size() - host_name.size());
  return platform::EqualIgnoringAsciiCase(found, host_name) ? found : host_name;
}

// How the archiver ended, and a warning when a run would take that as a
// failed extraction and send nothing.
void SayHowTheArchiverEnded(const std::string& where, const platform::CommandOutcome& outcome,
                            Report& report) {
  using End = platform::CommandOutcome::End;
  std::string how;
  switch (outcome.end) {
    case End::kExited:
      how = "ended with status " + std::to_string(outcome.status);
      break;
    case End::kNotStarted:
      how = "could not be started";
      break;
    case End::kStopped:
    case End::kKilled:
      how = "was ended by a signal";
      break;
  }
  report.Say("    status:   the command " + how);
  if (run::JudgeExtraction(outcome) != run::ExtractionResult::kExtracted) {
    report.Warn(where, "the archiver " + how +
                           ": a run takes that for a failed extraction and ends with exit "
                           "code 0, nothing sent");
  }
}

// Runs the entry's extraction command in a temporary folder and says
// whether the file appeared there.
void TryExtraction(const Folder& folder, const std::string& where, const run::CatalogueEntry& entry,
                   const run::ExtractionCommand& command, Report& report) {
  std::string temp, why;
  if (!folder.host.fs.MakeTemporaryDirectory(&temp, &why)) {
    report.Warn(where, platform::WithReason("no temporary folder for the extraction", why));
    return;
  }
  // The same command; only the folder it runs in is a fresh one. A program
  // found in ARCHIVES is named relative to it; from elsewhere it needs its
  // full path.
  const run::ArchiverProgram& program = command.program;
  std::string text = (program.in_archives ? program.path : program.command) + " " + command.tail;
  platform::CommandOutcome outcome = folder.host.processes.RunCommandInterpreter(text, temp);
  SayHowTheArchiverEnded(where, outcome, report);
  // Found as a run finds it: each part matched ignoring case (an archive
  // made on DOS holds README.TXT for readme.txt), a regular file only.
  std::string base = temp + platform::PathSeparator();
  platform::EntryKind kind = platform::EntryKind::kMissing;
  std::unique_ptr<platform::File> file = folder.host.fs.OpenRegular(base, entry.file_name, &kind);
  std::uint64_t size = 0;
  if (file != nullptr && file->Size(&size)) {
    file->Close();  // only read
    std::string spelt = SpellingFound(folder.host.fs, base, entry.file_name);
    report.Say("    extract:  " + entry.file_name + " appeared" +
               (spelt == platform::ToHostPath(entry.file_name) ? "" : " as " + spelt) + ", " +
               std::to_string(size) + " bytes");
  } else if (kind == platform::EntryKind::kLink || kind == platform::EntryKind::kOther) {
    report.Say("    extract:  " + entry.file_name + " appeared, but not as a regular file");
    report.Warn(where, "the archiver made " + entry.file_name +
                           " a symbolic link, FIFO, device or folder, which a run never sends");
  } else {
    report.Say("    extract:  " + entry.file_name + " did NOT appear");
    report.Warn(where, "the archiver did not extract " + entry.file_name);
  }
  file.reset();
  folder.host.fs.RemoveTree(temp);
}

// What a request for the entry would do: its archive, archiver and command,
// and with --extract the extraction itself.
void DescribeEntry(const Folder& folder, const run::ArchiverTable& table,
                   const CheckOptions& options, const Entry& entry, Report& report) {
  const run::CatalogueEntry& e = entry.entry;
  std::string where = "files.lst line " + std::to_string(entry.line);
  report.Say(e.key.str() + "  " + e.file_name + "  in " +
             (e.archive_name.empty() ? std::string("(no archive)") : Quoted(e.archive_name)));
  DescribeArchive(folder, where, e, report);
  DescribeArchiver(table, where, e, report);
  run::ArchiverEntry archiver = run::FindArchiver(table, e.archive_name);
  run::ExtractionCommand command =
      run::MakeExtractionCommand(archiver, e, folder.dir, folder.path_list, folder.host.fs);
  report.Say("    command:  " + platform::InterpreterCall(folder.host.processes) + " " +
             Quoted(command.Text()) + " in " + command.directory);
  if (options.extract && (options.key.empty() || text::UpperCase(options.key) == e.key)) {
    TryExtraction(folder, where, e, command, report);
  }
}

// Archivers that end with 0 or 1 when a full disk cut the file short
// (lhasa and jlha as `lha`, and arc): a run cannot tell that file from a
// whole one.
bool BlindToAFullDisk(std::string_view program) {
  std::string_view name = program;
  for (std::size_t i = name.size(); i > 0; --i) {
    if (platform::IsPathSeparator(name[i - 1])) {
      name.remove_prefix(i);
      break;
    }
  }
  for (std::string_view blind : {"lha", "lhasa", "jlha", "arc"}) {
    if (platform::EqualIgnoringAsciiCase(name, blind)) return true;
  }
  return false;
}

// Warns once of each such archiver that the catalogue's archives use.
void WarnArchiversBlindToAFullDisk(const run::ArchiverTable& table,
                                   const std::vector<Entry>& entries, Report& report) {
  std::vector<bool> warned(static_cast<std::size_t>(table.Count()) + 1, false);
  for (const Entry& entry : entries) {
    std::int32_t number = run::ChooseArchiver(table, entry.entry.archive_name).number;
    if (number == 0 || warned[static_cast<std::size_t>(number)]) continue;
    const run::ArchiverEntry& archiver = table.EntryAt(number);
    if (!BlindToAFullDisk(archiver.program.view())) continue;
    warned[static_cast<std::size_t>(number)] = true;
    report.Warn("archives.ext entry " + std::to_string(number),
                archiver.program.str() +
                    " ends with 0 or 1 even when a full disk cuts the file short, and a run "
                    "then sends the part as the whole file: keep ARCHIVES where it cannot "
                    "fill, or have the template compare the file (see quorbel(1))");
  }
}

// files.lst read line by line as a run reads it, with every entry a run
// could serve described.
void CheckCatalogue(const platform::Host& host, const std::string& dir,
                    const run::ArchiverTable& table, const CheckOptions& options, Report& report,
                    std::vector<Entry>* entries) {
  std::vector<Line> lines;
  report.Heading("Catalogue (files.lst):");
  std::string why;
  switch (ReadLines(host.fs, dir + "files.lst", &lines, &why)) {
    case FileRead::kRead:
      break;
    case FileRead::kMissing:
      report.Say("no files.lst");
      report.Warn("files.lst",
                  "missing: every run ends with \"Error! 1\" on the console and exit "
                  "code 0, and nothing is sent");
      return;
    case FileRead::kCannotOpen:
      report.Say(platform::WithReason("files.lst cannot be opened", why));
      report.Warn("files.lst", "is there but cannot be opened" + InParentheses(why) +
                                   ": every run ends with \"Error! 1\" on the console and exit "
                                   "code 0, and nothing is sent");
      return;
    case FileRead::kCannotRead:
      report.Say(platform::WithReason("files.lst cannot be read to its end", why));
      report.Warn("files.lst", "cannot be read to its end" + InParentheses(why) +
                                   ": a request for a key after the fault ends with \"Error! 1\" "
                                   "on the console and exit code 0");
      break;
  }
  CheckCatalogueLines(lines, report);
  Folder folder{host, dir, run::ArchivesDir(dir), host.processes.SearchPath()};
  run::CatalogueEntry current;
  bool after_archive_line = false;
  KeysSeen seen;
  for (const Line& line : lines) {
    run::CatalogueLineKind kind = run::ApplyCatalogueLine(line.text, &current);
    if (kind == run::CatalogueLineKind::kArchive) {
      after_archive_line = true;
      if (current.archive_name.view().find(' ') != std::string_view::npos) {
        report.Warn("files.lst line " + std::to_string(line.number),
                    "archive name " + Quoted(current.archive_name) +
                        " holds blanks, which are part of the name");
      }
      continue;
    }
    if (kind != run::CatalogueLineKind::kEntry) continue;
    CheckEntryLine(dir, line, current, after_archive_line, &seen, report);
    entries->push_back(Entry{line.number, current});
    DescribeEntry(folder, table, options, entries->back(), report);
  }
  if (entries->empty()) report.Say("no entries");
  WarnArchiversBlindToAFullDisk(table, *entries, report);
}

bool IsWordCharacter(char c) {
  return (c >= '0' && c <= '9') || platform::AsciiUpper(c) != platform::AsciiLower(c) || c == '_';
}

// Warns of each word of a template line that looks like a macro, three or
// more '@' and a letter, but holds none (@@@DATE, @@@fname, @@@FOO): a run
// leaves it as it stands; and of a macro that goes on into a longer word
// (@@@FILENAME): a run puts its value in and keeps the rest.
void WarnMacroLookAlikes(const Line& line, const run::MacroValues& values, Report& report) {
  const std::string& text = line.text;
  const std::string where = "header.tpl line " + std::to_string(line.number);
  for (std::size_t at = text.find("@@@"); at != std::string::npos; at = text.find("@@@", at)) {
    std::size_t letters = text.find_first_not_of('@', at);
    if (letters == std::string::npos) break;
    std::size_t end = letters;
    while (end < text.size() &&
           platform::AsciiUpper(text[end]) != platform::AsciiLower(text[end])) {
      ++end;
    }
    std::size_t macro_at = std::string::npos;
    for (std::size_t start = at; start < letters && macro_at == std::string::npos; ++start) {
      if (run::IsMacroAt(text, start)) macro_at = start;
    }
    if (end > letters && macro_at == std::string::npos) {
      report.Warn(where, Quoted(text.substr(at, end - at)) +
                             " is no macro and stays as it stands (the macros: @@@FNAME, "
                             "@@@LNAME, @@@FILE, @@@SUBJ, @@@ROBNAME, @@@@@@DATE, @@@@TIME)");
    } else if (macro_at != std::string::npos) {
      // The token is the shortest text from macro_at on that still holds it.
      std::size_t token_end = letters + 1;
      while (!run::IsMacroAt(std::string_view(text).substr(0, token_end), macro_at)) {
        ++token_end;
      }
      std::size_t word_end = token_end;
      while (word_end < text.size() && IsWordCharacter(text[word_end])) ++word_end;
      if (word_end > token_end) {
        std::string word = text.substr(at, word_end - at);
        report.Warn(where, Quoted(word) + " holds the macro " +
                               text.substr(macro_at, token_end - macro_at) + " with " +
                               Quoted(text.substr(token_end, word_end - token_end)) +
                               " after it: a run writes " +
                               Quoted(run::ExpandMacros(word, values)));
      }
      end = std::max(end, word_end);
    }
    at = end > letters ? end : letters;
  }
}

// header.tpl expanded as a run would, with sample values.
void CheckTemplate(const platform::Host& host, const std::string& dir,
                   const std::vector<Entry>& entries, Report& report) {
  std::vector<Line> lines;
  report.Heading("Header template (header.tpl):");
  std::string why;
  FileRead read = ReadLines(host.fs, dir + "header.tpl", &lines, &why);
  if (!SayHowOptionalFileReads(
          report, "header.tpl", read, why,
          "no header.tpl: the first section starts with its \"section 1 of\" line")) {
    return;
  }
  std::string key = entries.empty() ? "FAQ" : entries.front().entry.key.str();
  std::string file = entries.empty() ? "faq.txt" : entries.front().entry.file_name;
  run::MacroValues values{"John Smith", key, file, "Night Owl", host.clock};
  report.Say("expanded for John Smith, sent " + file + " (key " + key + ") by Night Owl:");
  WarnCutLines(report, "header.tpl", lines);
  for (const Line& line : lines) {
    ShortText expanded = run::ExpandMacros(line.text, values);
    report.Say("| " + expanded.str());
    if (expanded.size() == ShortText::kMaxLength && !line.cut) {
      report.Warn("header.tpl line " + std::to_string(line.number),
                  "grows to 255 characters or more with the sample values; a run cuts it there");
    }
    WarnMacroLookAlikes(line, values, report);
    // It stands in front of the real begin line, and GNU uudecode takes the
    // first line that begins so for its own and gives up on it.
    if (expanded.str().rfind("begin ", 0) == 0) {
      report.Warn("header.tpl line " + std::to_string(line.number),
                  "begins with \"begin \": uudecode takes it for the begin line and stops");
    }
  }
}

// The robot directory above PLUGINS/<name>/, as a run finds it from its
// own program, which lies in the plug-in folder.
std::string RobotDirOf(const std::string& dir) {
  return run::DeriveRobotDir(dir + "quorbel");
}

// The robot directory above PLUGINS/<name>/, and what a run needs there.
void CheckRobot(const platform::Host& host, const std::string& dir, Report& report) {
  std::string robot = RobotDirOf(dir);
  const std::string hold_dir = robot + std::string(fido::kHoldFolder);
  bool hold =
      host.fs.FindEntry(hold_dir) == platform::EntryState::kTaken && !host.fs.IsFile(hold_dir);
  bool queue = host.fs.IsFile(robot + std::string(fido::kQueueFileName));
  report.Heading("Robot directory: " + (robot.empty() ? std::string(".") : robot));
  report.Say(fido::TreeFolder("", fido::kHoldFolder) + ": " + (hold ? "present" : "MISSING"));
  report.Say(std::string(fido::kQueueFileName) + ": " + (queue ? "present" : "MISSING"));
  if (!hold) report.Warn("robot", "no HOLD folder: no message can be written");
  if (!queue) report.Warn("robot", "no queue.dat: messages are written but never queued");
}

// Room a run needs beyond the paths named below: the temporary names a
// message is written under in HOLD, and what an archiver makes in ARCHIVES.
constexpr std::size_t kPathMargin = 32;

// The longest path a run forms in this folder (`dir` is absolute, as a
// run's is), against the longest the host takes. A longer one fails as a
// file that cannot be opened or created.
void CheckPathLengths(const std::string& dir, const std::vector<Entry>& entries, Report& report) {
  const std::string robot = RobotDirOf(dir);
  const std::string hold = fido::TreeFolder(robot, fido::kHoldFolder);
  const std::string archives = run::ArchivesDir(dir);
  std::vector<std::string> paths = {dir + "archives.ext",
                                    dir + "quorbel.cfg",
                                    dir + "files.lst",
                                    dir + "header.tpl",
                                    dir + std::string(fido::kSectionFileName),
                                    dir + "quorbel.log",
                                    robot + std::string(fido::kQueueFileName),
                                    hold + "lastread",
                                    hold + "65535.msg",
                                    hold + "ffffffff.pkt"};
  for (const Entry& entry : entries) {
    paths.push_back(archives + entry.entry.archive_name.str());
    paths.push_back(archives + platform::ToHostPath(entry.entry.file_name));
  }
  std::string longest;
  for (const std::string& path : paths) {
    if (path.size() > longest.size()) longest = path;
  }
  const std::size_t limit = platform::MaxPathLength();
  const std::string length = std::to_string(longest.size()) + " characters";
  report.Heading("Paths:");
  report.Say("longest a run forms: " + longest + " (" + length + "); this host takes up to " +
             std::to_string(limit));
  if (longest.size() > limit) {
    report.Warn("paths", longest + " (" + length + ") is longer than the " + std::to_string(limit) +
                             " this host takes: a run cannot open or create it, and that step "
                             "fails as on a missing file");
  } else if (longest.size() + kPathMargin > limit) {
    report.Warn("paths", "the longest path a run forms, " + longest + " (" + length +
                             "), comes within " + std::to_string(kPathMargin) + " of the " +
                             std::to_string(limit) +
                             " this host takes: a deeper folder or a longer name makes runs fail");
  }
}

}  // namespace

int CheckPluginFolder(const CheckOptions& options, const platform::Host& host, std::string* out) {
  // As a run finds its folder, from its own path made absolute: so the
  // robot directory above it, and the archiver, which runs elsewhere, get
  // paths that lead where a run's lead.
  std::string dir = host.fs.AbsolutePath(options.plugin_dir);
  if (dir.empty() || !platform::IsPathSeparator(dir.back())) dir += platform::PathSeparator();
  if (host.fs.FindEntry(dir + ".") != platform::EntryState::kTaken ||
      host.fs.IsFile(dir.substr(0, dir.size() - 1))) {
    std::string message = "quorbel-check: cannot read the plug-in folder " + dir;
    std::string why;
    if (dir.size() + 1 > platform::MaxPathLength()) {
      message += ": its path is longer than the " + std::to_string(platform::MaxPathLength()) +
                 " characters this host takes";
    } else if (host.fs.KindOfPath(dir + ".", &why) != platform::PathKind::kDirectory) {
      message = platform::WithReason(std::move(message), why);
    }
    *out += message + "\n";
    return kCheckUnreadable;
  }
  Report report(out);
  *out += "Plug-in folder: " + host.fs.Resolve(dir) + "\n";
  CheckRobot(host, dir, report);
  run::ArchiverTable table = CheckArchiverTable(host, dir, report);
  CheckConfiguration(host, dir, report);
  std::vector<Entry> entries;
  CheckCatalogue(host, dir, table, options, report, &entries);
  CheckTemplate(host, dir, entries, report);
  CheckPathLengths(dir, entries, report);
  report.Finish();
  return report.warned() ? kCheckWarnings : kCheckClean;
}

}  // namespace quorbel::check
