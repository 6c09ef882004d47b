#ifndef QUORBEL_PLATFORM_FILE_SYSTEM_H_
#define QUORBEL_PLATFORM_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quorbel::platform {

// An open file of bytes. Every operation reports failure by its result; a
// file that is destroyed without Close() is closed and any error ignored.
class File {
 public:
  virtual ~File() = default;

  // Reads up to n bytes at the current position. Returns the count delivered
  // (0 at the end of the file), or -1 on a read error.
  virtual std::int64_t Read(void* buffer, std::size_t n) = 0;

  // Writes all n bytes at the current position; false on any error, in which
  // case part of the data may have been written.
  virtual bool Write(const void* data, std::size_t n) = 0;

  virtual bool Seek(std::uint64_t offset) = 0;

  // Read() and Write() at `offset`, in one call to the host where it has
  // one (pread, pwrite); the position afterwards is unspecified. The
  // defaults seek first.
  virtual std::int64_t ReadAt(std::uint64_t offset, void* buffer, std::size_t n) {
    return Seek(offset) ? Read(buffer, n) : -1;
  }
  virtual bool WriteAt(std::uint64_t offset, const void* data, std::size_t n) {
    return Seek(offset) && Write(data, n);
  }

  virtual bool Truncate(std::uint64_t length) = 0;
  virtual bool Size(std::uint64_t* size) = 0;

  // Makes the bytes written so far durable: they survive a power cut once
  // this returns true (fdatasync, FlushFileBuffers). False when the system
  // reports an error, which may mean that written bytes are lost.
  virtual bool Sync() = 0;

  // Closes the file; false when the system reports an error (data may then be
  // lost). Any later operation fails.
  virtual bool Close() = 0;
};

// What a search for one directory entry of a name found.
enum class EntryState {
  kFree,   // no entry of that name (or its directory does not exist), as DOS
  kTaken,  // an entry of any kind, a directory included
  kError,  // the search itself failed: the answer is unknown
};

// What stood where a regular file was to be opened.
enum class EntryKind {
  kRegular,  // a regular file: opened
  kMissing,  // no entry of that name
  kLink,     // a symbolic link as the last part, below real directories
  kOther,    // a FIFO, device, socket or directory, a link on the way, or a
             // regular file that could not be opened
};

// What waiting for a directory lock ended with.
enum class LockResult {
  kLocked,
  kUnlockable,  // the directory cannot be locked: the caller goes on without
  kStopped,     // a stop signal ended the wait
  kTimedOut,    // another process held the lock for the whole wait
};

// What giving a file its final name did.
enum class PublishResult {
  kDone,   // the file now has the name
  kTaken,  // an entry of that name exists; nothing was replaced
  kError,  // the name could not be given for another reason
};

