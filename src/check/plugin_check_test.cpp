/*
 * Runs the plug-in folder check against small folders built in temporary directories and looks for
 * exact pieces of text in the report it writes. One large table covers the warnings: a row starts
 * from a good folder, changes a file or two, and names the text that must and must not turn up.
 * The later tests read single reports, for the expanded template, the password, paths near the
 * host's limit and files that cannot be opened. Files are real ones on disk, while clock, console
 * and processes are fakes, so the table can also assert that no archiver was started.
 */
#include "check/plugin_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fido/robot_tree.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "tests/support/fakes.h"
#include "tests/support/folders.h"
#include "tests/support/forwarding_file_system.h"

namespace quorbel::check {
namespace {

using testing::WriteFile;

// One row of the warnings table. An empty must also sets the expected return code: such a folder
// has to come back as kCheckClean, and a row with at least one text in must as kCheckWarnings.
struct Folder {
  std::string name;
  std::map<std::string, std::string> files;  // below the plug-in folder
  std::vector<std::string> must;             // parts of warnings that must show
  std::vector<std::string> must_not;         // and that must not
  // The default lets rows end after must_not; only the row with the unreadable archive fills this
  // in.
  std::vector<std::string> unreadable = {};  // files below it this user cannot open
};

// The host's files, but for those named, which this user may not open (a
// test that runs as root can read any file, whatever its mode).
class UnreadableFiles : public testing::ForwardingFileSystem {
 public:
  UnreadableFiles(platform::FileSystem& inner, std::vector<std::string> names)
      : ForwardingFileSystem(inner), names_(std::move(names)) {}
  // Compares path endings, because the check asks for full paths while the names are relative to
  // the plug-in folder: "ARCHIVES/DOCS.ZIP" matches any path that ends with it. Folder borders are
  // not looked at, so a bare "DOCS.ZIP" would also catch "OLDDOCS.ZIP". Only opening is refused
  // here; other calls are left to the base class, which is how a file can be present and still
  // unreadable.
  std::unique_ptr<platform::File> OpenRead(std::string_view path, std::string* why) override {
    std::string host = platform::ToHostPath(path);
    for (const std::string& name : names_) {
      std::string tail = platform::ToHostPath(name);
      // Both sides went through ToHostPath, so a difference in separators does not spoil the
      // match. The size test has to come first: with a path shorter than the name the unsigned
      // subtraction would wrap round and substr would throw.
      if (host.size() >= tail.size() && host.substr(host.size() - tail.size()) == tail) {
        return nullptr;
      }
    }
    return ForwardingFileSystem::OpenRead(path, why);
  }

