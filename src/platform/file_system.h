#ifndef QUORBEL_PLATFORM_FILE_SYSTEM_H_
#define QUORBEL_PLATFORM_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/stop_signal.h"

namespace quorbel::platform {

// Why an operation failed, for the operator's and the requester's tools
// ("secret.txt: cannot be read: Permission denied"): the operations that
// open, create, read, write, sync, close, name or list take an optional
// last argument `why`, which on a failure is set to the system's words for
// it (strerror, FormatMessage) or to a short text of the host layer's own
// where the refusal is its own ("Not a regular file"). Left alone on
// success. Every override takes it with the same default, nullptr.
//
// The text with `why` after it, as the tools print a failure: "TEXT: WHY",
// or TEXT alone when there is no reason to give.
inline std::string WithReason(std::string text, const std::string& why) {
  if (!why.empty()) text += ": " + why;
  return text;
}

class Clock;

// An open file of bytes. Every operation reports failure by its result; a
// file that is destroyed without Close() is closed and any error ignored.
//
// Every call of File and FileSystem is pure: a wrapper (a test's double)
// passes each one on, and never runs a default in place of the host's own
// algorithm.
class File {
 public:
  virtual ~File() = default;

  // Reads up to n bytes at the current position. Returns the count delivered
  // (0 at the end of the file), or -1 on a read error.
  virtual std::int64_t Read(void* buffer, std::size_t n, std::string* why = nullptr) = 0;

  // Writes all n bytes at the current position; false on any error, in which
  // case part of the data may have been written.
  virtual bool Write(const void* data, std::size_t n, std::string* why = nullptr) = 0;

  virtual bool Seek(std::uint64_t offset) = 0;

  // Read() and Write() at `offset`, in one call to the host where it has
  // one (pread, pwrite), else a seek and the call; the position afterwards
  // is unspecified.
  virtual std::int64_t ReadAt(std::uint64_t offset, void* buffer, std::size_t n,
                              std::string* why = nullptr) = 0;
  virtual bool WriteAt(std::uint64_t offset, const void* data, std::size_t n,
                       std::string* why = nullptr) = 0;

  virtual bool Truncate(std::uint64_t length) = 0;
  virtual bool Size(std::uint64_t* size) = 0;

  // Makes the bytes written so far durable: they survive a power cut once
  // this returns true (fdatasync, FlushFileBuffers). False when the system
  // reports an error, which may mean that written bytes are lost.
  virtual bool Sync(std::string* why = nullptr) = 0;

  // Starts writing the bytes written so far to the disk and returns without
  // waiting (sync_file_range): a later Sync() has less to wait for, and the
  // writes of several files overlap, so that their Sync() calls one after
  // the other share one commit of the file system's journal. Makes nothing
  // durable by itself; does nothing where the host has no such call.
  virtual void StartSync() = 0;

  // Closes the file; false when the system reports an error (data may then be
  // lost). Any later operation fails.
  virtual bool Close(std::string* why = nullptr) = 0;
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

// What a path names, links followed.
enum class PathKind {
  kMissing,  // nothing of that name (or a part on the way is no folder)
  kFile,     // a regular file
  kDirectory,
  kOther,    // a pipe, a device, a socket: read as a stream, never sought
  kUnknown,  // it cannot be looked at (a folder on the way forbids it)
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
  virtual std::unique_ptr<File> OpenRead(std::string_view path, std::string* why = nullptr) = 0;

  // Opens for reading the regular file `relative` below the directory
  // `base`, reached without a symbolic link below `base` (links in `base`
  // itself are the operator's and are followed). Nothing else is opened for
  // data: a link is never followed, and a FIFO, device or directory never
  // opened (one would block, another never end). *kind, when given, tells
  // what stood there. Null unless it is kRegular.
  virtual std::unique_ptr<File> OpenRegular(std::string_view base, std::string_view relative,
                                            EntryKind* kind, std::string* why = nullptr) = 0;

  // Creates a regular file of its own at the path, or empties the one that
  // is there, for reading and writing. Anything else in its place (a
  // symbolic link, a FIFO, a device, a file with a second hard link) is
  // removed first, never opened or followed. Null when that fails (a
  // directory stands there) or on any other failure.
  virtual std::unique_ptr<File> Create(std::string_view path, std::string* why = nullptr) = 0;

  // Opens the file for reading and writing under an exclusive advisory lock
  // that lasts until it is closed; with `create`, a missing file is created
  // empty, otherwise a missing file fails. Null on failure.
  virtual std::unique_ptr<File> OpenLocked(std::string_view path, bool create,
                                           std::string* why = nullptr) = 0;