// The file services of the host. Path texts are taken as the program builds
// them: '\' and '/' both separate, and a part that does not exist with its
// exact spelling is looked up ignoring the case of a-z. A file that is
// created gets its last part exactly as spelt, inside the directory found.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens an existing file for reading only; null on failure.
  virtual std::unique_ptr<File> OpenRead(std::string_view path) = 0;

  // Opens for reading the regular file `relative` below the directory
  // `base`, reached without a symbolic link below `base` (links in `base`
  // itself are the operator's and are followed). Nothing else is opened for
  // data: a link is never followed, and a FIFO, device or directory never
  // opened (one would block, another never end). *kind, when given, tells
  // what stood there. Null unless it is kRegular.
  virtual std::unique_ptr<File> OpenRegular(std::string_view base, std::string_view relative,
                                            EntryKind* kind) = 0;

  // Creates a regular file of its own at the path, or empties the one that
  // is there, for reading and writing. Anything else in its place (a
  // symbolic link, a FIFO, a device, a file with a second hard link) is
  // removed first, never opened or followed. Null when that fails (a
  // directory stands there) or on any other failure.
  virtual std::unique_ptr<File> Create(std::string_view path) = 0;

  // Opens the file for reading and writing under an exclusive advisory lock
  // that lasts until it is closed; with `create`, a missing file is created
  // empty, otherwise a missing file fails. Null on failure.
  virtual std::unique_ptr<File> OpenLocked(std::string_view path, bool create) = 0;

  // Opens the file for reading and writing under an exclusive advisory lock
  // that lasts until it is closed, creating it empty when it is missing,
  // without ever waiting: null with *busy set when another holder has the
  // lock, null with *busy clear on any other failure. Only a regular file
  // is opened; a link (which is not followed), a directory, a FIFO or a
  // device fails.
  virtual std::unique_ptr<File> TryOpenLocked(std::string_view path, bool* busy) = 0;

  // Creates a new file in the directory that no other program will take for
  // anything while it is written: it has no name yet, or a temporary one.
  // Destroying it without Publish() removes it. Null on failure.
  virtual std::unique_ptr<File> CreateUnnamed(std::string_view directory) = 0;

  // Gives a file from CreateUnnamed() its final name, never replacing an
  // existing entry. The file stays open; after kDone the caller closes it
  // and removes the name again if that close fails.
  virtual PublishResult Publish(File& file, std::string_view path) = 0;

  // Gives a file from CreateUnnamed() its final name, replacing a file of
  // that name (never a directory) in one step where the host can: the name
  // holds the old file or the new one, never neither. The default removes
  // the old file first. kTaken when a directory or other entry that cannot
  // be replaced holds the name. The file stays open, as after Publish().
  virtual PublishResult PublishReplacing(File& file, std::string_view path) {
    PublishResult result = Publish(file, path);
    if (result != PublishResult::kTaken || !IsFile(path) || !Remove(path)) return result;
    return Publish(file, path);
  }

  // Makes the names given in the directory so far durable (fsync of the
  // directory): after a power cut they still lead to their files. True
  // where the host makes names durable as it gives them, and where the
  // file system cannot sync a directory (it then has nothing to sync);
  // false on an error.
  virtual bool SyncDirectory(std::string_view path) = 0;

  // Removes the file; false when it could not be removed.
  virtual bool Remove(std::string_view path) = 0;

  // Gives the file `from` the name `to` in one step, never replacing an
  // entry of that name: kTaken when one stands there (`from` keeps its
  // name), kError when the file cannot be moved so (it is missing, or `to`
  // lies on another file system). A link is moved itself, never followed.
  // The new name and the old one's removal become durable with a sync of
  // each directory.
  virtual PublishResult Rename(std::string_view from, std::string_view to) = 0;

  // Makes the directory (its parent must exist); true when a directory
  // stands there afterwards, also one that was there before. The name
  // becomes durable with a sync of the parent.
  virtual bool MakeDirectory(std::string_view path) = 0;

  // Whether any directory entry of that name exists, of any kind (a
  // directory included), its last part matched ignoring case.
  virtual EntryState FindEntry(std::string_view path) = 0;

  // True when the path names an existing file that is not a directory.
  virtual bool IsFile(std::string_view path) = 0;

  // As IsFile(), but only for the path spelt exactly as given: nothing is
  // looked up ignoring case, so no directory is read. A host whose names
  // ignore case anyway answers as IsFile().
  virtual bool IsFileAsSpelt(std::string_view path) { return IsFile(path); }

  // The path with every part that exists spelt as found on disk, in host
  // form; the parts from the first missing one on stay as given.
  virtual std::string Resolve(std::string_view path) = 0;

  // Takes an exclusive advisory lock on a directory, held for as long as
  // *lock lives, waiting while another process holds it: at most
  // `wait_seconds`, and never past a stop signal. *lock is set only on
  // kLocked.
  virtual LockResult LockDirectory(std::string_view path, int wait_seconds,
                                   std::unique_ptr<File>* lock) = 0;
};

// The host's own file system.
FileSystem& HostFileSystem();

}  // namespace quorbel::platform

#endif  // QUORBEL_PLATFORM_FILE_SYSTEM_H_
