/*
 * Puts a fault check in front of file system and file calls before they reach a wrapped file
 * system. A call first goes through FaultFileSystem::Fails(), which counts it, records it, and
 * decides its fate from the rule and the k-th setting; only a call that passes is forwarded. Files
 * that come back are wrapped in FaultFile, which reports its own operations to the same Fails()
 * under a handle number, so one counter runs across the file system and its files in call order.
 * Reads of files opened for reading also share one byte budget, asked for with AllowRead() and
 * charged with Delivered().
 */
#include "tests/support/fault_file_system.h"

#include <algorithm>

namespace quorbel::testing {
namespace {

using Operation = FaultFileSystem::Operation;

// An open file whose operations are counted by the file system that made it. It keeps a reference
// to that file system, which must outlive it. StartSync() is not overridden, so it passes through
// uncounted.
class FaultFile : public ForwardingFile {
 public:
  FaultFile(FaultFileSystem& fs, std::unique_ptr<platform::File> inner, std::string path,
            std::uint64_t handle, Operation opened_by)
      : ForwardingFile(std::move(inner)),
        fs_(fs),
        path_(std::move(path)),
        handle_(handle),
        opened_by_(opened_by) {}

  std::int64_t Read(void* buffer, std::size_t n, std::string* why = nullptr) override {
    // The lambda captures n by reference and Reading() gets its address, so a length cut by
    // AllowRead() is the length the wrapped file is asked for.
    return Reading(&n, why, [&] { return ForwardingFile::Read(buffer, n, why); });
  }
  std::int64_t ReadAt(std::uint64_t offset, void* buffer, std::size_t n,
                      std::string* why = nullptr) override {
    return Reading(&n, why, [&] { return ForwardingFile::ReadAt(offset, buffer, n, why); });
  }

  bool Write(const void* data, std::size_t n, std::string* why = nullptr) override {
    if (Fails(Operation::kWrite, true, why)) {
      // Half is rounded down: a failing write of 7 bytes leaves 3, and one of 1 byte leaves none.
      // No `why` is passed, so the fault's reason already in *why stays.
      ForwardingFile::Write(data, n / 2);
      return false;
    }
    return ForwardingFile::Write(data, n, why);
  }
  bool WriteAt(std::uint64_t offset, const void* data, std::size_t n,
               std::string* why = nullptr) override {
    if (Fails(Operation::kWrite, true, why)) {
      ForwardingFile::WriteAt(offset, data, n / 2);
      return false;
    }
    return ForwardingFile::WriteAt(offset, data, n, why);
  }

  bool Seek(std::uint64_t offset) override {
    // The fault check comes first and short-circuits: on a fault the wrapped file is not touched
    // and its position stays where it was.
    return !Fails(Operation::kSeek, false, nullptr) && ForwardingFile::Seek(offset);
  }
  bool Truncate(std::uint64_t length) override {
    return !Fails(Operation::kTruncate, false, nullptr) && ForwardingFile::Truncate(length);
  }
  bool Size(std::uint64_t* size) override {
    return !Fails(Operation::kSize, false, nullptr) && ForwardingFile::Size(size);
  }

  bool Sync(std::string* why = nullptr) override {
    return !Fails(Operation::kSync, false, why) && ForwardingFile::Sync(why);
  }

  bool Close(std::string* why = nullptr) override {
    // The file is closed either way, as close(2) leaves it after EIO.
    bool fails = Fails(Operation::kClose, false, why);
    // On a fault the wrapped close gets no `why`, since its own error would overwrite the fault's
    // reason.
    bool closed = ForwardingFile::Close(fails ? nullptr : why);
    return closed && !fails;
  }

 private:
  bool Fails(Operation operation, bool needs_space, std::string* why) {
    return fs_.Fails(operation, path_, needs_space, why, handle_, opened_by_);
  }

  // A read (or a read at an offset) of up to *n bytes by `read`: counted,
  // and for a file opened for reading held to the limits of the reads.
  template <typename ReadBytes>
  std::int64_t Reading(std::size_t* n, std::string* why, ReadBytes read) {
    // The count comes before the limits, so a read refused by the budget still takes a number in
    // the sequence. Such a refusal does not add to faults().
    if (Fails(Operation::kRead, false, why)) return -1;
    const bool limited = opened_by_ == Operation::kOpenRead;
    if (limited && !fs_.AllowRead(n)) {
      if (why != nullptr) *why = "Input/output error";
      return -1;
    }
    std::int64_t got = read();
    // Only bytes really read are charged; an end of file (0) or an error (-1) leaves the budget
    // alone.
    if (limited && got > 0) fs_.Delivered(got);
    return got;
  }

