/*
 * Checks how archiver lines are parsed, how an archive name finds its entry, how entry numbers
 * wrap round, and how a whole file is read up to the table's capacity. The lookup and ring tests
 * build their tables in memory through Table(), while the last test goes through a real file in a
 * temporary directory.
 */
#include "run/archiver_table.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/file_system.h"
#include "tests/support/fakes.h"

namespace quorbel::run {
namespace {

TEST(ArchiverTableTest, ParsesLines) {
  // The cases cover the cuts to 3 and 60 characters, the upper case of extension and program but
  // not of the template, and words that are missing at the end of a line. Blanks within a template
  // stay; those around it go.
  static const struct {
    std::string line;
    bool entry;
    std::string extension, program, command_template;
  } kCases[] = {
      {"zip   unz.exe   -x % #", true, "ZIP", "UNZ.EXE", "-x % #"},
      {"   ;comment", false, "", "", ""},
      {";zip unz.exe", false, "", "", ""},
      {"", false, "", "", ""},
      {"    ", false, "", "", ""},
      {"tgz2 untar.exe x %", true, "TGZ", "UNTAR.EXE", "x %"},
      {"zip", true, "ZIP", "", ""},
      {"arj arj e -y %  #  ", true, "ARJ", "ARJ", "e -y %  #"},
      {"lzh lha " + std::string(70, 't'), true, "LZH", "LHA", std::string(60, 't')},
      {"x " + std::string(70, 'p'), true, "X", std::string(60, 'P'), ""},
  };
  for (const auto& c : kCases) {
    ArchiverEntry entry;
    ASSERT_EQ(ParseArchiverLine(c.line, &entry), c.entry) << c.line;
    // A line that adds no entry promises nothing about the contents of entry.
    if (!c.entry) continue;
    EXPECT_EQ(entry.extension, c.extension) << c.line;
    EXPECT_EQ(entry.program, c.program) << c.line;
    EXPECT_EQ(entry.command_template, c.command_template) << c.line;
  }
}

// Builds a table from lines the way the file reader does, leaving out those that hold no entry.
ArchiverTable Table(std::initializer_list<const char*> lines) {
  ArchiverTable table;
  for (const char* line : lines) {
    ArchiverEntry entry;
    if (ParseArchiverLine(line, &entry)) table.Append(entry);
  }
  return table;
}

TEST(ArchiverTableTest, FindArchiver) {
  ArchiverTable table = Table({"zip unzip -o %", "xyz xyz -x %"});
  // XYZ is the last entry, so it also answers for names that match nothing; matched tells the two
  // apart. "A.ZIP " fails because the blank belongs to its extension, and "A.ZIPX" because the
  // archive's extension is not cut to three characters.
  static const struct {
    const char* archive;
    const char* extension;
    bool matched;  // else the last entry, for want of one
  } kCases[] = {
      {"DOCS.ZIP", "ZIP", true}, {"docs.xyz", "XYZ", true},    {"DOCS.LZH", "XYZ", false},
      {"DOCS", "XYZ", false},    {"OLD.TAR.ZIP", "ZIP", true}, {"A.ZIP ", "XYZ", false},
      {"zip", "ZIP", true},      {"A.ZIPX", "XYZ", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FindArchiver(table, c.archive).extension, c.extension) << c.archive;
    ArchiverChoice choice = ChooseArchiver(table, c.archive);
    EXPECT_EQ(table.EntryAt(choice.number).extension, c.extension) << c.archive;
    EXPECT_EQ(choice.extension_matched, c.matched) << c.archive;
  }
  EXPECT_EQ(ChooseArchiver(ArchiverTable(), "A.ZIP").number, 0);
  // "NAME." has an empty extension, which differs from the entry's ".", so the dot entry is
  // reached as the last one and not by a match.
  ArchiverTable dots = Table({"zip unzip", ". dot-program"});
  EXPECT_EQ(FindArchiver(dots, "NAME.").program, "DOT-PROGRAM");
  EXPECT_EQ(FindArchiver(ArchiverTable(), "A.ZIP").program, "");
  // Of two entries with the same extension the earlier one wins.
  ArchiverTable twice = Table({"zip first", "zip second"});
  EXPECT_EQ(FindArchiver(twice, "a.zip").program, "FIRST");
}

TEST(ArchiverTableTest, RingAndCount) {
  ArchiverTable table = Table({"a one", "b two", "c three"});
  EXPECT_EQ(table.Count(), 3);
  EXPECT_EQ(table.EntryAt(0).extension, "A");
  EXPECT_EQ(table.EntryAt(3).extension, "C");
  EXPECT_EQ(table.EntryAt(4).extension, "A");
  // Numbers below 1 do not go round the ring backwards: they all give the first entry.
  EXPECT_EQ(table.EntryAt(-7).extension, "A");
}

TEST(ArchiverTableTest, ReadsAFileWithoutATrailingEntryForBlankLines) {
  testing::TempDir dir;
  std::string content = "; archivers\r\nzip unzip -o %\r\n\r\narj arj e %\r\n\r\n";
  // With zip and arj before them these make 100002 entry lines, so the table is full after 65533
  // of them and the rest is dropped.
  for (int i = 0; i < 100000; ++i) content += "e" + std::to_string(i % 1000) + " p t\n";
  testing::WriteFile(dir.path() / "archives.ext", content);
  ArchiverTable table;
  ReadArchiverTable(platform::HostFileSystem(), dir.dir() + "archives.ext", &table);
  EXPECT_EQ(table.Count(), ArchiverTable::kMaxCount);
  EXPECT_EQ(table.EntryAt(1).extension, "ZIP");
  EXPECT_EQ(table.EntryAt(2).extension, "ARJ");
  // The same table is used again to show that a missing file empties it and does not keep the
  // earlier entries.
  ReadArchiverTable(platform::HostFileSystem(), dir.dir() + "missing.ext", &table);
  EXPECT_EQ(table.Count(), 0);
}

}  // namespace
}  // namespace quorbel::run
