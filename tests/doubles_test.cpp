// The test doubles of the host seam pass every call of File and FileSystem
// on to what they wrap, so that a run through a double takes the same path
// through the host as a run without one.
//
// A recording file system stands below each double and notes each call it
// receives, and the reason pointer of those that take one. Every call of the two interfaces is
// pure, so a call added to them leaves the recording classes abstract and this file fails to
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
#include "tests/support/fakes.h"
#include "tests/support/fault_file_system.h"
#include "tests/support/forwarding_file_system.h"

namespace quorbel::testing {
namespace {

// The test walks these values by casting the integers from 0 up to kCount, so they must run on
// without gaps: give none an explicit value, and put a new call in front of kCount. The coverage
// check then demands a row for it.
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
  kRename,
  kMakeDirectory,
  kFindEntry,
  kIsFile,
  kIsFileAsSpelt,
  kResolve,
  kLockDirectory,
  kKindOfPath,
  kListDirectory,
  kTemporaryDirectory,
  kStandardInput,
  kMakeTemporaryDirectory,
  kRemoveTree,
  kAbsolutePath,
  // File
  kRead,
  kWrite,
  kSeek,
  kReadAt,
  kWriteAt,
  kTruncate,
  kSize,
  kSync,
  kStartSync,
  kClose,
  // Must stay last. The 34 calls above it have the values 0 to 33, which makes this 34; an
  // enumerator placed behind it would escape the coverage check.
  kCount,  // not a call: how many there are
};

// One tally for a recorder and all the files it hands out, so that calls on either end up in the
// same place.
struct Received {
  // In order of arrival, file system calls and file calls mixed. The test clears it after its own
  // setup.
  std::vector<Call> calls;
  int foreign_files = 0;  // files given to publish that are not the recorder's own
};

// Every call that takes a reason is given one, "noted", so that a double
// that drops the reason is seen too.
void Explain(std::string* why) {
  // Null when the call has no reason parameter or its caller wants none; otherwise any earlier
  // text is replaced.
  if (why != nullptr) *why = "noted";
}

// Holds no data and never fails: reads deliver zero bytes and the calls with a bool result return
// true, so what the test sees depends on the double alone.
class RecordingFile final : public platform::File {
 public:
  // Keeps a reference into the recorder, so the file must not be used after the recorder is gone.
  explicit RecordingFile(Received& received) : received_(received) {}

  std::int64_t Read(void*, std::size_t, std::string* why = nullptr) override {
    Note(Call::kRead, why);
    // The result of Note is dropped here because Read answers with a byte count; the caller's
    // buffer is left untouched.
    return 0;
  }
  bool Write(const void*, std::size_t, std::string* why = nullptr) override {
    return Note(Call::kWrite, why);
  }
  bool Seek(std::uint64_t) override { return Note(Call::kSeek, nullptr); }
  std::int64_t ReadAt(std::uint64_t, void*, std::size_t, std::string* why = nullptr) override {
    Note(Call::kReadAt, why);
    return 0;
  }
  bool WriteAt(std::uint64_t, const void*, std::size_t, std::string* why = nullptr) override {
    return Note(Call::kWriteAt, why);
  }
  bool Truncate(std::uint64_t) override { return Note(Call::kTruncate, nullptr); }
  // The size is set before the call is noted, so a caller that trusts the true result never reads
  // an unset value. The pointer is not checked and must not be null.
  bool Size(std::uint64_t* size) override {
    *size = 0;
    return Note(Call::kSize, nullptr);
  }
  bool Sync(std::string* why = nullptr) override { return Note(Call::kSync, why); }
  void StartSync() override { Note(Call::kStartSync, nullptr); }
  bool Close(std::string* why = nullptr) override { return Note(Call::kClose, why); }

 private:
  // Returns true in every case, so that the bool calls can note themselves and report success in
  // one expression.
  bool Note(Call call, std::string* why) {
    received_.calls.push_back(call);
    Explain(why);
    return true;
  }

