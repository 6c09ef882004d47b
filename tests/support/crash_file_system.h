#ifndef QUORBEL_TESTS_SUPPORT_CRASH_FILE_SYSTEM_H_
#define QUORBEL_TESTS_SUPPORT_CRASH_FILE_SYSTEM_H_

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "tests/support/forwarding_file_system.h"

namespace quorbel::testing {

// A file system that knows what a power cut would leave on the disk. It
// passes everything on to another one, counts every operation (on the file
// system and on the files it hands out), and remembers which written bytes
// and which names (given, removed) a sync of the file or of its directory
// has made durable. CutAfter(i) tells what the disk would hold had the
// power gone right after the i-th operation: every file that existed
// before is there as it was, unless a sync made later bytes or names
// durable.
//
// Paths are kept as the code spells them; a file's directory is its path
// up to the last separator. Files and names made by other programs (an
// archiver) are not seen; a file the code touches that existed before it
// counts as durable from the start.
class CrashFileSystem : public ForwardingFileSystem {
 public:
  // What a disk may keep beyond what was synced, to be asked for on a cut:
  // names given or removed but not synced (a journal that committed them
  // ahead of the data), and the bytes written to the files opened under a
  // lock (the robot's queue and the run log, which the kernel writes back
  // whenever it likes) but not synced.
  enum Keep : unsigned {
    kSyncedOnly = 0,
    kUnsyncedNames = 1,
    kUnsyncedAppends = 2,
  };

  // The files of a cut, by path, with their bytes.
  using Files = std::map<std::string, std::string>;

  using ForwardingFileSystem::ForwardingFileSystem;

  std::uint64_t operations() const { return count_; }
  // What the disk holds after a power cut right after operation i (0:
  // before the first), with what `keep` names surviving as well.
  Files CutAfter(std::uint64_t i, unsigned keep) const;

  std::unique_ptr<platform::File> OpenRead(std::string_view path,
                                           std::string* why = nullptr) override;
  std::unique_ptr<platform::File> OpenRegular(std::string_view base, std::string_view relative,
                                              platform::EntryKind* kind,
                                              std::string* why = nullptr) override;
  std::unique_ptr<platform::File> Create(std::string_view path,
                                         std::string* why = nullptr) override;
  std::unique_ptr<platform::File> OpenLocked(std::string_view path, bool create,
                                             std::string* why = nullptr) override;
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
  // The file's new name and the old one's removal, each durable with a
  // sync of its directory.
  platform::PublishResult Rename(std::string_view from, std::string_view to) override;
  // A directory made is durable with a sync of its parent; until then a cut
  // loses it with everything below it.
  bool MakeDirectory(std::string_view path, std::string* why = nullptr) override;
  platform::EntryState FindEntry(std::string_view path) override;
  platform::LockResult LockDirectory(std::string_view path, int wait_seconds,
                                     platform::Clock& clock,
                                     std::unique_ptr<platform::File>* lock) override;

  // For the files handed out: counts one operation and returns its number.
  std::uint64_t Count() { return ++count_; }
  void Wrote(int inode, std::uint64_t offset, const void* data, std::size_t n);
  void Truncated(int inode, std::uint64_t length);
  void Synced(int inode);

 private:
  struct Event {
    enum class Kind {
      kWrite,
      kTruncate,
      kLink,
      kUnlink,
      kSyncFile,
      kSyncDirectory,
      kMakeDirectory,
    };
    Kind kind;
    std::uint64_t operation;  // the operation it belongs to
    int inode = -1;
    std::uint64_t offset = 0;  // of a write; the length of a cut
    std::string text;          // the bytes written, or the path (a directory's with its separator)
  };
  struct Inode {
    std::string before;   // the bytes it had when the run began
    bool locked = false;  // opened under a lock: the robot's and the log's
  };

  // The inode that the path names now, registering a file that was there
  // before the code touched it; -1 when there is none.
  int InodeOf(const std::string& path);
  int NewInode(bool locked);
  std::unique_ptr<platform::File> Wrap(std::unique_ptr<platform::File> file, int inode);
  std::unique_ptr<platform::File> Locked(std::unique_ptr<platform::File> file,
                                         const std::string& name, int inode);
  // Records the name that a publish gave `file`, when it gave one.
  platform::PublishResult Named(platform::File& file, std::string_view path,
                                platform::PublishResult result);
  void Record(Event::Kind kind, int inode, std::uint64_t offset, std::string text);

  std::uint64_t count_ = 0;
  std::vector<Inode> inodes_;
  std::map<std::string, int> names_before_;  // durable from the start
  std::map<std::string, int> names_;         // as they stand now
  std::vector<Event> events_;
};

// Every regular file below `root`, with its bytes: the disk a sweep
// starts from, to compare a cut with.
CrashFileSystem::Files FilesBelow(const std::filesystem::path& root);

// Makes `root` hold `files` (by whole path) and no other file. Only what
// differs is written, for a sweep restores hundreds of disks; a folder left
// empty stays.
void RestoreFiles(const std::filesystem::path& root, const CrashFileSystem::Files& files);

}  // namespace quorbel::testing

#endif  // QUORBEL_TESTS_SUPPORT_CRASH_FILE_SYSTEM_H_
