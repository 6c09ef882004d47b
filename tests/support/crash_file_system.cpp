/*
 * Forwards file operations to a real file system and keeps a journal of the changes, from which a
 * test can work out the files left if the machine stopped after a chosen operation. Files opened
 * here are wrapped in CrashFile, which reports successful writes, truncations and syncs, while
 * changes of names are recorded by the file system's own methods. Bytes are kept by inode number,
 * apart from the names that lead to them, so each can become durable on its own. CutAfter replays
 * the journal; RestoreFiles puts such a result on the disk.
 */
#include "tests/support/crash_file_system.h"

#include <set>

#include "tests/support/fakes.h"

namespace quorbel::testing {
namespace {

// The directory of a path, with its closing separator.
std::string DirectoryOf(std::string_view path) {
  // Both separators count: "q/a.pkt" gives "q/", and a bare "a.pkt" gives an empty string, the
  // same value SyncDirectory records for an empty path.
  std::size_t last = path.find_last_of("/\\");
  return last == std::string_view::npos ? std::string() : std::string(path.substr(0, last + 1));
}

std::string ReadAll(platform::File& file) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    std::int64_t got = file.Read(buffer, sizeof buffer);
    // Whatever is not above zero ends the loop, and the bytes gathered so far are returned.
    if (got <= 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

// A file of the crash file system: counts every operation and tells the
// file system what it wrote, cut and synced, at which offset.
class CrashFile : public ForwardingFile {
 public:
  // The file system is held by reference, so it must outlive the files it hands out.
  CrashFile(CrashFileSystem& fs, std::unique_ptr<platform::File> inner, int inode)
      : ForwardingFile(std::move(inner)), fs_(fs), inode_(inode) {}

  std::int64_t Read(void* buffer, std::size_t n, std::string* why = nullptr) override {
    fs_.Count();
    std::int64_t got = ForwardingFile::Read(buffer, n, why);
    // Moves by what was really read, not by n: after a short read of 3 bytes from 0, the next
    // Write has to be recorded at offset 3.
    if (got > 0) position_ += static_cast<std::uint64_t>(got);
    return got;
  }
  bool Write(const void* data, std::size_t n, std::string* why = nullptr) override {
    fs_.Count();
    bool ok = ForwardingFile::Write(data, n, why);
    // The offset recorded is the one before the write, so position_ may move only afterwards.
    if (ok && inode_ >= 0) fs_.Wrote(inode_, position_, data, n);
    position_ += n;
    return ok;
  }
  bool Seek(std::uint64_t offset) override {
    fs_.Count();
    bool ok = ForwardingFile::Seek(offset);
    if (ok) position_ = offset;
    return ok;
  }
  // At an offset the position stays where it is, as pread and pwrite
  // leave it.
  std::int64_t ReadAt(std::uint64_t offset, void* buffer, std::size_t n,
                      std::string* why = nullptr) override {
    fs_.Count();
    return ForwardingFile::ReadAt(offset, buffer, n, why);
  }
  bool WriteAt(std::uint64_t offset, const void* data, std::size_t n,
               std::string* why = nullptr) override {
    fs_.Count();
    bool ok = ForwardingFile::WriteAt(offset, data, n, why);
    if (ok && inode_ >= 0) fs_.Wrote(inode_, offset, data, n);
    return ok;
  }
  bool Truncate(std::uint64_t length) override {
    fs_.Count();
    bool ok = ForwardingFile::Truncate(length);
    if (ok && inode_ >= 0) fs_.Truncated(inode_, length);
    return ok;
  }
  bool Size(std::uint64_t* size) override {
    fs_.Count();
    return ForwardingFile::Size(size);
  }
  bool Sync(std::string* why = nullptr) override {
    fs_.Count();
    bool ok = ForwardingFile::Sync(why);
    // A sync that failed promises nothing, so it leaves no event and the replay keeps the older
    // durable bytes.
    if (ok && inode_ >= 0) fs_.Synced(inode_);
    return ok;
  }
  // Makes nothing durable: a cut right after it keeps only what was
  // synced.
  void StartSync() override {
    fs_.Count();
    ForwardingFile::StartSync();
  }
  bool Close(std::string* why = nullptr) override {
    fs_.Count();
    return ForwardingFile::Close(why);
  }

  int inode() const { return inode_; }

 private:
  CrashFileSystem& fs_;
  int inode_;  // -1: a file only read, whose bytes play no part
  std::uint64_t position_ = 0;
};

}  // namespace

// Replays the journal on two states at once: current is what the running program saw, durable what
// syncs have secured. Suppose operations 1 to 4 create a file, write "xy", sync the file and sync
// its directory. With keep 0, a cut after 3 has no such file and a cut after 4 has it with "xy".
// With kUnsyncedNames, a cut after 2 has the file but empty, and a cut after 3 has "xy".
CrashFileSystem::Files CrashFileSystem::CutAfter(std::uint64_t i, unsigned keep) const {
  // Both are indexed by inode number and cover files created after the cut too; those start empty
  // and stay out of the result because no name leads to them yet.
  std::vector<std::string> current, durable;
  for (const Inode& inode : inodes_) {
    current.push_back(inode.before);
    durable.push_back(inode.before);
  }
  std::map<std::string, int> current_names = names_before_, durable_names = names_before_;
  std::set<std::string> current_dirs, durable_dirs;  // the directories made
  for (const Event& e : events_) {
    // Events stand in the order of their operations, so the first one past i ends the replay;
    // operation i itself is included.
    if (e.operation > i) break;
    switch (e.kind) {
      case Event::Kind::kWrite: {
        std::string& bytes = current[static_cast<std::size_t>(e.inode)];
        // A write past the end fills the gap with zero bytes: with 4 bytes held, 2 bytes written
        // at 10 make 12, and 4 to 9 are zero.
        if (bytes.size() < e.offset + e.text.size()) bytes.resize(e.offset + e.text.size());
        bytes.replace(e.offset, e.text.size(), e.text);
        break;
      }
      case Event::Kind::kTruncate:
        // For this kind the offset field carries the new length.
        current[static_cast<std::size_t>(e.inode)].resize(e.offset);
        break;
      case Event::Kind::kLink:
        // The assignment takes the name from any inode that held it. durable_names may still lead
        // to the old one, which is how a cut brings back the replaced file.
        current_names[e.text] = e.inode;
        break;
      case Event::Kind::kUnlink:
        current_names.erase(e.text);
        break;
      case Event::Kind::kSyncFile:
        // Secures the bytes but not the name: a new file also needs its directory synced to
        // outlast a cut without kUnsyncedNames.
        durable[static_cast<std::size_t>(e.inode)] = current[static_cast<std::size_t>(e.inode)];
        break;
      case Event::Kind::kMakeDirectory:
        current_dirs.insert(e.text);
        break;
      case Event::Kind::kSyncDirectory: {
        for (const std::string& dir : current_dirs) {
          // The closing separator is dropped before the parent is taken: "out/pkt/" becomes
          // "out/pkt", whose directory is "out/". A new directory is thus secured by syncing its
          // parent, not itself.
          if (DirectoryOf(dir.substr(0, dir.size() - 1)) == e.text) durable_dirs.insert(dir);
        }
        // Names from both maps are needed, because a sync secures removals too: a removed path is
        // found only in durable_names.
        std::set<std::string> paths;
        for (const auto& [path, inode] : current_names) paths.insert(path);
        for (const auto& [path, inode] : durable_names) paths.insert(path);
        for (const std::string& path : paths) {
          // Only direct entries are secured; names in a subdirectory wait for a sync of their own
          // directory.
          if (DirectoryOf(path) != e.text) continue;
          auto now = current_names.find(path);
          if (now == current_names.end()) {
            durable_names.erase(path);
          } else {
            durable_names[path] = now->second;
          }
        }
        break;
      }
    }
  }
  Files files;
  const auto& names = (keep & kUnsyncedNames) != 0 ? current_names : durable_names;
  for (const auto& [path, inode] : names) {
    // A file in a directory whose own name a cut lost is gone with it.
    bool lost = false;
    for (const std::string& dir : current_dirs) {
      // One lost directory anywhere above the file is enough. The names in current_dirs end with a
      // separator, so "out/" does not match a path under "outbox/".
      bool kept = (keep & kUnsyncedNames) != 0 || durable_dirs.count(dir) != 0;
      if (!kept && path.compare(0, dir.size(), dir) == 0) lost = true;
    }
    if (lost) continue;
    std::size_t at = static_cast<std::size_t>(inode);
    // The locked mark is read as it stands when CutAfter is called, not replayed from the journal.
    // The current bytes are then taken whole, with their truncations and overwrites.
    bool appended = (keep & kUnsyncedAppends) != 0 && inodes_[at].locked;
    files[path] = appended ? current[at] : durable[at];
  }
  return files;
}

void CrashFileSystem::Record(Event::Kind kind, int inode, std::uint64_t offset, std::string text) {
  // The event takes the value count_ has now, so callers count first. Two events recorded for one
  // operation share a number, and no cut can fall between them.
  events_.push_back(Event{kind, count_, inode, offset, std::move(text)});
}

void CrashFileSystem::Wrote(int inode, std::uint64_t offset, const void* data, std::size_t n) {
  // The bytes are copied because the buffer is the caller's and may change before the replay.
  Record(Event::Kind::kWrite, inode, offset, std::string(static_cast<const char*>(data), n));
}

void CrashFileSystem::Truncated(int inode, std::uint64_t length) {
  Record(Event::Kind::kTruncate, inode, length, "");
}

void CrashFileSystem::Synced(int inode) {
  Record(Event::Kind::kSyncFile, inode, 0, "");
}

int CrashFileSystem::NewInode(bool locked) {
  inodes_.push_back(Inode{"", locked});
  // The number is a position in inodes_ and is kept in events and open files, so entries must not
  // be removed or reordered.
  return static_cast<int>(inodes_.size() - 1);
}

// Finds the inode of a name, registering a file that was there before the journal knew it: its
// present bytes and name count as durable from the start. It therefore has to be called before the
// operation that changes the file. It goes through inner(), so looking does not shift the
// operation numbers. The result is -1 when there is no regular file or it cannot be opened.
int CrashFileSystem::InodeOf(const std::string& path) {
  auto known = names_.find(path);
  if (known != names_.end()) return known->second;
  if (!inner().IsFile(path)) return -1;
  std::unique_ptr<platform::File> file = inner().OpenRead(path);
  if (file == nullptr) return -1;
  int inode = NewInode(false);
  inodes_[static_cast<std::size_t>(inode)].before = ReadAll(*file);
  names_before_[path] = inode;
  names_[path] = inode;
  return inode;
}

std::unique_ptr<platform::File> CrashFileSystem::Wrap(std::unique_ptr<platform::File> file,
                                                      int inode) {
  if (file == nullptr) return nullptr;
  return std::make_unique<CrashFile>(*this, std::move(file), inode);
}

std::unique_ptr<platform::File> CrashFileSystem::OpenRead(std::string_view path, std::string* why) {
  Count();
  // A file that is only read is not registered, so CutAfter leaves it out unless another operation
  // names it.
  return Wrap(inner().OpenRead(path, why), -1);
}

std::unique_ptr<platform::File> CrashFileSystem::OpenRegular(std::string_view base,
                                                             std::string_view relative,
                                                             platform::EntryKind* kind,
                                                             std::string* why) {
  Count();
  return Wrap(inner().OpenRegular(base, relative, kind, why), -1);
}

std::unique_ptr<platform::File> CrashFileSystem::Create(std::string_view path, std::string* why) {
  std::string name(path);
  // Must come before the create, which empties an existing file: the old bytes are what a cut may
  // have to bring back.
  int inode = InodeOf(name);
  Count();
  std::unique_ptr<platform::File> file = inner().Create(path, why);
  if (file == nullptr) return nullptr;
  // An existing file keeps its inode and is recorded as cut to nothing, so its old bytes stay
  // durable until the next successful Sync.
  if (inode >= 0) {
    Truncated(inode, 0);
  } else {
    inode = NewInode(false);
    names_[name] = inode;
    Record(Event::Kind::kLink, inode, 0, name);
  }
  return Wrap(std::move(file), inode);
}

// A file opened under its lock (the queue's, the log's, the serial
// record's): the name the open created is recorded, and the file is marked
// as one that is appended to under a lock.
std::unique_ptr<platform::File> CrashFileSystem::Locked(std::unique_ptr<platform::File> file,
                                                        const std::string& name, int inode) {
  if (file == nullptr) return nullptr;
  if (inode < 0) {
    inode = NewInode(true);
    names_[name] = inode;
    Record(Event::Kind::kLink, inode, 0, name);
  }
  // Also marks a file that was registered earlier without a lock, for example by Create or by
  // InodeOf.
  inodes_[static_cast<std::size_t>(inode)].locked = true;
  return Wrap(std::move(file), inode);
}

std::unique_ptr<platform::File> CrashFileSystem::OpenLocked(std::string_view path, bool create,
                                                            std::string* why) {
  std::string name(path);
  int inode = InodeOf(name);
  Count();
  std::unique_ptr<platform::File> file = inner().OpenLocked(path, create, why);
  return Locked(std::move(file), name, inode);
}

std::unique_ptr<platform::File> CrashFileSystem::TryOpenLocked(std::string_view path, bool* busy,
                                                               std::string* why) {
  std::string name(path);
  int inode = InodeOf(name);
  Count();
  std::unique_ptr<platform::File> file = inner().TryOpenLocked(path, busy, why);
  return Locked(std::move(file), name, inode);
}

std::unique_ptr<platform::File> CrashFileSystem::CreateUnnamed(std::string_view directory,
                                                               std::string* why) {
  Count();
  std::unique_ptr<platform::File> file = inner().CreateUnnamed(directory, why);
  if (file == nullptr) return nullptr;
  // No link is recorded, so the bytes written here appear in no result until a publish gives the
  // inode a name.
  return Wrap(std::move(file), NewInode(false));
}

platform::PublishResult CrashFileSystem::Publish(platform::File& file, std::string_view path,
                                                 std::string* why) {
  Count();
  return Named(file, path, ForwardingFileSystem::Publish(file, path, why));
}

platform::PublishResult CrashFileSystem::PublishReplacing(platform::File& file,
                                                          std::string_view path, std::string* why) {
  // The name held the file that was there before until this step: the
  // registration records that file's bytes first.
  InodeOf(std::string(path));
  Count();
  return Named(file, path, ForwardingFileSystem::PublishReplacing(file, path, why));
}

platform::PublishResult CrashFileSystem::Named(platform::File& file, std::string_view path,
                                               platform::PublishResult result) {
  // A file not wrapped by this class gives null, and one opened for reading has inode -1; in both
  // cases the result is passed on with nothing recorded.
  auto* crash = dynamic_cast<CrashFile*>(&file);
  if (result == platform::PublishResult::kDone && crash != nullptr && crash->inode() >= 0) {
    names_[std::string(path)] = crash->inode();
    Record(Event::Kind::kLink, crash->inode(), 0, std::string(path));
  }
  return result;
}

bool CrashFileSystem::SyncDirectory(std::string_view path) {
  Count();
  bool ok = inner().SyncDirectory(path);
  if (ok) {
    std::string directory(path);
    // The closing separator makes the text equal to what DirectoryOf returns for the entries. An
    // empty path stays empty, to match bare names.
    if (!directory.empty() && directory.back() != '/' && directory.back() != '\\') {
      directory += '/';
    }
    Record(Event::Kind::kSyncDirectory, -1, 0, directory);
  }
  return ok;
}

bool CrashFileSystem::Remove(std::string_view path) {
  std::string name(path);
  // Registered before the removal, while the bytes can still be read: until the directory is
  // synced, a cut may bring the file back.
  int inode = InodeOf(name);
  Count();
  bool ok = inner().Remove(path);
  if (ok && inode >= 0) {
    names_.erase(name);
    Record(Event::Kind::kUnlink, inode, 0, name);
  }
  return ok;
}

platform::PublishResult CrashFileSystem::Rename(std::string_view from, std::string_view to) {
  std::string old_name(from), new_name(to);
  int inode = InodeOf(old_name);
  Count();
  platform::PublishResult result = inner().Rename(from, to);
  if (result == platform::PublishResult::kDone && inode >= 0) {
    // Only the name moves. The inode keeps its bytes and their state, so what was not synced under
    // the old name is not synced under the new one either.
    names_.erase(old_name);
    names_[new_name] = inode;
    // Each name belongs to its own directory. After a move from a/ to b/ with only b/ synced, a
    // cut without kUnsyncedNames finds the file under both names, provided the old one was
    // durable.
    Record(Event::Kind::kLink, inode, 0, new_name);
    Record(Event::Kind::kUnlink, inode, 0, old_name);
  }
  return result;
}

bool CrashFileSystem::MakeDirectory(std::string_view path, std::string* why) {
  std::string directory(path);
  if (directory.empty() || (directory.back() != '/' && directory.back() != '\\')) {
    directory += '/';
  }
  // Asked beforehand, because a directory that was already there must not be recorded as made:
  // CutAfter would treat it as lost and drop the files in it.
  bool existed = inner().FindEntry(path) == platform::EntryState::kTaken;
  Count();
  bool ok = inner().MakeDirectory(path, why);
  if (ok && !existed) Record(Event::Kind::kMakeDirectory, -1, 0, directory);
  return ok;
}

platform::EntryState CrashFileSystem::FindEntry(std::string_view path) {
  Count();
  return inner().FindEntry(path);
}

platform::LockResult CrashFileSystem::LockDirectory(std::string_view path, int wait_seconds,
                                                    platform::Clock& clock,
                                                    std::unique_ptr<platform::File>* lock) {
  Count();
  std::unique_ptr<platform::File> held;
  platform::LockResult result = inner().LockDirectory(path, wait_seconds, clock, &held);
  // The caller's pointer is set only when the lock was taken. Inode -1 keeps the lock file out of
  // the results, though operations on it are still counted.
  if (result == platform::LockResult::kLocked) *lock = Wrap(std::move(held), -1);
  return result;
}

CrashFileSystem::Files FilesBelow(const std::filesystem::path& root) {
  CrashFileSystem::Files files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    // The keys are paths spelled from root as it was given, so they match those of CutAfter only
    // if the program under test used the same spelling.
    if (entry.is_regular_file()) files[entry.path().string()] = ReadFile(entry.path());
  }
  return files;
}

void RestoreFiles(const std::filesystem::path& root, const CrashFileSystem::Files& files) {
  // FilesBelow returns a finished copy, so removing and rewriting files inside the loop cannot
  // disturb a directory walk. Files that already match are not written again.
  for (const auto& [path, bytes] : FilesBelow(root)) {
    auto wanted = files.find(path);
    if (wanted == files.end()) {
      std::filesystem::remove(path);
    } else if (wanted->second != bytes) {
      WriteFile(path, wanted->second);
    }
  }
  // Puts back what the tree lacks, such as a file whose removal was lost in the cut; files already
  // present were settled by the first loop.
  for (const auto& [path, bytes] : files) {
    if (!std::filesystem::exists(path)) WriteFile(path, bytes);
  }
}

}  // namespace quorbel::testing
