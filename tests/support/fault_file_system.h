#ifndef QUORBEL_TESTS_SUPPORT_FAULT_FILE_SYSTEM_H_
#define QUORBEL_TESTS_SUPPORT_FAULT_FILE_SYSTEM_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "tests/support/forwarding_file_system.h"

namespace quorbel::testing {

// The one fault-injecting file system of the tests. It passes everything on
// to another one, counts every operation that can fail (on the file system
// and on the files it hands out), and makes chosen ones fail as a full or
// broken disk would: the operation returns its failure value (null, false,
// -1, kError, kUnknown) with the reason of an I/O error ("Input/output
// error"), or of a full disk ("No space left on device"), or the one given
// to FailWith(). A failing write first writes half of its data, as a write
// that runs out of space half way does. A read or write at an offset counts
// as a read or write, a publish that replaces as a publish, a removal of a
// tree as a removal. IsFile(), Resolve(), TemporaryDirectory() and
// AbsolutePath() are passed on and not counted; standard input is read as
// a file opened for reading ("-").
//
// Which operations fail: the k-th of FailAt(), and every one that the rule
// of FailWhere() picks. Reads of the files opened for reading can also be
// cut short (set_max_read) or made to fail after some bytes
// (FailReadsAfter).
//
// A sync never needs space: a file system that could not keep written
// bytes says so at the write.
//
// A sweep: run the code once cleanly and read operations(); then, for each
// k from 1 to that count, run it again on a fresh copy with FailAt(k).
class FaultFileSystem : public ForwardingFileSystem {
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
    kSync,
    kSyncDirectory,
    kListDirectory,
    kKindOfPath,
    kMakeTemporaryDirectory,
    kRename,
    kMakeDirectory,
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

  using Rule = std::function<bool(const Entry&)>;

  using ForwardingFileSystem::ForwardingFileSystem;

  // Counts from 0 again and makes the k-th operation from now fail (k from
  // 1; 0: none fails).
  void FailAt(std::uint64_t k, Mode mode = Mode::kOnce);
  // Counts from 0 again with no fault.
  void Reset() { FailAt(0); }

  // Makes every operation fail (as a device error) for whose entry `rule`
  // holds, from now on; an empty rule picks none. The entries are kept for
  // the rule even when log() is not.
  void FailWhere(Rule rule) { rule_ = std::move(rule); }
  // The reason every fault gives from now on, in place of the I/O error's
  // or the full disk's.
  void FailWith(std::string reason) { reason_ = std::move(reason); }
  // Reads of the files opened for reading deliver at most `n` bytes each
  // (0: what is asked), as a pipe may.
  void set_max_read(std::size_t n) { max_read_ = n; }
  // Reads of the files opened for reading fail once `bytes` have been read
  // from them in all (-1: never).
  void FailReadsAfter(std::int64_t bytes) { read_budget_ = bytes; }

  // Operations counted since the last FailAt() or Reset().
  std::uint64_t operations() const { return count_; }
  // How many operations were made to fail.
  std::uint64_t faults() const { return faults_; }
  // How many operations of a kind were counted (kept with log()).
  std::uint64_t Count(Operation operation) const;
  // Every operation counted, in order, as "kind path" (the path of the
  // file for operations on an open file), for a test's failure message.
  const std::vector<std::string>& log() const { return log_; }
  // The same operations with what they acted on (kept with log()).
  const std::vector<Entry>& entries() const { return entries_; }
  std::string Describe(std::uint64_t k) const;
  // Whether log() is kept (on unless turned off, e.g. for a long run).
  void set_logging(bool logging) { logging_ = logging; }

  static const char* OperationName(Operation operation);

  std::unique_ptr<platform::File> OpenRead(std::string_view path,
                                           std::string* why = nullptr) override;
  std::unique_ptr<platform::File> OpenRegular(std::string_view base, std::string_view relative,
                                              platform::EntryKind* kind,
                                              std::string* why = nullptr) override;
  std::unique_ptr<platform::File> Create(std::string_view path,
                                         std::string* why = nullptr) override;
  std::unique_ptr<platform::File> OpenLocked(std::string_view path, bool create,
                                             std::string* why = nullptr) override;
  // A failure here is an error, never a lock that is busy.
  std::unique_ptr<platform::File> TryOpenLocked(std::string_view path, bool* busy,
                                                std::string* why = nullptr) override;
  std::unique_ptr<platform::File> CreateUnnamed(std::string_view directory,
                                                std::string* why = nullptr) override;
  platform::PublishResult Publish(platform::File& file, std::string_view path,
                                  std::string* why = nullptr) override;
  platform::PublishResult PublishReplacing(platform::File& file, std::string_view path,
                                           std::string* why = nullptr) override;
  bool SyncDirectory(std::string_view path) override;
  bool Remove(std::string_view path) override;
  // Counted under the path of `from`.
  platform::PublishResult Rename(std::string_view from, std::string_view to) override;
  bool MakeDirectory(std::string_view path, std::string* why = nullptr) override;
  platform::EntryState FindEntry(std::string_view path) override;
  platform::LockResult LockDirectory(std::string_view path, int wait_seconds,
                                     platform::Clock& clock,
                                     std::unique_ptr<platform::File>* lock) override;
  bool ListDirectory(std::string_view path, std::vector<std::string>* names,
                     std::string* why = nullptr) override;
  platform::PathKind KindOfPath(std::string_view path, std::string* why = nullptr) override;
  std::unique_ptr<platform::File> StandardInput() override;
  bool MakeTemporaryDirectory(std::string* path, std::string* why = nullptr) override;
  bool RemoveTree(std::string_view path) override;

  // Counts one operation; true when it is to fail, with *why (when given)
  // set to the fault's reason. For the wrapped files: `handle` and
  // `opened_by` name the opening, `needs_space` whether the operation fails
  // on a full disk.
  bool Fails(Operation operation, std::string_view path, bool needs_space, std::string* why,
             std::uint64_t handle = 0, Operation opened_by = Operation::kOpenRead);

  // For a read of a file opened for reading: cuts *n to what the read may
  // deliver; false when it is to fail. Delivered() counts what it did.
  bool AllowRead(std::size_t* n) const;
  void Delivered(std::int64_t bytes) { read_ += bytes; }

 private:
  std::unique_ptr<platform::File> Wrap(std::unique_ptr<platform::File> file, std::string_view path,
                                       Operation opened_by);

  std::uint64_t count_ = 0;
  std::uint64_t fail_at_ = 0;
  Mode mode_ = Mode::kOnce;
  std::uint64_t faults_ = 0;
  std::vector<std::string> log_;
  std::vector<Entry> entries_;
  std::map<std::string, std::uint64_t> seen_;  // for Entry::nth
  std::uint64_t handles_ = 0;
  bool logging_ = true;
  Rule rule_;
  std::size_t max_read_ = 0;
  std::int64_t read_budget_ = -1;
  std::int64_t read_ = 0;
  std::string reason_;
};

}  // namespace quorbel::testing

#endif  // QUORBEL_TESTS_SUPPORT_FAULT_FILE_SYSTEM_H_