 private:
  std::vector<std::string> names_;
};

const std::map<std::string, std::string> kGood = {
    {"files.lst", "; library\r\n[ARCHIVE=DOCS.ZIP]\r\nfaq faq.txt FAQ\r\n"},
    {"archives.ext", "zip unzip -o %\r\n"},
    {"quorbel.cfg", "ORIGIN My BBS\r\nPASW secret\r\nLOG YES\r\n"},
    {"ARCHIVES/DOCS.ZIP", "zip"},
};

// Takes the map by value, so kGood stays as it is and calls can be nested to change several files.
// A name already in the map has its content replaced, a new one is added.
std::map<std::string, std::string> With(std::map<std::string, std::string> files,
                                        const std::string& name, const std::string& content) {
  files[name] = content;
  return files;
}

TEST(PluginCheckTest, Warnings) {
  const std::vector<Folder> folders = {
      {"clean", kGood, {}, {"!"}},
      {"repeated key",
       With(kGood, "files.lst", "[ARCHIVE=DOCS.ZIP]\r\nfaq a.txt\r\nfaq b.txt\r\n"),
       {"line 3: key faq repeats line 2"},
       {"upper case"}},
      {"keys colliding in upper case",
       With(kGood, "files.lst", "[ARCHIVE=DOCS.ZIP]\r\nfaq a.txt\r\nFAQ b.txt\r\n"),
       {"line 3: key FAQ is the same as line 2 in upper case"},
       {"repeats"}},
      {"file names that lead out of ARCHIVES",
       With(kGood, "files.lst",
            "[ARCHIVE=DOCS.ZIP]\r\nfaq faq.txt\r\nlist ../files.lst\r\n"
            "victim ..\\..\\..\\victim.txt\r\nabs /etc/passwd\r\nin a/../b.txt\r\n"),
       {"line 3: the file name ../files.lst of LIST leads out of ARCHIVES",
        "line 4: the file name ..\\..\\..\\victim.txt of VICTIM leads out of ARCHIVES",
        "line 5: the file name /etc/passwd of ABS is absolute: a run reads it below ARCHIVES"},
       {"line 2: the file name", "line 6: the file name", "/etc/passwd of ABS leads out"}},
      {"a TAB between key and file name",
       With(kGood, "files.lst", "[ARCHIVE=DOCS.ZIP]\r\nFAQ\tFAQ.TXT\r\nrules rules.txt\tRules\r\n"),
       {"files.lst line 2: a TAB stands in \"FAQ<TAB>FAQ.TXT\"",
        "requests for FAQ end with exit code 255",
        "files.lst line 3: a TAB stands in \"rules.txt<TAB>Rules\""},
       {}},
      {"a TAB between extension and archiver",
       With(kGood, "archives.ext", "zip\tunzip -o %\r\n"),
       {"archives.ext line 1: a TAB stands in \"zip<TAB>unzip\""},
       {}},
      {"a password longer than a packet carries",
       With(kGood, "quorbel.cfg", "ORIGIN My BBS\r\nPASW TooLongSecret\r\n"),
       {"quorbel.cfg line 2: the packet password has 13 characters, but a packet carries only "
        "its first 8"},
       {"TooLong"}},
      {"a file unpacked in ARCHIVES without its archive",
       With(With(kGood, "files.lst", "[ARCHIVE=GONE.ZIP]\r\nfaq faq.txt\r\n"), "ARCHIVES/faq.txt",
            "the faq"),
       {"files.lst line 2: faq.txt of FAQ lies unpacked in ARCHIVES with no archive: sent once, "
        "then deleted"},
       {"is not in ARCHIVES"}},
      {"an archive this user cannot read",
       kGood,
       {"files.lst line 3: archive \"DOCS.ZIP\" of FAQ cannot be read by this user"},
       {},
       {"ARCHIVES/DOCS.ZIP"}},
      {"entry before any archive line",
       With(kGood, "files.lst", "faq a.txt\r\n"),
       {"before any [ARCHIVE=...] line"},
       {}},
      {"blanks in an archive name",
       With(With(kGood, "files.lst", "[ARCHIVE= DOCS.ZIP]\r\nfaq a.txt\r\n"), "ARCHIVES/ DOCS.ZIP",
            "z"),
       {"holds blanks"},
       {"MISSING"}},
      {"long extension",
       With(With(kGood, "files.lst", "[ARCHIVE=DOCS.TGZ2]\r\nfaq a.txt\r\n"), "ARCHIVES/DOCS.TGZ2",
            "z"),
       {"longer than 3 characters"},
       {}},
      {"extension nobody handles",
       With(With(kGood, "files.lst", "[ARCHIVE=DOCS.RAR]\r\nfaq a.txt\r\n"), "ARCHIVES/DOCS.RAR",
            "z"),
       {"handles the extension \"RAR\""},
       {"longer than"}},
      {"missing archive",
       With(kGood, "files.lst", "[ARCHIVE=GONE.ZIP]\r\nfaq a.txt\r\n"),
       {"archive \"GONE.ZIP\" of FAQ is not in ARCHIVES"},
       {}},
      {"archive in upper case on disk",
       With(kGood, "files.lst", "[ARCHIVE=docs.zip]\r\nfaq faq.txt\r\n"),
       {},
       {"!"}},
      {"missing archiver",
       With(kGood, "archives.ext", "zip NO-SUCH-UNZIP -o %\r\n"),
       {"archiver NO-SUCH-UNZIP is not in ARCHIVES nor on PATH"},
       {}},
      {"origin beginning with a key",
       With(kGood, "quorbel.cfg", "ORIGIN LOG YES\r\n"),
       {"begins with the key LOG"},
       {}},
      {"password beginning with a key",
       With(kGood, "quorbel.cfg", "PASW log\r\n"),
       {"begins with the key LOG"},
       {}},
      {"LOG other than YES",
       With(kGood, "quorbel.cfg", "LOG ON\r\n"),
       {"LOG \"ON\" changes nothing"},
       {}},
      {"over-long line",
       With(kGood, "quorbel.cfg", "ORIGIN " + std::string(300, 'o') + "\r\n"),
       {"quorbel.cfg line 1: longer than 255"},
       {}},
      {"misspelt keys, passed over by a run",
       With(kGood, "quorbel.cfg", "ORIGN My BBS\r\nPASWD secret\r\n; a note\r\nLOG YES\r\n\r\n"),
       {"quorbel.cfg line 1: \"ORIGN\" is no key", "quorbel.cfg line 2: \"PASWD\" is no key"},
       {"line 3", "line 4", "line 5"}},
      {"macro look-alikes, left as they stand",
       With(kGood, "header.tpl",
            "Dear @@@FNAME @@@@LNAME,\r\n@@@DATE @@@fname\r\nfrom @@@FOO, @@@@@@DATE @@@@TIME "
            "@@@FILENAME @@@\r\n"),
       {"header.tpl line 2: \"@@@DATE\" is no macro", "header.tpl line 2: \"@@@fname\" is no macro",
        "header.tpl line 3: \"@@@FOO\" is no macro",
        "header.tpl line 3: \"@@@FILENAME\" holds the macro @@@FILE with \"NAME\" after it: a run "
        "writes \"faq.txtNAME\""},
       {"line 1", "@@@@@@DATE\" is", "@@@@TIME\" is", "@@@FILENAME\" is", "\"@@@\" is"}},
      {"mixed line ends",
       With(kGood, "files.lst", "[ARCHIVE=DOCS.ZIP]\r\nfaq faq.txt\nrules r.txt\r\n"),
       {"LF alone"},
       {}},
      {"missing catalogue", With(kGood, "files.lst", ""), {"Error! 1"}, {}},
      {"template line that grows past 255",
       With(With(kGood, "header.tpl", "Hi @@@FNAME\r\n" + std::string(240, '-') + "@@@FILE\r\n"),
            "files.lst", "[ARCHIVE=DOCS.ZIP]\r\nfaq " + std::string(40, 'n') + ".txt\r\n"),
       {"header.tpl line 2: grows to 255"},
       {"line 1"}},
      {"lha and arc serving the catalogue's archives",
       With(With(With(With(With(kGood, "archives.ext",
                                "zip unzip -o %\r\nlzh lha x %\r\narc /usr/bin/ARC x %\r\n"),
                           "files.lst",
                           "[ARCHIVE=DOCS.LZH]\r\na a.txt\r\nb b.txt\r\n[ARCHIVE=OLD.ARC]\r\n"
                           "c c.txt\r\n[ARCHIVE=DOCS.ZIP]\r\nfaq faq.txt\r\n"),
                      "ARCHIVES/DOCS.LZH", "z"),
                 "ARCHIVES/OLD.ARC", "z"),
            "ARCHIVES/lha", ""),
       {"archives.ext entry 2: LHA ends with 0 or 1 even when a full disk cuts the file short",
        "archives.ext entry 3: /USR/BIN/ARC ends with 0 or 1"},
       {"entry 1:"}},
      {"lha in the table, but no archive of the catalogue for it",
       With(With(kGood, "archives.ext", "zip unzip -o %\r\nlzh lha x %\r\n"), "ARCHIVES/lha", ""),
       {},
       {"!"}},
      {"template line that a decoder takes for the begin line",
       With(kGood, "header.tpl", "Hello,\r\nbegin with part 1.\r\n begin here\r\n"),
       {"header.tpl line 2: begins with \"begin \""},
       {"line 1", "line 3"}},
  };
  for (const Folder& folder : folders) {
    // A new directory for each row, so files of one folder cannot hide or cause a warning in the
    // next.
    testing::TempDir dir;
    std::filesystem::create_directories(dir.path() / fido::kHoldFolder);
    WriteFile(dir.path() / fido::kQueueFileName, "");
    auto plugin = dir.path() / fido::kPluginsFolder / "LIB";
    std::filesystem::create_directories(plugin / fido::kArchivesFolder);
    for (const auto& [name, content] : folder.files) {
      // Only files.lst is left out when its content is empty. Other empty entries are written as
      // empty files, which the rows with ARCHIVES/lha count on: the archiver has to exist there,
      // not to work.
      if (name == "files.lst" && content.empty()) continue;  // the missing catalogue
      WriteFile(plugin / name, content);
    }
    testing::FixedClock clock;
    testing::RecordingConsole console;
    testing::RecordingProcesses processes;
    // The archiver of kGood in a PATH directory of its own, so that the
    // clean folder is clean on every host whatever is installed.
    WriteFile(dir.path() / "tools" / "unzip", "");
    // The search path holds nothing but the tools folder, so unzip is found there and
    // NO-SUCH-UNZIP is not, whatever the host has installed.
    processes.path = (dir.path() / "tools").string();
    // Wraps the real file system. With an empty list of names, as in nearly all rows, no path is
    // refused.
    UnreadableFiles files(platform::HostFileSystem(), folder.unreadable);
    platform::Host host{files, clock, console, processes};
    CheckOptions options;
    options.plugin_dir = plugin.string();
    std::string report;
    int code = CheckPluginFolder(options, host, &report);
    // Keeps the report from the Warnings heading on, so that names shown in the part before it
    // cannot satisfy or break a row. The newline in the search ties the heading to the start of a
    // line. Without a heading the start is report.size(), which gives an empty string, where npos
    // would make substr throw.
    std::string warnings = report.substr(
        report.find("\nWarnings") == std::string::npos ? report.size() : report.find("\nWarnings"));
    // kCheckUnreadable fails either way, so the row without a catalogue also shows that a missing
    // files.lst counts as a warning, not as an unreadable folder.
    EXPECT_EQ(code, folder.must.empty() ? kCheckClean : kCheckWarnings) << folder.name << "\n"
                                                                        << report;
    for (const std::string& text : folder.must) {
      EXPECT_NE(warnings.find(text), std::string::npos) << folder.name << ": " << text << "\n"
                                                        << report;
      // Each warning once.
      EXPECT_EQ(warnings.find(text), warnings.rfind(text)) << folder.name << ": " << text;
    }
    // Warnings that neither list mentions do not fail a row, so a warning that must stay away has
    // to be named here. The clean rows use "!", the mark in front of each warning, to rule out all
    // of them.
    for (const std::string& text : folder.must_not) {
      EXPECT_EQ(warnings.find(text), std::string::npos) << folder.name << ": " << text << "\n"
                                                        << report;
    }
    // options.extract was left false, and in that mode the archiver may be looked up but not run.
    EXPECT_TRUE(processes.commands.empty()) << folder.name << ": ran an archiver";
  }
}

// The report on a plug-in folder, with no archiver started.
std::string ReportOn(const std::filesystem::path& plugin) {
  testing::FixedClock clock;
  testing::RecordingConsole console;
  testing::RecordingProcesses processes;
  platform::Host host{platform::HostFileSystem(), clock, console, processes};
  CheckOptions options;
  options.plugin_dir = plugin.string();
  std::string report;
  CheckPluginFolder(options, host, &report);
  return report;
}

TEST(PluginCheckTest, ShowsTheTemplateExpanded) {
  testing::TempDir dir;
  auto plugin = dir.path() / fido::kPluginsFolder / "LIB";
  WriteFile(plugin / "files.lst", "[ARCHIVE=A.ZIP]\r\nfaq guide\\faq.txt\r\n");
  WriteFile(plugin / "header.tpl", "Dear @@@FNAME @@@LNAME, here is @@@FILE (@@@SUBJ).\r\n");
  std::string report = ReportOn(plugin);
  EXPECT_NE(report.find("| Dear John Smith, here is faq.txt (FAQ)."), std::string::npos) << report;
}

TEST(PluginCheckTest, PasswordIsNeverShown) {
  testing::TempDir dir;
  auto plugin = dir.path() / fido::kPluginsFolder / "LIB";
  WriteFile(plugin / "quorbel.cfg", "PASW TopSecret\r\n");
  WriteFile(plugin / "files.lst", "");
  std::string report = ReportOn(plugin);
  // Searches the whole report and not just the warnings, since the password must not appear in the
  // listing of settings either.
  EXPECT_EQ(report.find("TopSecret"), std::string::npos) << report;
  EXPECT_NE(report.find("9 characters"), std::string::npos) << report;
  // TopSecret has 9 characters, more than the 8 a packet carries, so there is nothing to fill up.
  // Secret, with 6, is the opposite case further down.
  EXPECT_EQ(report.find("filled up with blanks"), std::string::npos) << report;
  // A shorter one travels with blanks, which the peer must have as well.
  WriteFile(plugin / "quorbel.cfg", "PASW Secret\r\n");
  report = ReportOn(plugin);
  EXPECT_EQ(report.find("Secret"), std::string::npos) << report;
  EXPECT_NE(report.find("6 characters"), std::string::npos) << report;
  EXPECT_NE(report.find("filled up with blanks to 8"), std::string::npos) << report;
}

// The longest path a run forms, against the host's limit: named in a
// warning when it comes near the limit, and when it goes beyond.
TEST(PluginCheckTest, PathsNearTheHostLimit) {
  // Asked of the platform, not written as a number, so the same cases hold on hosts with different
  // limits.
  const std::size_t limit = platform::MaxPathLength();
  const std::string limit_text = std::to_string(limit);
  // The must texts end in a blank because the limit is appended to them: with a limit of 4096 the
  // first one becomes "comes within 32 of the 4096". In the second case the 60 characters of the
  // file name alone use up more than the 50 that are left, so the path goes beyond the limit, and
  // the entry's file is then longer than its archive path.
  static const struct {
    const char* name;
    std::string file;     // of the one catalogue entry
    std::string longest;  // below the plug-in folder
    std::string must;
  } kCases[] = {
      {"within the margin", "faq.txt", "ARCHIVES/DOCS.ZIP", "comes within 32 of the "},
      {"beyond the limit", std::string(60, 'n'), "ARCHIVES/" + std::string(60, 'n'),
       "is longer than the "},
  };
  for (const auto& c : kCases) {
    testing::TempDir dir;
    // 50 characters under the limit: the catalogue still fits, the entry's
    // archive (29 characters further on) comes near it.
    std::filesystem::path robot = testing::DirectoryOfLength(dir.path(), limit - 50);
    std::filesystem::create_directories(robot / fido::kHoldFolder);
    WriteFile(robot / fido::kQueueFileName, "");
    auto plugin = robot / fido::kPluginsFolder / "LIB";
    WriteFile(plugin / "files.lst", "[ARCHIVE=DOCS.ZIP]\r\nfaq " + c.file + "\r\n");
    WriteFile(plugin / fido::kArchivesFolder / "DOCS.ZIP", "zip");
    // The path the warning should name, put together separately from the code under test.
    std::string longest = plugin.string() + platform::PathSeparator() + c.longest;
    std::string report = ReportOn(plugin);
    // npos is the largest size_t, so min turns a missing heading into report.size() and the result
    // is an empty string.
    std::string warnings = report.substr(std::min(report.find("\nWarnings"), report.size()));
    EXPECT_NE(warnings.find(c.must + limit_text), std::string::npos) << c.name << "\n" << report;
    // The length is taken before ToHostPath is applied, so this relies on the conversion swapping
    // separators without changing the number of characters.
    EXPECT_NE(warnings.find(platform::ToHostPath(longest) + " (" + std::to_string(longest.size()) +
                            " characters)"),
              std::string::npos)
        << c.name << "\n"
        << report;
  }
}

// A plug-in file that is there but cannot be read (here a folder of its
// name) is told apart from a missing one: the catalogue fails every run
// that way too, an optional file is passed over.
TEST(PluginCheckTest, FileThatCannotBeReadIsNotMissing) {
  testing::TempDir dir;
  auto plugin = dir.path() / fido::kPluginsFolder / "LIB";
  // Folders stand where the files should be. The names exist but cannot be read as files, even by
  // root, so no file modes or wrapper are needed.
  std::filesystem::create_directories(plugin / "files.lst");
  std::filesystem::create_directories(plugin / "quorbel.cfg");
  std::string report = ReportOn(plugin);
  std::string warnings = report.substr(std::min(report.find("\nWarnings"), report.size()));
  EXPECT_EQ(warnings.find("files.lst: missing"), std::string::npos) << report;
  std::size_t catalogue = warnings.find("! files.lst: ");
  // Stops the test here if the text is missing, because the position is the starting point of the
  // next search, which wants "Error! 1" after the catalogue's warning and not somewhere before it.
  ASSERT_NE(catalogue, std::string::npos) << report;
  EXPECT_NE(warnings.find("\"Error! 1\"", catalogue), std::string::npos) << report;
  EXPECT_NE(warnings.find("! quorbel.cfg: "), std::string::npos) << report;
  // These two look at the whole report, as the wording for an absent file could also stand outside
  // the warnings.
  EXPECT_EQ(report.find("no quorbel.cfg"), std::string::npos) << report;
  EXPECT_EQ(report.find("no files.lst"), std::string::npos) << report;
}

// Calls the check directly because the return code is what matters here: a folder that does not
// exist gives kCheckUnreadable, unlike an existing folder without a catalogue, which gives
// kCheckWarnings.
TEST(PluginCheckTest, UnreadableFolder) {
  testing::FixedClock clock;
  testing::RecordingConsole console;
  testing::RecordingProcesses processes;
  platform::Host host{platform::HostFileSystem(), clock, console, processes};
  CheckOptions options;
  options.plugin_dir = "/nonexistent/PLUGINS/LIB";
  std::string report;
  EXPECT_EQ(CheckPluginFolder(options, host, &report), kCheckUnreadable);
}

}  // namespace
}  // namespace quorbel::check
