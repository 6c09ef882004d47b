// Whole runs with the real archivers an operator on Linux uses: ZIP (zip,
// unzip), ARJ (arj), ARC (arc) and LZH (made with jlha, extracted with
// lhasa as `lha`), started through /bin/sh in the ARCHIVES directory. What
// reaches the requester must be the member's exact bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/archives.h"
#include "tests/support/decoders.h"
#include "tests/support/hold.h"
#include "tests/support/robot.h"

namespace quorbel::testing {
namespace {

namespace fs = std::filesystem;

// One table for every kind, as an operator keeps it.
constexpr char kArchivesExt[] =
    "; extension, archiver, template: % is the archive, # the file in it\r\n"
    "zip unzip -C -o -qq % #\r\n"
    "arj arj x -y % #\r\n"
    "arc arc xo % #\r\n"
    "lzh lha xfq % #\r\n"
    "rar unrar-not-installed x -o+ % #\r\n";

constexpr char kFilesLst[] =
    "; the library\r\n"
    "[ARCHIVE=DOCS.ZIP]\r\n"
    "faq      faq.txt            Frequently asked questions\r\n"
    "guide    guide/part1.txt    The guide, part one\r\n"
    "dosguide guide\\part1.txt    The same, as written on DOS\r\n"
    "nomember faq2.txt           Not in the archive\r\n"
    "[ARCHIVE=docs.zip]\r\n"
    "lower    faq.txt\r\n"
    "[ARCHIVE=DOCS.ARJ]\r\n"
    "arjfaq   faq.txt\r\n"
    "arjguide guide\\part1.txt\r\n"
    "[ARCHIVE=DOCS.ARC]\r\n"
    "arcfaq   faq.txt\r\n"
    "[ARCHIVE=DOCS.LZH]\r\n"
    "lzhfaq   faq.txt\r\n"
    "lzhguide guide\\part1.txt\r\n"
    "[ARCHIVE=DOCS.RAR]\r\n"
    "rarfaq   faq.txt\r\n"
    "[ARCHIVE=]\r\n"
    "plain    faq.txt\r\n"
    "; made on DOS: the archives hold the names in upper case\r\n"
    "[ARCHIVE=DOSDOCS.ZIP]\r\n"
    "doszip   faq.txt\r\n"
    "dosguide2 guide\\part1.txt\r\n"
    "[ARCHIVE=DOSDOCS.LZH]\r\n"
    "doslzh   guide\\part1.txt\r\n";

enum class Member { kNone, kFaq, kPart1 };

struct Case {
  const char* key;
  bool archiver_table;    // false: no archives.ext, the file lies unpacked
  Member sent;            // what the requester gets; kNone: nothing is sent
  const char* extracted;  // where the member lands below ARCHIVES
  // A file of that name left behind by an earlier run that ended early: the
  // archiver must replace it without asking (unzip and arj would keep it,
  // arc would ask for ever on a closed input), so the table's templates
  // carry their archiver's overwrite option.
  bool stale = false;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << "key " << c.key << (c.stale ? ", stale file in the way" : "");
}

// The archives, made once from the same two members with the real tools.
class ArchiversTest : public ::testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() {
    workshop_ = new ArchiveWorkshop();
    const fs::path dos = workshop_->path() / "dos";
    WriteFile(dos / "FAQ.TXT", Faq());
    WriteFile(dos / "GUIDE" / "PART1.TXT", Part1());
    WriteFile(workshop_->src() / "faq.txt", Faq());
    WriteFile(workshop_->src() / "guide" / "part1.txt", Part1());
    made_ = workshop_->Make(
        "zip -q -X ../out/DOCS.ZIP faq.txt guide/part1.txt"
        " && arj a -y ../out/DOCS.ARJ faq.txt guide/part1.txt"
        " && arc a ../out/DOCS.ARC faq.txt"
        " && jlha a ../out/DOCS.LZH faq.txt guide/part1.txt"
        " && cp ../out/DOCS.ZIP ../out/DOCS.RAR"
        " && cd ../dos && zip -q -X ../out/DOSDOCS.ZIP FAQ.TXT GUIDE/PART1.TXT"
        " && jlha a ../out/DOSDOCS.LZH FAQ.TXT GUIDE/PART1.TXT");
  }
  static void TearDownTestSuite() {
    delete workshop_;
    workshop_ = nullptr;
  }
  static std::string Faq() { return RandomBytes(20000, 1); }
  static std::string Part1() { return RandomBytes(5000, 2); }

