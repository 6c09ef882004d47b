// The test doubles of the host seam pass every call of File and FileSystem
// on to what they wrap, so that a run through a double takes the same path
// through the host as a run without one.
//
// A recording file system stands below each double and notes each call it
// receives. Every call of the two interfaces is pure, so a call added to
// them leaves the recording classes abstract and this file fails to
// compile until they take it too; each one they take is a Call, and the
// test fails for a Call that no row of the table below makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "tests/support/crash_file_system.h"
#include "tests/support/fault_file_system.h"
#include "tests/support/forwarding_file_system.h"

namespace quorbel::testing {
namespace {

enum class Call {
  // FileSystem
  kOpenRead,
  kOpenRegular,
  kCreate,
  kOpenLocked,
  kTryOpenLocked,
  kCreateUnnamed,
  kPublish,
  kPublishReplacing,
  kSyncDirectory,
  kRemove,
  kFindEntry,
  kIsFile,
  kIsFileAsSpelt,
  kResolve,
  kLockDirectory,
  kKindOfPath,
  kListDirectory,
  kTemporaryDirectory,
  kStandardInput,
  // File
  kRead,
  kWrite,
  kSeek,
  kReadAt,
  kWriteAt,
  kTruncate,
  kSize,
  kSync,
  kClose,
  kCount,  // not a call: how many there are
};

struct Received {
  std::vector<Call> calls;
  int foreign_files = 0;  // files given to publish that are not the recorder's own
};

class RecordingFile final : public platform::File {
 public:
  explicit RecordingFile(Received& received) : received_(received) {}

  std::int64_t Read(void*, std::size_t) override { return Note(Call::kRead), 0; }
  bool Write(const void*, std::size_t) override { return Note(Call::kWrite), true; }
  bool Seek(std::uint64_t) override { return Note(Call::kSeek), true; }
  std::int64_t ReadAt(std::uint64_t, void*, std::size_t) override { return Note(Call::kReadAt), 0; }
  bool WriteAt(std::uint64_t, const void*, std::size_t) override {
    return Note(Call::kWriteAt), true;
  }
  bool Truncate(std::uint64_t) override { return Note(Call::kTruncate), true; }
  bool Size(std::uint64_t* size) override {
    *size = 0;
    return Note(Call::kSize), true;
  }
  bool Sync() override { return Note(Call::kSync), true; }
  bool Close() override { return Note(Call::kClose), true; }

 private:
  void Note(Call call) { received_.calls.push_back(call); }

  Received& received_;
};

class RecordingFileSystem final : public platform::FileSystem {
 public:
  std::unique_ptr<platform::File> OpenRead(std::string_view) override {
    return Opened(Call::kOpenRead);
  }
  std::unique_ptr<platform::File> OpenRegular(std::string_view, std::string_view,
                                              platform::EntryKind* kind) override {
    if (kind != nullptr) *kind = platform::EntryKind::kRegular;
    return Opened(Call::kOpenRegular);
  }
  std::unique_ptr<platform::File> Create(std::string_view) override {
    return Opened(Call::kCreate);
  }
  std::unique_ptr<platform::File> OpenLocked(std::string_view, bool) override {
    return Opened(Call::kOpenLocked);
  }
  std::unique_ptr<platform::File> TryOpenLocked(std::string_view, bool* busy) override {
    *busy = false;
    return Opened(Call::kTryOpenLocked);
  }
  std::unique_ptr<platform::File> CreateUnnamed(std::string_view) override {
    return Opened(Call::kCreateUnnamed);
  }
  platform::PublishResult Publish(platform::File& file, std::string_view) override {
    return Given(Call::kPublish, file);
  }
  platform::PublishResult PublishReplacing(platform::File& file, std::string_view) override {
    return Given(Call::kPublishReplacing, file);
  }
  bool SyncDirectory(std::string_view) override { return Note(Call::kSyncDirectory), true; }
  bool Remove(std::string_view) override { return Note(Call::kRemove), true; }
  platform::EntryState FindEntry(std::string_view) override {
    return Note(Call::kFindEntry), platform::EntryState::kFree;
  }
  bool IsFile(std::string_view) override { return Note(Call::kIsFile), false; }
  bool IsFileAsSpelt(std::string_view) override { return Note(Call::kIsFileAsSpelt), false; }
  std::string Resolve(std::string_view path) override {
    return Note(Call::kResolve), std::string(path);
  }
  platform::LockResult LockDirectory(std::string_view, int,
                                     std::unique_ptr<platform::File>* lock) override {
    *lock = Opened(Call::kLockDirectory);
    return platform::LockResult::kLocked;
  }
  platform::PathKind KindOfPath(std::string_view) override {
    return Note(Call::kKindOfPath), platform::PathKind::kFile;
  }
  bool ListDirectory(std::string_view, std::vector<std::string>* names) override {
    names->clear();
    return Note(Call::kListDirectory), true;
  }
  std::string TemporaryDirectory() override { return Note(Call::kTemporaryDirectory), "/tmp"; }
  std::unique_ptr<platform::File> StandardInput() override { return Opened(Call::kStandardInput); }

  Received received;