  // A reference and not a copy: a call on the file must show up in the list that the test reads
  // from the recorder.
  Received& received_;
};

// Touches no disk: each call is noted and gets a fixed answer. Calls that open something return a
// new RecordingFile, and the two publish calls also check whose file they were given.
class RecordingFileSystem final : public platform::FileSystem {
 public:
  std::unique_ptr<platform::File> OpenRead(std::string_view, std::string* why = nullptr) override {
    return Opened(Call::kOpenRead, why);
  }
  std::unique_ptr<platform::File> OpenRegular(std::string_view, std::string_view,
                                              platform::EntryKind* kind,
                                              std::string* why = nullptr) override {
    // The table's row passes null here, while a double is free to pass a pointer of its own, so
    // both must work.
    if (kind != nullptr) *kind = platform::EntryKind::kRegular;
    return Opened(Call::kOpenRegular, why);
  }
  std::unique_ptr<platform::File> Create(std::string_view, std::string* why = nullptr) override {
    return Opened(Call::kCreate, why);
  }
  std::unique_ptr<platform::File> OpenLocked(std::string_view, bool,
                                             std::string* why = nullptr) override {
    return Opened(Call::kOpenLocked, why);
  }
  // Unlike the kind of OpenRegular, `busy` is written without a check, so the caller has to supply
  // one.
  std::unique_ptr<platform::File> TryOpenLocked(std::string_view, bool* busy,
                                                std::string* why = nullptr) override {
    *busy = false;
    return Opened(Call::kTryOpenLocked, why);
  }
  std::unique_ptr<platform::File> CreateUnnamed(std::string_view,
                                                std::string* why = nullptr) override {
    return Opened(Call::kCreateUnnamed, why);
  }
  platform::PublishResult Publish(platform::File& file, std::string_view,
                                  std::string* why = nullptr) override {
    return Given(Call::kPublish, file, why);
  }
  platform::PublishResult PublishReplacing(platform::File& file, std::string_view,
                                           std::string* why = nullptr) override {
    return Given(Call::kPublishReplacing, file, why);
  }
  bool SyncDirectory(std::string_view) override {
    Note(Call::kSyncDirectory);
    return true;
  }
  bool Remove(std::string_view) override {
    Note(Call::kRemove);
    return true;
  }
  platform::PublishResult Rename(std::string_view, std::string_view) override {
    Note(Call::kRename);
    return platform::PublishResult::kDone;
  }
  bool MakeDirectory(std::string_view, std::string* = nullptr) override {
    Note(Call::kMakeDirectory);
    return true;
  }
  platform::EntryState FindEntry(std::string_view) override {
    Note(Call::kFindEntry);
    return platform::EntryState::kFree;
  }
  bool IsFile(std::string_view) override {
    Note(Call::kIsFile);
    return false;
  }
  bool IsFileAsSpelt(std::string_view) override {
    Note(Call::kIsFileAsSpelt);
    return false;
  }
  std::string Resolve(std::string_view path) override {
    Note(Call::kResolve);
    return std::string(path);
  }
  // Grants the lock at once, ignoring the number and the clock. The lock is a RecordingFile like
  // any other, and the reason is null because this call has no parameter for one.
  platform::LockResult LockDirectory(std::string_view, int, platform::Clock&,
                                     std::unique_ptr<platform::File>* lock) override {
    *lock = Opened(Call::kLockDirectory, nullptr);
    return platform::LockResult::kLocked;
  }
  platform::PathKind KindOfPath(std::string_view, std::string* why = nullptr) override {
    Note(Call::kKindOfPath, why);
    return platform::PathKind::kFile;
  }
  bool ListDirectory(std::string_view, std::vector<std::string>* names,
                     std::string* why = nullptr) override {
    // Reports an empty directory, whatever the caller's vector held before.
    names->clear();
    Note(Call::kListDirectory, why);
    return true;
  }
  std::string TemporaryDirectory() override {
    Note(Call::kTemporaryDirectory);
    return "/tmp";
  }
  std::unique_ptr<platform::File> StandardInput() override {
    return Opened(Call::kStandardInput, nullptr);
  }
  bool MakeTemporaryDirectory(std::string* path, std::string* why = nullptr) override {
    *path = "/tmp/d";
    Note(Call::kMakeTemporaryDirectory, why);
    return true;
  }
  bool RemoveTree(std::string_view) override {
    Note(Call::kRemoveTree);
    return true;
  }
  std::string AbsolutePath(std::string_view path) override {
    Note(Call::kAbsolutePath);
    return std::string(path);
  }

  // Public so that the test can read and clear it. The files refer to this member, so the recorder
  // has to stay where it is while they are in use.
  Received received;

