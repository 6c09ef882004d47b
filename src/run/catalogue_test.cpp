/*
 * Tests FindCatalogueEntry on small files.lst files in a temporary directory, so opening, line
 * reading and parsing run together. The tables pair a content and a key with the expected result
 * and the three entry fields. Those fields are compared even when the key is not found, because
 * the lookup leaves in the entry what the last lines set. The final test puts a failing file
 * system in front of the disk to tell an unread catalogue from one without the key.
 */
#include "run/catalogue.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/file_system.h"
#include "tests/support/fakes.h"
#include "tests/support/fault_file_system.h"

namespace quorbel::run {
namespace {

// Two archives in one file show that an entry takes the section above it, and the second section
// word is in lower case to show that case does not matter there. An unsuccessful lookup ends with
// the last entry: GUIDE, guide\part1.txt, more.zip.
const char kExample[] =
    "; documents of the library\r\n"
    "[ARCHIVE=DOCS.ZIP]\r\n"
    "readme  readme.txt  short introduction\r\n"
    "rules rules.txt\r\n"
    "[archive=more.zip]\r\n"
    "guide guide\\part1.txt\r\n";

struct Lookup {
  CatalogueResult result;
  CatalogueEntry entry;
};

// Starts from a new Lookup on each call, so a field that no line sets compares as an empty string.
Lookup Find(const std::string& content, const std::string& key) {
  testing::TempDir dir;
  testing::WriteFile(dir.path() / "files.lst", content);
  Lookup lookup;
  lookup.result =
      FindCatalogueEntry(platform::HostFileSystem(), dir.dir() + "files.lst", key, &lookup.entry);
  return lookup;
}

TEST(CatalogueTest, Lookups) {
  // The archive name runs from the first '=' to the next ']' with blanks kept, so [ARCHIVE=x=y]z]
  // gives x=y; without a ']' it runs to the line end, and [ARCHIVE] alone clears it. An indented
  // section line does not count, which is why A.ZIP stays in force over B.ZIP. Upper case covers
  // ASCII letters only: byte E0 does not match C0.
  static const struct {
    std::string content;
    std::string key;
    CatalogueResult result;
    std::string entry_key, file_name, archive_name;
  } kCases[] = {
      {kExample, "rules", CatalogueResult::kFound, "RULES", "rules.txt", "DOCS.ZIP"},
      {kExample, "Guide", CatalogueResult::kFound, "GUIDE", "guide\\part1.txt", "more.zip"},
      {kExample, "README", CatalogueResult::kFound, "README", "readme.txt", "DOCS.ZIP"},
      {kExample, "index", CatalogueResult::kNotFound, "GUIDE", "guide\\part1.txt", "more.zip"},
      {"", "x", CatalogueResult::kNotFound, "", "", ""},
      {"a one.txt\r\na two.txt\r\n", "A", CatalogueResult::kFound, "A", "one.txt", ""},
      {"   ;comment\r\n   readme x.txt\r\n", "readme", CatalogueResult::kFound, "README", "x.txt",
       ""},
      {"[ARCHIVE=A.ZIP]\r\n  [ARCHIVE=B.ZIP]\r\nk f\r\n", "k", CatalogueResult::kFound, "K", "f",
       "A.ZIP"},
      {"[ARCHIVES=A.ZIP]\r\nk f\r\n", "k", CatalogueResult::kFound, "K", "f", "A.ZIP"},
      {"[ARCHIVE=A.ZIP]\r\n[ARCHIVE]\r\nk f\r\n", "k", CatalogueResult::kFound, "K", "f", ""},
      {"[ARCHIVE= A.ZIP ]\r\nk f\r\n", "k", CatalogueResult::kFound, "K", "f", " A.ZIP "},
      {"[ARCHIVE=A.ZIP]\r\n[OTHER=B.ZIP]\r\nk f\r\n", "k", CatalogueResult::kFound, "K", "f",
       "A.ZIP"},
      {"[ARCHIVE=A.ZIP\r\nk f\r\n", "k", CatalogueResult::kFound, "K", "f", "A.ZIP"},
      {"[ARCHIVE=x=y]z]\r\nk f\r\n", "k", CatalogueResult::kFound, "K", "f", "x=y"},
      {"k\r\n", "k", CatalogueResult::kFound, "K", "", ""},
      {"\xe0key f\r\n", "\xe0KEY", CatalogueResult::kFound, "\xe0KEY", "f", ""},
      {"\xe0key f\r\n", "\xc0KEY", CatalogueResult::kNotFound, "\xe0KEY", "f", ""},
      {"a x\r\n\r\n   \r\n", "b", CatalogueResult::kNotFound, "A", "x", ""},
      {"k f\n[ARCHIVE=late.zip]\n", "k", CatalogueResult::kFound, "K", "f", ""},
  };
  for (const auto& c : kCases) {
    Lookup lookup = Find(c.content, c.key);
    EXPECT_EQ(lookup.result, c.result) << c.content << " / " << c.key;
    EXPECT_EQ(lookup.entry.key, c.entry_key) << c.content << " / " << c.key;
    EXPECT_EQ(lookup.entry.file_name, c.file_name) << c.content << " / " << c.key;
    EXPECT_EQ(lookup.entry.archive_name, c.archive_name) << c.content << " / " << c.key;
  }
}

// The key of a request for some sections stands in only where the whole
// request is no key, wherever in the file that key would stand.
TEST(CatalogueTest, OtherKey) {
  // In the FAQ#2 row the whole file is read before the other key may stand in, yet the result must
  // be the first faq with the archive in force there, one in A.ZIP, not the later two in B.ZIP or
  // the last line read.
  static const struct {
    std::string content;
    std::string key, other;
    CatalogueResult result;
    std::string entry_key, file_name, archive_name;
  } kCases[] = {
      {kExample, "rules#2", "rules", CatalogueResult::kFoundOther, "RULES", "rules.txt",
       "DOCS.ZIP"},
      {"[ARCHIVE=A.ZIP]\r\nfaq one\r\n[ARCHIVE=B.ZIP]\r\nfaq two\r\nlast x\r\n", "FAQ#2", "faq",
       CatalogueResult::kFoundOther, "FAQ", "one", "A.ZIP"},
      {"a x\r\na#1 y\r\n", "a#1", "a", CatalogueResult::kFound, "A#1", "y", ""},
      {"a#1 y\r\na x\r\n", "A#1", "a", CatalogueResult::kFound, "A#1", "y", ""},
      {kExample, "index#2", "index", CatalogueResult::kNotFound, "GUIDE", "guide\\part1.txt",
       "more.zip"},
      {kExample, "rules#2", "", CatalogueResult::kNotFound, "GUIDE", "guide\\part1.txt",
       "more.zip"},
  };
  for (const auto& c : kCases) {
    testing::TempDir dir;
    testing::WriteFile(dir.path() / "files.lst", c.content);
    CatalogueEntry entry;
    EXPECT_EQ(FindCatalogueEntry(platform::HostFileSystem(), dir.dir() + "files.lst", c.key, &entry,
                                 c.other),
              c.result)
        << c.content << " / " << c.key;
    EXPECT_EQ(entry.key, c.entry_key) << c.content << " / " << c.key;
    EXPECT_EQ(entry.file_name, c.file_name) << c.content << " / " << c.key;
    EXPECT_EQ(entry.archive_name, c.archive_name) << c.content << " / " << c.key;
  }
}

TEST(CatalogueTest, MissingFileAndHugeLine) {
  testing::TempDir dir;
  CatalogueEntry entry;
  EXPECT_EQ(FindCatalogueEntry(platform::HostFileSystem(), dir.dir() + "files.lst", "x", &entry),
            CatalogueResult::kCannotOpen);
  // The content is a single line of 10,485,760 characters without a line end. The key is held to
  // 255 characters, which still differs from the one-character request, so the result is not
  // found.
  Lookup lookup = Find(std::string(10 << 20, 'k'), "k");
  EXPECT_EQ(lookup.result, CatalogueResult::kNotFound);
  EXPECT_EQ(lookup.entry.key.size(), 255u);
}

TEST(CatalogueTest, ReadErrorIsNotANotFound) {
  // Operation 1 opens the file, 2 reads all of it, 3 finds its end.
  static const struct {
    std::uint64_t fail_at;
    CatalogueResult result;
  } kCases[] = {
      {2, CatalogueResult::kCannotRead},
      {3, CatalogueResult::kFound},  // every line was already read
  };
  for (const auto& c : kCases) {
    testing::TempDir dir;
    testing::WriteFile(dir.path() / "files.lst", kExample);
    testing::FaultFileSystem fs(platform::HostFileSystem());
    fs.FailAt(c.fail_at);
    CatalogueEntry entry;
    EXPECT_EQ(FindCatalogueEntry(fs, dir.dir() + "files.lst", "guide", &entry), c.result)
        << fs.Describe(c.fail_at);
    // Proves that the lookup reached the failing operation; without this the second case would
    // also pass if the end of the file were never asked for.
    EXPECT_EQ(fs.faults(), 1u) << c.fail_at;
  }
  // A key that is not there stays not found when the whole file was read.
  Lookup lookup = Find(kExample, "index");
  EXPECT_EQ(lookup.result, CatalogueResult::kNotFound);
}

}  // namespace
}  // namespace quorbel::run