 private:
  void Note(Call call) { received.calls.push_back(call); }
  std::unique_ptr<platform::File> Opened(Call call) {
    Note(call);
    return std::make_unique<RecordingFile>(received);
  }
  platform::PublishResult Given(Call call, platform::File& file) {
    Note(call);
    if (dynamic_cast<RecordingFile*>(&file) == nullptr) ++received.foreign_files;
    return platform::PublishResult::kDone;
  }
};

// Each call made through a double: the file calls on a file the double
// handed out.
struct Row {
  Call call;
  const char* name;
  std::function<void(platform::FileSystem&, platform::File&)> make;
};

std::vector<Row> Rows() {
  using platform::File;
  using platform::FileSystem;
  char byte = 0;
  return {
      {Call::kOpenRead, "OpenRead", [](FileSystem& fs, File&) { fs.OpenRead("f"); }},
      {Call::kOpenRegular, "OpenRegular",
       [](FileSystem& fs, File&) { fs.OpenRegular("d/", "f", nullptr); }},
      {Call::kCreate, "Create", [](FileSystem& fs, File&) { fs.Create("f"); }},
      {Call::kOpenLocked, "OpenLocked", [](FileSystem& fs, File&) { fs.OpenLocked("f", true); }},
      {Call::kTryOpenLocked, "TryOpenLocked",
       [](FileSystem& fs, File&) {
         bool busy = false;
         fs.TryOpenLocked("f", &busy);
       }},
      {Call::kCreateUnnamed, "CreateUnnamed",
       [](FileSystem& fs, File&) { fs.CreateUnnamed("d/"); }},
      {Call::kPublish, "Publish", [](FileSystem& fs, File& file) { fs.Publish(file, "f"); }},
      {Call::kPublishReplacing, "PublishReplacing",
       [](FileSystem& fs, File& file) { fs.PublishReplacing(file, "f"); }},
      {Call::kSyncDirectory, "SyncDirectory",
       [](FileSystem& fs, File&) { fs.SyncDirectory("d/"); }},
      {Call::kRemove, "Remove", [](FileSystem& fs, File&) { fs.Remove("f"); }},
      {Call::kFindEntry, "FindEntry", [](FileSystem& fs, File&) { fs.FindEntry("f"); }},
      {Call::kIsFile, "IsFile", [](FileSystem& fs, File&) { fs.IsFile("f"); }},
      {Call::kIsFileAsSpelt, "IsFileAsSpelt", [](FileSystem& fs, File&) { fs.IsFileAsSpelt("f"); }},
      {Call::kResolve, "Resolve", [](FileSystem& fs, File&) { fs.Resolve("f"); }},
      {Call::kLockDirectory, "LockDirectory",
       [](FileSystem& fs, File&) {
         std::unique_ptr<File> lock;
         fs.LockDirectory("d/", 1, &lock);
       }},
      {Call::kKindOfPath, "KindOfPath", [](FileSystem& fs, File&) { fs.KindOfPath("f"); }},
      {Call::kListDirectory, "ListDirectory",
       [](FileSystem& fs, File&) {
         std::vector<std::string> names;
         fs.ListDirectory("d/", &names);
       }},
      {Call::kTemporaryDirectory, "TemporaryDirectory",
       [](FileSystem& fs, File&) { fs.TemporaryDirectory(); }},
      {Call::kStandardInput, "StandardInput", [](FileSystem& fs, File&) { fs.StandardInput(); }},
      {Call::kRead, "Read", [byte](FileSystem&, File& file) mutable { file.Read(&byte, 1); }},
      {Call::kWrite, "Write", [byte](FileSystem&, File& file) { file.Write(&byte, 1); }},
      {Call::kSeek, "Seek", [](FileSystem&, File& file) { file.Seek(0); }},
      {Call::kReadAt, "ReadAt",
       [byte](FileSystem&, File& file) mutable { file.ReadAt(0, &byte, 1); }},
      {Call::kWriteAt, "WriteAt", [byte](FileSystem&, File& file) { file.WriteAt(0, &byte, 1); }},
      {Call::kTruncate, "Truncate", [](FileSystem&, File& file) { file.Truncate(0); }},
      {Call::kSize, "Size",
       [](FileSystem&, File& file) {
         std::uint64_t size = 0;
         file.Size(&size);
       }},
      {Call::kSync, "Sync", [](FileSystem&, File& file) { file.Sync(); }},
      {Call::kClose, "Close", [](FileSystem&, File& file) { file.Close(); }},
  };
}

struct Double {
  const char* name;
  std::function<std::unique_ptr<platform::FileSystem>(platform::FileSystem&)> make;
};

TEST(TestDoublesTest, EveryCallReachesTheWrappedFileSystem) {
  std::vector<Row> rows = Rows();
  std::set<Call> covered;
  for (const Row& row : rows) covered.insert(row.call);
  for (int call = 0; call < static_cast<int>(Call::kCount); ++call) {
    EXPECT_EQ(covered.count(static_cast<Call>(call)), 1u) << "no row makes call " << call;
  }

  const Double kDoubles[] = {
      {"ForwardingFileSystem",
       [](platform::FileSystem& inner) { return std::make_unique<ForwardingFileSystem>(inner); }},
      {"FaultFileSystem",
       [](platform::FileSystem& inner) { return std::make_unique<FaultFileSystem>(inner); }},
      {"CrashFileSystem",
       [](platform::FileSystem& inner) { return std::make_unique<CrashFileSystem>(inner); }},
  };
  for (const Double& d : kDoubles) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(d.name) + ": " + row.name);
      RecordingFileSystem recorder;
      std::unique_ptr<platform::FileSystem> wrapper = d.make(recorder);
      std::unique_ptr<platform::File> file = wrapper->CreateUnnamed("d/");
      ASSERT_NE(file, nullptr);
      recorder.received.calls.clear();
      row.make(*wrapper, *file);
      const std::vector<Call>& calls = recorder.received.calls;
      EXPECT_NE(std::find(calls.begin(), calls.end(), row.call), calls.end());
      EXPECT_EQ(recorder.received.foreign_files, 0) << "a file of the double's own was published";
    }
  }
}

}  // namespace
}  // namespace quorbel::testing