 private:
  void Note(Call call, std::string* why = nullptr) {
    received.calls.push_back(call);
    Explain(why);
  }
  // Never returns null, so a null file seen by the test comes from the double.
  std::unique_ptr<platform::File> Opened(Call call, std::string* why) {
    Note(call, why);
    return std::make_unique<RecordingFile>(received);
  }
  // Both publish calls end here. The call is noted whether or not the file is the recorder's own,
  // so a wrong file shows up as a separate failure from a missing call.
  platform::PublishResult Given(Call call, platform::File& file, std::string* why) {
    Note(call, why);
    // A double that wraps the files it hands out has to pass on the inner file, not its wrapper.
    // For a wrapper the cast gives null and the count goes to 1, where the test expects 0.
    if (dynamic_cast<RecordingFile*>(&file) == nullptr) ++received.foreign_files;
    return platform::PublishResult::kDone;
  }
};

// Each call made through a double, with a reason to fill where it takes
// one (`why` is null where it takes none): the file calls on a file the
// double handed out.
struct Row {
  Call call;
  const char* name;
  // Gets both the file system and a file, and uses the one its call belongs to; the publish rows
  // use both.
  std::function<void(platform::FileSystem&, platform::File&, std::string* why)> make;
  // A row that leaves this out expects the reason back; one that says false is given null and its
  // reason is not checked.
  bool takes_why = true;
};

// The order of the rows does not matter, since each is run on a fresh recorder. A new call needs
// its enumerator, its override in a recording class and a row here.
std::vector<Row> Rows() {
  using platform::File;
  using platform::FileSystem;
  using Why = std::string*;
  // Captured by value, because the lambdas run after this function has returned. Read and ReadAt
  // take a pointer they may write through, so their lambdas are mutable; Write and WriteAt only
  // read the byte.
  char byte = 0;
  return {
      {Call::kOpenRead, "OpenRead", [](FileSystem& fs, File&, Why why) { fs.OpenRead("f", why); }},
      {Call::kOpenRegular, "OpenRegular",
       [](FileSystem& fs, File&, Why why) { fs.OpenRegular("d/", "f", nullptr, why); }},
      {Call::kCreate, "Create", [](FileSystem& fs, File&, Why why) { fs.Create("f", why); }},
      {Call::kOpenLocked, "OpenLocked",
       [](FileSystem& fs, File&, Why why) { fs.OpenLocked("f", true, why); }},
      {Call::kTryOpenLocked, "TryOpenLocked",
       [](FileSystem& fs, File&, Why why) {
         // The recorder stores through this pointer, so null would not do; the out parameters of
         // the rows below are real variables for the same reason.
         bool busy = false;
         fs.TryOpenLocked("f", &busy, why);
       }},
      {Call::kCreateUnnamed, "CreateUnnamed",
       [](FileSystem& fs, File&, Why why) { fs.CreateUnnamed("d/", why); }},
      {Call::kPublish, "Publish",
       [](FileSystem& fs, File& file, Why why) { fs.Publish(file, "f", why); }},
      {Call::kPublishReplacing, "PublishReplacing",
       [](FileSystem& fs, File& file, Why why) { fs.PublishReplacing(file, "f", why); }},
      {Call::kSyncDirectory, "SyncDirectory",
       [](FileSystem& fs, File&, Why) { fs.SyncDirectory("d/"); }, false},
      {Call::kRemove, "Remove", [](FileSystem& fs, File&, Why) { fs.Remove("f"); }, false},
      {Call::kRename, "Rename", [](FileSystem& fs, File&, Why) { fs.Rename("f", "g"); }, false},
      {Call::kMakeDirectory, "MakeDirectory",
       [](FileSystem& fs, File&, Why) { fs.MakeDirectory("d"); }, false},
      {Call::kFindEntry, "FindEntry", [](FileSystem& fs, File&, Why) { fs.FindEntry("f"); }, false},
      {Call::kIsFile, "IsFile", [](FileSystem& fs, File&, Why) { fs.IsFile("f"); }, false},
      {Call::kIsFileAsSpelt, "IsFileAsSpelt",
       [](FileSystem& fs, File&, Why) { fs.IsFileAsSpelt("f"); }, false},
      {Call::kResolve, "Resolve", [](FileSystem& fs, File&, Why) { fs.Resolve("f"); }, false},
      {Call::kLockDirectory, "LockDirectory",
       [](FileSystem& fs, File&, Why) {
         std::unique_ptr<File> lock;
         FixedClock clock;
         fs.LockDirectory("d/", 1, clock, &lock);
       },
       false},
      {Call::kKindOfPath, "KindOfPath",
       [](FileSystem& fs, File&, Why why) { fs.KindOfPath("f", why); }},
      {Call::kListDirectory, "ListDirectory",
       [](FileSystem& fs, File&, Why why) {
         std::vector<std::string> names;
         fs.ListDirectory("d/", &names, why);
       }},
      {Call::kTemporaryDirectory, "TemporaryDirectory",
       [](FileSystem& fs, File&, Why) { fs.TemporaryDirectory(); }, false},
      {Call::kStandardInput, "StandardInput",
       [](FileSystem& fs, File&, Why) { fs.StandardInput(); }, false},
      {Call::kMakeTemporaryDirectory, "MakeTemporaryDirectory",
       [](FileSystem& fs, File&, Why why) {
         std::string path;
         fs.MakeTemporaryDirectory(&path, why);
       }},
      {Call::kRemoveTree, "RemoveTree", [](FileSystem& fs, File&, Why) { fs.RemoveTree("d/"); },
       false},
      {Call::kAbsolutePath, "AbsolutePath",
       [](FileSystem& fs, File&, Why) { fs.AbsolutePath("f"); }, false},
      {Call::kRead, "Read",
       [byte](FileSystem&, File& file, Why why) mutable { file.Read(&byte, 1, why); }},
      {Call::kWrite, "Write",
       [byte](FileSystem&, File& file, Why why) { file.Write(&byte, 1, why); }},
      {Call::kSeek, "Seek", [](FileSystem&, File& file, Why) { file.Seek(0); }, false},
      {Call::kReadAt, "ReadAt",
       [byte](FileSystem&, File& file, Why why) mutable { file.ReadAt(0, &byte, 1, why); }},
      {Call::kWriteAt, "WriteAt",
       [byte](FileSystem&, File& file, Why why) { file.WriteAt(0, &byte, 1, why); }},
      {Call::kTruncate, "Truncate", [](FileSystem&, File& file, Why) { file.Truncate(0); }, false},
      {Call::kSize, "Size",
       [](FileSystem&, File& file, Why) {
         std::uint64_t size = 0;
         file.Size(&size);
       },
       false},
      {Call::kSync, "Sync", [](FileSystem&, File& file, Why why) { file.Sync(why); }},
      {Call::kStartSync, "StartSync", [](FileSystem&, File& file, Why) { file.StartSync(); },
       false},
      {Call::kClose, "Close", [](FileSystem&, File& file, Why why) { file.Close(why); }},
  };
}

// Holds a factory and not a finished double, because every row gets a new one around its own
// recorder.
struct Double {
  const char* name;
  std::function<std::unique_ptr<platform::FileSystem>(platform::FileSystem&)> make;
};

TEST(TestDoublesTest, EveryCallReachesTheWrappedFileSystem) {
  std::vector<Row> rows = Rows();
  std::set<Call> covered;
  // A set, so a call made by two rows still counts once; only a missing one is reported.
  for (const Row& row : rows) covered.insert(row.call);
  for (int call = 0; call < static_cast<int>(Call::kCount); ++call) {
    // An expectation and not an assertion, so one run names all missing calls. The number is the
    // position in Call: 0 is kOpenRead, 24 is kRead.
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
      // New for each row, so that a file closed or published by one row cannot affect the next.
      // Declared before the wrapper and the file, it is destroyed after both, which refer to it.
      RecordingFileSystem recorder;
      std::unique_ptr<platform::FileSystem> wrapper = d.make(recorder);
      // Comes from the double and not from the recorder, so that the file rows test the double's
      // own file class. An unnamed file also suits the two publish rows.
      std::unique_ptr<platform::File> file = wrapper->CreateUnnamed("d/");
      // The row dereferences the file, so a null one has to end the test here.
      ASSERT_NE(file, nullptr);
      // Drops the CreateUnnamed of the setup above; otherwise the row for that call would pass
      // even if the double swallowed it.
      recorder.received.calls.clear();
      std::string why;
      row.make(*wrapper, *file, row.takes_why ? &why : nullptr);
      const std::vector<Call>& calls = recorder.received.calls;
      // Looks for the call anywhere in the list, so a double may make further calls of its own
      // beneath it.
      EXPECT_NE(std::find(calls.begin(), calls.end(), row.call), calls.end());
      if (row.takes_why) {
        // The string starts out empty, so a double that passes null or a string of its own without
        // copying it back leaves "" here.
        EXPECT_EQ(why, "noted") << "the reason was not passed on";
      }
      // Checked after every row, though only Publish and PublishReplacing can raise the count.
      EXPECT_EQ(recorder.received.foreign_files, 0) << "a file of the double's own was published";
    }
  }
}

}  // namespace
}  // namespace quorbel::testing