  static ArchiveWorkshop* workshop_;
  static bool made_;
};

ArchiveWorkshop* ArchiversTest::workshop_ = nullptr;
bool ArchiversTest::made_ = false;

TEST_P(ArchiversTest, RequesterGetsTheMember) {
  const Case& c = GetParam();
  ASSERT_TRUE(made_) << workshop_->log();
  RobotTree robot;
  robot.WritePluginFile("files.lst", kFilesLst);
  std::vector<std::string> archives;
  if (c.archiver_table) {
    robot.WritePluginFile("archives.ext", kArchivesExt);
    for (const auto& entry : fs::directory_iterator(workshop_->out())) {
      fs::copy_file(entry.path(), robot.archives_dir() / entry.path().filename());
      archives.push_back(entry.path().filename().string());
    }
  } else {
    WriteFile(robot.archives_dir() / "faq.txt", Faq());
  }
  if (c.stale) {
    fs::create_directories((robot.archives_dir() / c.extracted).parent_path());
    WriteFile(robot.archives_dir() / c.extracted, "left over from an earlier run\r\n");
  }
  RobotTree::Options options;
  options.path_env = workshop_->path_env();
  RobotTree::Result result = robot.Run(TypicalArguments(c.key, "N"), options);

  std::string upper_key;
  for (const char* k = c.key; *k != '\0'; ++k) upper_key += static_cast<char>(std::toupper(*k));
  EXPECT_EQ(result.console.substr(0, 2 * (upper_key.size() + 1)),
            upper_key + "\n" + upper_key + "\n");
  if (c.sent == Member::kNone) {
    // The archiver's failure is not examined: it shows as a source that
    // cannot be opened, which ends the run with 0 and sends nothing.
    EXPECT_EQ(result.exit_code, 0) << result.console;
    EXPECT_TRUE(result.hold_files.empty());
    EXPECT_TRUE(result.queue_lines.empty());
    return;
  }
  ASSERT_EQ(result.exit_code, 254) << result.console << result.errors;
  std::string original = c.sent == Member::kFaq ? Faq() : Part1();
  std::string display = c.sent == Member::kFaq ? "faq.txt" : "part1.txt";
  std::vector<StoredMessage> messages = QueuedMessages(result);
  ASSERT_EQ(messages.size(), c.sent == Member::kFaq ? 2u : 1u);
  std::vector<std::string> first = SectionLines(messages[0]);
  EXPECT_EQ(first[0], "section 1 of " + std::to_string(messages.size()) + " of file " + display);
  Decoded decoded = Uudecode(PastedParts(messages));
  ASSERT_EQ(decoded.names, std::vector<std::string>{display}) << decoded.log;
  EXPECT_TRUE(decoded.files[0] == original) << FirstDifference(original, decoded.files[0]);

  // The extracted member is deleted at the end; the archives stay.
  EXPECT_FALSE(fs::exists(robot.archives_dir() / c.extracted));
  for (const std::string& archive : archives) {
    EXPECT_TRUE(fs::exists(robot.archives_dir() / archive)) << archive;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ArchiversTest,
    ::testing::Values(Case{"faq", true, Member::kFaq, "faq.txt"},
                      Case{"guide", true, Member::kPart1, "guide/part1.txt"},
                      Case{"dosguide", true, Member::kPart1, "guide/part1.txt"},
                      Case{"lower", true, Member::kFaq, "faq.txt"},
                      Case{"nomember", true, Member::kNone, "faq2.txt"},
                      Case{"arjfaq", true, Member::kFaq, "faq.txt"},
                      Case{"arjguide", true, Member::kPart1, "guide/part1.txt"},
                      Case{"arcfaq", true, Member::kFaq, "faq.txt"},
                      Case{"lzhfaq", true, Member::kFaq, "faq.txt"},
                      Case{"lzhguide", true, Member::kPart1, "guide/part1.txt"},
                      Case{"rarfaq", true, Member::kNone, "faq.txt"},
                      Case{"plain", false, Member::kFaq, "faq.txt"},
                      // unzip -C matches names ignoring case, lhasa always
                      // does; the run finds what they wrote ignoring case.
                      Case{"doszip", true, Member::kFaq, "FAQ.TXT"},
                      Case{"dosguide2", true, Member::kPart1, "GUIDE/PART1.TXT"},
                      Case{"doslzh", true, Member::kPart1, "guide/part1.txt"},
                      Case{"faq", true, Member::kFaq, "faq.txt", true},
                      Case{"arjguide", true, Member::kPart1, "guide/part1.txt", true},
                      Case{"arcfaq", true, Member::kFaq, "faq.txt", true},
                      Case{"lzhguide", true, Member::kPart1, "guide/part1.txt", true}),
    [](const ::testing::TestParamInfo<Case>& info) {
      return std::string(info.param.key) + (info.param.stale ? "_stale" : "");
    });

}  // namespace
}  // namespace quorbel::testing
