#ifndef QUORBEL_TESTS_SUPPORT_FORWARDING_FILE_SYSTEM_H_
#define QUORBEL_TESTS_SUPPORT_FORWARDING_FILE_SYSTEM_H_

// The forwarding bases of the test doubles, after leveldb's EnvWrapper: each
// delegates every call to what it wraps, so that a double derives from one
// and overrides only what it changes.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace quorbel::testing {

// A file that passes every call on to the file it owns.
class ForwardingFile : public platform::File {
 public:
  explicit ForwardingFile(std::unique_ptr<platform::File> inner) : inner_(std::move(inner)) {}

  std::int64_t Read(void* buffer, std::size_t n) override { return inner_->Read(buffer, n); }
  bool Write(const void* data, std::size_t n) override { return inner_->Write(data, n); }
  bool Seek(std::uint64_t offset) override { return inner_->Seek(offset); }
  bool Truncate(std::uint64_t length) override { return inner_->Truncate(length); }
  bool Size(std::uint64_t* size) override { return inner_->Size(size); }
  bool Sync() override { return inner_->Sync(); }
  bool Close() override { return inner_->Close(); }

  // The file below every forwarding layer: the one the wrapped file system
  // made, which is the one it can give a name.
  static platform::File& Innermost(platform::File& file) {
    platform::File* at = &file;
    while (auto* forwarding = dynamic_cast<ForwardingFile*>(at)) at = forwarding->inner_.get();
    return *at;
  }

 private:
  std::unique_ptr<platform::File> inner_;
};

// A file system that passes every call on to another one. Files it is given
// back (Publish) may be wrapped in ForwardingFile layers; the wrapped file
// system gets its own file.
class ForwardingFileSystem : public platform::FileSystem {
 public:
  explicit ForwardingFileSystem(platform::FileSystem& inner) : inner_(inner) {}

  std::unique_ptr<platform::File> OpenRead(std::string_view path) override {
    return inner_.OpenRead(path);
  }
  std::unique_ptr<platform::File> OpenRegular(std::string_view base, std::string_view relative,
                                              platform::EntryKind* kind) override {
    return inner_.OpenRegular(base, relative, kind);
  }
  std::unique_ptr<platform::File> Create(std::string_view path) override {
    return inner_.Create(path);
  }
  std::unique_ptr<platform::File> OpenLocked(std::string_view path, bool create) override {
    return inner_.OpenLocked(path, create);
  }
  std::unique_ptr<platform::File> TryOpenLocked(std::string_view path, bool* busy) override {
    return inner_.TryOpenLocked(path, busy);
  }
  std::unique_ptr<platform::File> CreateUnnamed(std::string_view directory) override {
    return inner_.CreateUnnamed(directory);
  }
  platform::PublishResult Publish(platform::File& file, std::string_view path) override {
    return inner_.Publish(ForwardingFile::Innermost(file), path);
  }
  bool SyncDirectory(std::string_view path) override { return inner_.SyncDirectory(path); }
  bool Remove(std::string_view path) override { return inner_.Remove(path); }
  platform::PublishResult Rename(std::string_view from, std::string_view to) override {
    return inner_.Rename(from, to);
  }
  bool MakeDirectory(std::string_view path) override { return inner_.MakeDirectory(path); }
  platform::EntryState FindEntry(std::string_view path) override { return inner_.FindEntry(path); }
  bool IsFile(std::string_view path) override { return inner_.IsFile(path); }
  bool IsFileAsSpelt(std::string_view path) override { return inner_.IsFileAsSpelt(path); }
  std::string Resolve(std::string_view path) override { return inner_.Resolve(path); }
  platform::LockResult LockDirectory(std::string_view path, int wait_seconds,
                                     std::unique_ptr<platform::File>* lock) override {
    return inner_.LockDirectory(path, wait_seconds, lock);
  }

 protected:
  platform::FileSystem& inner() { return inner_; }

 private:
  platform::FileSystem& inner_;
};

}  // namespace quorbel::testing

#endif  // QUORBEL_TESTS_SUPPORT_FORWARDING_FILE_SYSTEM_H_
