/*
 * Passes file work on to the host's file system but answers both kinds of sync, of a file and of a
 * directory, with immediate success. The overrides that return a file send it through Wrap, which
 * puts an UnsyncedFile around it. An override that returned the inner file directly would bring
 * real syncs back for that file.
 */
#ifndef QUORBEL_TESTS_SUPPORT_UNSYNCED_FILE_SYSTEM_H_
#define QUORBEL_TESTS_SUPPORT_UNSYNCED_FILE_SYSTEM_H_

// The host's file system without its syncs, for sweeps that run hundreds
// of passes whose durability plays no part: they must not wait for the
// disk.

#include <memory>
#include <string_view>

#include "platform/file_system.h"
#include "tests/support/forwarding_file_system.h"

namespace quorbel::testing {

// The inherited constructor is what lets Wrap hand over the file to be forwarded to.
class UnsyncedFile : public ForwardingFile {
 public:
  using ForwardingFile::ForwardingFile;
  // Nothing is flushed and the error string is left untouched.
  bool Sync(std::string* = nullptr) override { return true; }
};

class UnsyncedFileSystem : public ForwardingFileSystem {
 public:
  UnsyncedFileSystem() : ForwardingFileSystem(platform::HostFileSystem()) {}
  std::unique_ptr<platform::File> OpenRead(std::string_view path, std::string* why) override {
    return Wrap(inner().OpenRead(path, why));
  }
  std::unique_ptr<platform::File> OpenRegular(std::string_view base, std::string_view relative,
                                              platform::EntryKind* kind,
                                              std::string* why) override {
    return Wrap(inner().OpenRegular(base, relative, kind, why));
  }
  std::unique_ptr<platform::File> Create(std::string_view path, std::string* why) override {
    return Wrap(inner().Create(path, why));
  }
  std::unique_ptr<platform::File> OpenLocked(std::string_view path, bool create,
                                             std::string* why) override {
    return Wrap(inner().OpenLocked(path, create, why));
  }
  // The inner call fills in busy and why; wrapping the result changes neither.
  std::unique_ptr<platform::File> TryOpenLocked(std::string_view path, bool* busy,
                                                std::string* why) override {
    return Wrap(inner().TryOpenLocked(path, busy, why));
  }
  std::unique_ptr<platform::File> CreateUnnamed(std::string_view directory,
                                                std::string* why) override {
    return Wrap(inner().CreateUnnamed(directory, why));
  }
  bool SyncDirectory(std::string_view) override { return true; }

 private:
  // Takes ownership of the file. A null result must stay null, since a wrapper around it would
  // look to the caller like an opened file.
  static std::unique_ptr<platform::File> Wrap(std::unique_ptr<platform::File> file) {
    if (file == nullptr) return nullptr;
    return std::make_unique<UnsyncedFile>(std::move(file));
  }
};

}  // namespace quorbel::testing

#endif  // QUORBEL_TESTS_SUPPORT_UNSYNCED_FILE_SYSTEM_H_
