// Whole runs in which the real archivers do not extract the whole member:
// an ARCHIVES folder on a full disk, a member the archive does not hold,
// and the warning of unzip on bytes before the archive. An archiver's
// status of 2 or more fails the run with nothing sent and the file it left
// untouched; 0 and 1 go on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/archives.h"
#include "tests/support/decoders.h"
#include "tests/support/hold.h"
#include "tests/support/robot.h"

namespace quorbel::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMemberSize = 200000;

std::string Member() {
  return RandomBytes(kMemberSize, 25);
}

// The archives of one member, made once with the real tools.
class ArchiverStatusTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    workshop_ = new ArchiveWorkshop();
    WriteFile(workshop_->src() / "big.bin", Member());
    made_ = workshop_->Make(
        "zip -q -X ../out/BIG.ZIP big.bin"
        " && arj a -y ../out/BIG.ARJ big.bin"
        " && arc a ../out/BIG.ARC big.bin"
        " && jlha a ../out/BIG.LZH big.bin"
        " && printf 'twelve bytes' > ../out/JUNK.ZIP"
        " && cat ../out/BIG.ZIP >> ../out/JUNK.ZIP");
  }
  static void TearDownTestSuite() {
    delete workshop_;
    workshop_ = nullptr;
  }

  // A robot tree whose catalogue holds `key` for the member in `archive`,
  // extracted by the table line `archiver`.
  static void Prepare(RobotTree& robot, const std::string& archiver, const std::string& archive,
                      const std::string& member = "big.bin") {
    robot.WritePluginFile("archives.ext", archiver + "\r\n");
    robot.WritePluginFile("files.lst", "[ARCHIVE=" + archive + "]\r\nbig " + member + "\r\n");
  }
  static void CopyArchive(RobotTree& robot, const std::string& archive) {
    fs::copy_file(workshop_->out() / archive, robot.archives_dir() / archive);
  }
  static RobotTree::Result Run(RobotTree& robot) {
    RobotTree::Options options;
    options.path_env = workshop_->path_env();
    return robot.Run(TypicalArguments("big", "N", "1000"), options);
  }
  static fs::path archive_source(const std::string& archive) { return workshop_->out() / archive; }

  static ArchiveWorkshop* workshop_;
  static bool made_;
};

ArchiveWorkshop* ArchiverStatusTest::workshop_ = nullptr;
bool ArchiverStatusTest::made_ = false;