  FaultFileSystem& fs_;
  std::string path_;
  std::uint64_t handle_;
  Operation opened_by_;
};

}  // namespace

const char* FaultFileSystem::OperationName(Operation operation) {
  switch (operation) {
    case Operation::kOpenRead:
      return "open-read";
    case Operation::kCreate:
      return "create";
    case Operation::kOpenLocked:
      return "open-locked";
    case Operation::kCreateUnnamed:
      return "create-unnamed";
    case Operation::kRead:
      return "read";
    case Operation::kWrite:
      return "write";
    case Operation::kSeek:
      return "seek";
    case Operation::kTruncate:
      return "truncate";
    case Operation::kSize:
      return "size";
    case Operation::kClose:
      return "close";
    case Operation::kPublish:
      return "publish";
    case Operation::kRemove:
      return "remove";
    case Operation::kFindEntry:
      return "find-entry";
    case Operation::kLockDirectory:
      return "lock-directory";
    case Operation::kTryOpenLocked:
      return "try-open-locked";
    case Operation::kSync:
      return "sync";
    case Operation::kSyncDirectory:
      return "sync-directory";
    case Operation::kListDirectory:
      return "list-directory";
    case Operation::kKindOfPath:
      return "kind-of-path";
    case Operation::kMakeTemporaryDirectory:
      return "make-temporary-directory";
    case Operation::kRename:
      return "rename";
    case Operation::kMakeDirectory:
      return "make-directory";
  }
  // Reached only by a value that is none of the enumerators.
  return "?";
}

// Starts a new sequence: the next operation is number 1, and the records, nth counts and handle
// numbers start over. The rule, the reason, the read limits and the bytes already delivered stay
// as they are.
void FaultFileSystem::FailAt(std::uint64_t k, Mode mode) {
  count_ = 0;
  fail_at_ = k;
  mode_ = mode;
  faults_ = 0;
  log_.clear();
  entries_.clear();
  seen_.clear();
  handles_ = 0;
}

// Counts recorded entries, so operations that ran while logging was off are missing from the
// result.
std::uint64_t FaultFileSystem::Count(Operation operation) const {
  return static_cast<std::uint64_t>(std::count_if(
      entries_.begin(), entries_.end(), [&](const Entry& e) { return e.operation == operation; }));
}

// Both limits only ever lower *n. With a maximum of 4, a budget of 10 and 8 bytes already read, a
// request for 16 becomes 4, then 2; once those 2 are delivered, the next read is refused. A budget
// of 0 refuses the first read.
bool FaultFileSystem::AllowRead(std::size_t* n) const {
  if (max_read_ != 0) *n = std::min(*n, max_read_);
  if (read_budget_ < 0) return true;
  if (read_ >= read_budget_) return false;
  *n = std::min(*n, static_cast<std::size_t>(read_budget_ - read_));
  return true;
}

// Operations are numbered from 1 and the log from 0, hence k - 1. Without a log entry for k, only
// the number is given.
std::string FaultFileSystem::Describe(std::uint64_t k) const {
  if (k == 0 || k > log_.size()) return "operation " + std::to_string(k);
  return "operation " + std::to_string(k) + " (" + log_[k - 1] + ")";
}

bool FaultFileSystem::Fails(Operation operation, std::string_view path, bool needs_space,
                            std::string* why, std::uint64_t handle, Operation opened_by) {
  // Counted before any decision, so the first operation is 1 and matches FailAt(1).
  ++count_;
  bool fails = false;
  bool full = false;  // fails as a full disk does
  if (logging_ || rule_) {
    // Handles start at 1, so 0 marks an operation of the file system itself, which is told apart
    // by path. The second write on handle 3 has the key "5 3" and nth 2; a file opened again gets
    // a new handle and counts from 1.
    std::string key = std::to_string(static_cast<int>(operation)) + " " + std::to_string(handle);
    if (handle == 0) key += " " + std::string(path);
    std::uint64_t nth = ++seen_[key];
    Entry entry{operation, std::string(path), handle == 0 ? operation : opened_by, handle, nth};
    // The rule sees the entry before it is moved into the record, and is asked about every
    // operation, even one that the k-th setting would fail anyway.
    fails = rule_ && rule_(entry);
    if (logging_) {
      log_.push_back(std::string(OperationName(operation)) + " " + std::string(path));
      entries_.push_back(std::move(entry));
    }
  }
  // With 0 only the rule decides. The modes below add to its verdict and never cancel it.
  if (fail_at_ != 0) {
    switch (mode_) {
      case Mode::kOnce:
        fails = fails || count_ == fail_at_;
        break;
      case Mode::kFromThen:
        fails = fails || count_ >= fail_at_;
        break;
      case Mode::kDiskFull:
        // An operation the rule already picked is not marked full, so it keeps the device error's
        // reason. With k = 3, a read as operation 3 passes and a write as operation 4 fails.
        full = !fails && count_ >= fail_at_ && needs_space;
        fails = fails || full;
        break;
    }
  }
  if (fails) {
    ++faults_;
    // A reason from FailWith() wins over both built-in ones.
    if (why != nullptr) {
      *why = !reason_.empty() ? reason_ : full ? "No space left on device" : "Input/output error";
    }
  }
  return fails;
}

std::unique_ptr<platform::File> FaultFileSystem::Wrap(std::unique_ptr<platform::File> file,
                                                      std::string_view path, Operation opened_by) {
  // A failed open stays null and uses up no handle number.
  if (file == nullptr) return nullptr;
  return std::make_unique<FaultFile>(*this, std::move(file), std::string(path), ++handles_,
                                     opened_by);
}

std::unique_ptr<platform::File> FaultFileSystem::OpenRead(std::string_view path, std::string* why) {
  if (Fails(Operation::kOpenRead, path, false, why)) return nullptr;
  return Wrap(inner().OpenRead(path, why), path, Operation::kOpenRead);
}

std::unique_ptr<platform::File> FaultFileSystem::OpenRegular(std::string_view base,
                                                             std::string_view relative,
                                                             platform::EntryKind* kind,
                                                             std::string* why) {
  // An open for reading like any other, as far as faults go.
  std::string path = std::string(base) + std::string(relative);
  // The wrapped file system is not asked on a fault, so *kind has to be filled in here.
  if (Fails(Operation::kOpenRead, path, false, why)) {
    if (kind != nullptr) *kind = platform::EntryKind::kOther;
    return nullptr;
  }
  return Wrap(inner().OpenRegular(base, relative, kind, why), path, Operation::kOpenRead);
}

// IsFile() is asked of the wrapped file system directly, so the question itself is not counted.
std::unique_ptr<platform::File> FaultFileSystem::Create(std::string_view path, std::string* why) {
  // Emptying a file frees space, but a new one needs an entry.
  if (Fails(Operation::kCreate, path, !inner().IsFile(path), why)) return nullptr;
  return Wrap(inner().Create(path, why), path, Operation::kCreate);
}

std::unique_ptr<platform::File> FaultFileSystem::OpenLocked(std::string_view path, bool create,
                                                            std::string* why) {
  // Space is needed only when the call would make the file; opening one that exists still works on
  // a full disk.
  if (Fails(Operation::kOpenLocked, path, create && !inner().IsFile(path), why)) return nullptr;
  return Wrap(inner().OpenLocked(path, create, why), path, Operation::kOpenLocked);
}

std::unique_ptr<platform::File> FaultFileSystem::TryOpenLocked(std::string_view path, bool* busy,
                                                               std::string* why) {
  // A missing file counts as needing space here, with no create flag to consult. `busy` must not
  // be null, as a fault writes to it.
  if (Fails(Operation::kTryOpenLocked, path, !inner().IsFile(path), why)) {
    *busy = false;
    return nullptr;
  }
  return Wrap(inner().TryOpenLocked(path, busy, why), path, Operation::kTryOpenLocked);
}

std::unique_ptr<platform::File> FaultFileSystem::CreateUnnamed(std::string_view directory,
                                                               std::string* why) {
  if (Fails(Operation::kCreateUnnamed, directory, true, why)) return nullptr;
  // The opening is recorded under the directory, while later operations on the file show this
  // made-up name.
  std::string name(directory);
  name += "<unnamed>";
  return Wrap(inner().CreateUnnamed(directory, why), name, Operation::kCreateUnnamed);
}

platform::PublishResult FaultFileSystem::Publish(platform::File& file, std::string_view path,
                                                 std::string* why) {
  if (Fails(Operation::kPublish, path, true, why)) return platform::PublishResult::kError;
  // Goes through the base class, not inner(), because the base strips the FaultFile layers and
  // hands the wrapped file system its own file.
  return ForwardingFileSystem::Publish(file, path, why);
}

platform::PublishResult FaultFileSystem::PublishReplacing(platform::File& file,
                                                          std::string_view path, std::string* why) {
  if (Fails(Operation::kPublish, path, true, why)) return platform::PublishResult::kError;
  return ForwardingFileSystem::PublishReplacing(file, path, why);
}

bool FaultFileSystem::SyncDirectory(std::string_view path) {
  if (Fails(Operation::kSyncDirectory, path, false, nullptr)) return false;
  return inner().SyncDirectory(path);
}

bool FaultFileSystem::Remove(std::string_view path) {
  if (Fails(Operation::kRemove, path, false, nullptr)) return false;
  return inner().Remove(path);
}

platform::PublishResult FaultFileSystem::Rename(std::string_view from, std::string_view to) {
  // Needs space because it makes a new name, so it fails on a full disk where Remove() does not.
  if (Fails(Operation::kRename, from, true, nullptr)) return platform::PublishResult::kError;
  return inner().Rename(from, to);
}

bool FaultFileSystem::MakeDirectory(std::string_view path, std::string* why) {
  if (Fails(Operation::kMakeDirectory, path, true, why)) return false;
  return inner().MakeDirectory(path, why);
}

platform::EntryState FaultFileSystem::FindEntry(std::string_view path) {
  if (Fails(Operation::kFindEntry, path, false, nullptr)) return platform::EntryState::kError;
  return inner().FindEntry(path);
}

bool FaultFileSystem::ListDirectory(std::string_view path, std::vector<std::string>* names,
                                    std::string* why) {
  if (Fails(Operation::kListDirectory, path, false, why)) return false;
  return inner().ListDirectory(path, names, why);
}

platform::PathKind FaultFileSystem::KindOfPath(std::string_view path, std::string* why) {
  if (Fails(Operation::kKindOfPath, path, false, why)) return platform::PathKind::kUnknown;
  return inner().KindOfPath(path, why);
}

bool FaultFileSystem::MakeTemporaryDirectory(std::string* path, std::string* why) {
  if (Fails(Operation::kMakeTemporaryDirectory, "", true, why)) return false;
  return inner().MakeTemporaryDirectory(path, why);
}

bool FaultFileSystem::RemoveTree(std::string_view path) {
  // The whole tree is one operation, however much it holds, and a fault leaves all of it in place.
  if (Fails(Operation::kRemove, path, false, nullptr)) return false;
  return inner().RemoveTree(path);
}

std::unique_ptr<platform::File> FaultFileSystem::StandardInput() {
  // Getting the stream is not counted, but its reads are, and kOpenRead puts them under the read
  // limits.
  return Wrap(inner().StandardInput(), "-", Operation::kOpenRead);
}

platform::LockResult FaultFileSystem::LockDirectory(std::string_view path, int wait_seconds,
                                                    platform::Clock& clock,
                                                    std::unique_ptr<platform::File>* lock) {
  // A fault answers at once, without waiting on the clock, and leaves *lock as it was.
  if (Fails(Operation::kLockDirectory, path, false, nullptr)) {
    return platform::LockResult::kUnlockable;
  }
  std::unique_ptr<platform::File> held;
  platform::LockResult result = inner().LockDirectory(path, wait_seconds, clock, &held);
  // *lock is set only when the lock is held. The wrapper makes operations on the lock's file, such
  // as its close, count too.
  if (result == platform::LockResult::kLocked) {
    *lock = Wrap(std::move(held), path, Operation::kLockDirectory);
  }
  return result;
}

}  // namespace quorbel::testing
