#ifndef QUORBEL_TESTS_SUPPORT_FAULT_FILE_SYSTEM_H_
#define QUORBEL_TESTS_SUPPORT_FAULT_FILE_SYSTEM_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace quorbel::testing {

// A file system that passes everything on to another one, counts every
// operation that can fail (on the file system and on the files it hands
// out), and makes a chosen one fail as a full or broken disk would: the
// operation returns its failure value (null, false, -1, kError). A failing
// write first writes half of its data, as a write that runs out of space
// half way does. IsFile() and Resolve() are passed on and not counted.
//
// A sweep: run the code once cleanly and read operations(); then, for each
// k from 1 to that count, run it again on a fresh copy with FailAt(k).
class FaultFileSystem : public platform::FileSystem {
 public:
  enum class Operation {
    kOpenRead,
    kCreate,
    kOpenLocked,
    kCreateUnnamed,
    kRead,
    kWrite,
    kSeek,
    kTruncate,
    kSize,
    kClose,
    kPublish,
    kRemove,
    kFindEntry,
    kLockDirectory,
    kTryOpenLocked,
  };

  enum class Mode {
    kOnce,      // only the k-th operation fails (EIO: a device error)
    kFromThen,  // the k-th and every later one fails (a device that is gone)
    kDiskFull,  // from the k-th on, every operation that needs space fails
                // (ENOSPC): writes, new files and new names; reads, seeks,
                // cuts, closes and removals still work
  };

  // One counted operation. For an operation on an open file, `opened_by`
  // is the operation that opened it and `handle` numbers that opening;
  // `nth` counts the operations of this kind on that file (or, for an
  // operation of the file system, on that path), from 1.
  struct Entry {
    Operation operation;
    std::string path;
    Operation opened_by;
    std::uint64_t handle = 0;
    std::uint64_t nth = 0;
  };

  explicit FaultFileSystem(platform::FileSystem& inner) : inner_(inner) {}

  // Counts from 0 again and makes the k-th operation from now fail (k from
  // 1; 0: none fails).
  void FailAt(std::uint64_t k, Mode mode = Mode::kOnce);
  // Counts from 0 again with no fault.
  void Reset() { FailAt(0); }

  // Operations counted since the last FailAt() or Reset().
  std::uint64_t operations() const { return count_; }
  // How many operations were made to fail.
  std::uint64_t faults() const { return faults_; }
  // Every operation counted, in order, as "kind path" (the path of the
  // file for operations on an open file), for a test's failure message.
  const std::vector<std::string>& log() const { return log_; }
  // The same operations with what they acted on (kept with log()).
  const std::vector<Entry>& entries() const { return entries_; }
  std::string Describe(std::uint64_t k) const;
  // Whether log() is kept (on unless turned off, e.g. for a long run).
  void set_logging(bool logging) { logging_ = logging; }

  static const char* OperationName(Operation operation);

  std::unique_ptr<platform::File> OpenRead(std::string_view path) override;
  std::unique_ptr<platform::File> OpenRegular(std::string_view base, std::string_view relative,
                                              platform::EntryKind* kind) override;
  std::unique_ptr<platform::File> Create(std::string_view path) override;
  std::unique_ptr<platform::File> OpenLocked(std::string_view path, bool create) override;
  // A failure here is an error, never a lock that is busy.
  std::unique_ptr<platform::File> TryOpenLocked(std::string_view path, bool* busy) override;
  std::unique_ptr<platform::File> CreateUnnamed(std::string_view directory) override;
  platform::PublishResult Publish(platform::File& file, std::string_view path) override;
  bool Remove(std::string_view path) override;
  platform::EntryState FindEntry(std::string_view path) override;
  bool IsFile(std::string_view path) override { return inner_.IsFile(path); }
  std::string Resolve(std::string_view path) override { return inner_.Resolve(path); }
  platform::LockResult LockDirectory(std::string_view path, int wait_seconds,
                                     std::unique_ptr<platform::File>* lock) override;

  // Counts one operation; true when it is to fail. For the wrapped files:
  // `handle` and `opened_by` name the opening, `needs_space` whether the
  // operation fails on a full disk.
  bool Fails(Operation operation, std::string_view path, bool needs_space, std::uint64_t handle = 0,
             Operation opened_by = Operation::kOpenRead);

 private:
  std::unique_ptr<platform::File> Wrap(std::unique_ptr<platform::File> file, std::string_view path,
                                       Operation opened_by);

  platform::FileSystem& inner_;
  std::uint64_t count_ = 0;
  std::uint64_t fail_at_ = 0;
  Mode mode_ = Mode::kOnce;
  std::uint64_t faults_ = 0;
  std::vector<std::string> log_;
  std::vector<Entry> entries_;
  std::map<std::string, std::uint64_t> seen_;  // for Entry::nth
  std::uint64_t handles_ = 0;
  bool logging_ = true;
};

}  // namespace quorbel::testing

#endif  // QUORBEL_TESTS_SUPPORT_FAULT_FILE_SYSTEM_H_