  // Opens the file for reading and writing under an exclusive advisory lock
  // that lasts until it is closed, creating it empty when it is missing,
  // without ever waiting: null with *busy set when another holder has the
  // lock, null with *busy clear on any other failure. Only a regular file
  // of one name is opened; a symbolic link (which is not followed), a file
  // with a second hard link (whose other name may be anyone's file), a
  // directory, a FIFO or a device fails, and is left as it is.
  virtual std::unique_ptr<File> TryOpenLocked(std::string_view path, bool* busy,
                                              std::string* why = nullptr) = 0;

  // Creates a new file in the directory that no other program will take for
  // anything while it is written: it has no name yet, or a temporary one.
  // Destroying it without Publish() removes it. Null on failure.
  virtual std::unique_ptr<File> CreateUnnamed(std::string_view directory,
                                              std::string* why = nullptr) = 0;

  // Gives a file from CreateUnnamed() its final name, never replacing an
  // existing entry. The file stays open; after kDone the caller closes it
  // and removes the name again if that close fails. *why is set on kError.
  virtual PublishResult Publish(File& file, std::string_view path, std::string* why = nullptr) = 0;

  // Gives a file from CreateUnnamed() its final name, replacing a file of
  // that name (never a directory) in one step: the name holds the old file
  // or the new one, never neither. kTaken when a directory or other entry
  // that cannot be replaced holds the name. The file stays open, as after
  // Publish().
  virtual PublishResult PublishReplacing(File& file, std::string_view path,
                                         std::string* why = nullptr) = 0;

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
  virtual bool MakeDirectory(std::string_view path, std::string* why = nullptr) = 0;

  // Whether any directory entry of that name exists, of any kind (a
  // directory included), its last part matched ignoring case.
  virtual EntryState FindEntry(std::string_view path) = 0;

  // True when the path names an existing file that is not a directory.
  virtual bool IsFile(std::string_view path) = 0;

  // As IsFile(), but only for the path spelt exactly as given: nothing is
  // looked up ignoring case, so no directory is read. A host whose names
  // ignore case anyway answers as IsFile().
  virtual bool IsFileAsSpelt(std::string_view path) = 0;

  // The path with every part that exists spelt as found on disk, in host
  // form; the parts from the first missing one on stay as given.
  virtual std::string Resolve(std::string_view path) = 0;

  // Takes an exclusive advisory lock on a directory, held for as long as
  // *lock lives, waiting while another process holds it: it tries again
  // after sleeps of `clock` that grow to a hundredth, for at most
  // `wait_seconds` of the clock's elapsed time, and never past a stop
  // signal. *lock is set only on kLocked.
  virtual LockResult LockDirectory(std::string_view path, int wait_seconds, Clock& clock,
                                   std::unique_ptr<File>* lock) = 0;

  // What the path names, links followed. The path is taken as spelt (a
  // requester names its own files): nothing is looked up ignoring case.
  // *why says why on kMissing and kUnknown.
  virtual PathKind KindOfPath(std::string_view path, std::string* why = nullptr) = 0;

  // The names in a directory, one level, without "." and "..", sorted in
  // byte order; false when the directory cannot be read. Taken as spelt,
  // as KindOfPath() takes it.
  virtual bool ListDirectory(std::string_view path, std::vector<std::string>* names,
                             std::string* why = nullptr) = 0;

  // The directory for the program's own temporary files: TMPDIR (POSIX) or
  // the system's temporary folder (Windows), else /tmp (POSIX) or the
  // current directory (Windows).
  virtual std::string TemporaryDirectory() = 0;

  // Standard input as a file that can only be read; closing it leaves the
  // process's standard input open.
  virtual std::unique_ptr<File> StandardInput() = 0;

  // Makes a new, empty directory of the program's own in
  // TemporaryDirectory(), open to its user alone, under a name no other
  // run takes ("quorbel-PID-N"); *path is its path. False on failure.
  virtual bool MakeTemporaryDirectory(std::string* path, std::string* why = nullptr) = 0;

  // Removes the directory and everything below it, a link as a link
  // (never what it leads to); false when something could not be removed.
  virtual bool RemoveTree(std::string_view path) = 0;

  // The path made absolute against the current directory and without "."
  // and ".." parts, links not resolved; as given when the current
  // directory cannot be told.
  virtual std::string AbsolutePath(std::string_view path) = 0;
};

// The host's own file system. A wait for a lock, and a call that a signal
// interrupts, ends once HostConsole() tells of a stop.
FileSystem& HostFileSystem();

// The host's file system with its waits ended by `stop` instead, which
// must outlive it.
std::unique_ptr<FileSystem> NewHostFileSystem(StopSignal& stop);

}  // namespace quorbel::platform

#endif  // QUORBEL_PLATFORM_FILE_SYSTEM_H_