// A file system mounted over ARCHIVES for the span of a test: a tmpfs of
// `bytes`, removed again however the test ends.
class SmallDisk {
 public:
  SmallDisk(const fs::path& at, std::size_t bytes) : at_(at) {
    std::string mount = "mount -t tmpfs -o size=" + std::to_string(bytes) + " quorbel-test " +
                        ShellQuote(at.string()) + " 2>/dev/null";
    mounted_ = std::system(mount.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_ && std::system(("umount " + ShellQuote(at_.string())).c_str()) != 0) {
      ADD_FAILURE() << "cannot unmount " << at_;
    }
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

// On a full ARCHIVES folder: unzip ends with 50 and arj with 5, each with
// the file cut short (unzip) or removed (arj). lha and arc end with 0 or 1
// there; lha with a template that compares what it wrote with the member
// ends with 2. Nothing is sent, and what the archiver left stays.
TEST_F(ArchiverStatusTest, FullDiskSendsNothing) {
  ASSERT_TRUE(made_) << workshop_->log();
  static const struct {
    const char* archiver;
    const char* archive;
  } kCases[] = {
      {"zip unzip -C -o -qq % #", "BIG.ZIP"},
      {"arj arj x -y % #", "BIG.ARJ"},
      {"lzh lha xfq % # && lha pq % # | cmp -s - # || exit 2", "BIG.LZH"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.archiver);
    RobotTree robot;
    Prepare(robot, c.archiver, c.archive);
    // Room for the archive and a quarter of the member.
    std::size_t room = fs::file_size(archive_source(c.archive)) + kMemberSize / 4;
    SmallDisk disk(robot.archives_dir(), (room + 4095) / 4096 * 4096);
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (not root?)";
    CopyArchive(robot, c.archive);
    RobotTree::Result result = Run(robot);
    EXPECT_EQ(result.exit_code, 0) << result.console << result.errors;
    EXPECT_TRUE(result.hold_files.empty());
    EXPECT_TRUE(result.queue_lines.empty());
    EXPECT_FALSE(fs::exists(robot.section_file()));
    // What the archiver left is not removed: it may be the operator's.
    fs::path left = robot.archives_dir() / "big.bin";
    if (fs::exists(left)) {
      EXPECT_LT(fs::file_size(left), kMemberSize);
    }
    EXPECT_TRUE(fs::exists(robot.archives_dir() / c.archive));
  }
}

// A member the archive does not hold: unzip ends with 11, arj and arc with
// 1, lha with 0; no file, nothing sent. A file of that name left from an
// earlier run is not sent when the archiver says it failed (unzip).
TEST_F(ArchiverStatusTest, MissingMemberSendsNothing) {
  ASSERT_TRUE(made_) << workshop_->log();
  static const struct {
    const char* archiver;
    const char* archive;
    bool left_over;
  } kCases[] = {
      {"zip unzip -C -o -qq % #", "BIG.ZIP", false}, {"arj arj x -y % #", "BIG.ARJ", false},
      {"arc arc xo % #", "BIG.ARC", false},          {"lzh lha xfq % #", "BIG.LZH", false},
      {"zip unzip -C -o -qq % #", "BIG.ZIP", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.archiver) + (c.left_over ? ", a file left over" : ""));
    RobotTree robot;
    Prepare(robot, c.archiver, c.archive, "absent.bin");
    CopyArchive(robot, c.archive);
    if (c.left_over) WriteFile(robot.archives_dir() / "absent.bin", "left by an earlier run\r\n");
    RobotTree::Result result = Run(robot);
    EXPECT_EQ(result.exit_code, 0) << result.console << result.errors;
    EXPECT_TRUE(result.hold_files.empty());
    EXPECT_TRUE(result.queue_lines.empty());
    if (c.left_over) {
      EXPECT_EQ(ReadFile(robot.archives_dir() / "absent.bin"), "left by an earlier run\r\n");
    } else {
      EXPECT_FALSE(fs::exists(robot.archives_dir() / "absent.bin"));
    }
  }
}

// unzip on an archive with bytes in front of it warns and ends with 1,
// having written the member whole: the run sends it.
TEST_F(ArchiverStatusTest, WarningSendsTheWholeFile) {
  ASSERT_TRUE(made_) << workshop_->log();
  RobotTree robot;
  Prepare(robot, "zip unzip -C -o -qq % #", "JUNK.ZIP");
  CopyArchive(robot, "JUNK.ZIP");
  ASSERT_EQ(std::system(("cd " + ShellQuote(robot.top().string()) + " && unzip -qq -o " +
                         ShellQuote(archive_source("JUNK.ZIP").string()) +
                         " big.bin >/dev/null 2>&1; test $? = 1")
                            .c_str()),
            0)
      << "unzip no longer warns on bytes before the archive";
  RobotTree::Result result = Run(robot);
  ASSERT_EQ(result.exit_code, 254) << result.console << result.errors;
  std::vector<StoredMessage> messages = QueuedMessages(result);
  ASSERT_EQ(messages.size(), 5u);  // 4445 lines at 1000 a section
  Decoded decoded = Uudecode(PastedParts(messages));
  ASSERT_EQ(decoded.names, std::vector<std::string>{"big.bin"}) << decoded.log;
  EXPECT_TRUE(decoded.files[0] == Member()) << FirstDifference(Member(), decoded.files[0]);
}

// Where no disk can be made to fill, an archiver that writes part of the
// file and ends as unzip does on a full disk stands in for one.
TEST_F(ArchiverStatusTest, CutFileWithAnErrorStatusIsNotSent) {
  ASSERT_TRUE(made_) << workshop_->log();
  RobotTree robot;
  WriteFile(robot.archives_dir() / "cut-unzip",
            "#!/bin/sh\nunzip -p \"$1\" \"$2\" | head -c 50000 > \"$2\"\nexit 50\n");
  fs::permissions(robot.archives_dir() / "cut-unzip", fs::perms::owner_exec, fs::perm_options::add);
  Prepare(robot, "zip cut-unzip % #", "BIG.ZIP");
  CopyArchive(robot, "BIG.ZIP");
  RobotTree::Result result = Run(robot);
  EXPECT_EQ(result.exit_code, 0) << result.console << result.errors;
  EXPECT_TRUE(result.hold_files.empty());
  EXPECT_TRUE(result.queue_lines.empty());
  ASSERT_TRUE(fs::exists(robot.archives_dir() / "big.bin"));
  EXPECT_EQ(ReadFile(robot.archives_dir() / "big.bin"), Member().substr(0, 50000));
}

}  // namespace
}  // namespace quorbel::testing
