#ifndef QUORBEL_TESTS_SUPPORT_FORWARDING_FILE_SYSTEM_H_
#define QUORBEL_TESTS_SUPPORT_FORWARDING_FILE_SYSTEM_H_

// The forwarding bases of the test doubles, after leveldb's EnvWrapper: each
// delegates every call to what it wraps, so that a double derives from one
// and overrides only what it changes. tests/doubles_test.cpp checks that
// every call of File and FileSystem reaches the wrapped one, through these
// bases and through each double.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace quorbel::testing {

// A file that passes every call on to the file it owns.
class ForwardingFile : public platform::File {
 public:
  explicit ForwardingFile(std::unique_ptr<platform::File> inner) : inner_(std::move(inner)) {}

  std::int64_t Read(void* buffer, std::size_t n, std::string* why = nullptr) override {
    return inner_->Read(buffer, n, why);
  }
  bool Write(const void* data, std::size_t n, std::string* why = nullptr) override {
    return inner_->Write(data, n, why);
  }
  bool Seek(std::uint64_t offset) override { return inner_->Seek(offset); }
  std::int64_t ReadAt(std::uint64_t offset, void* buffer, std::size_t n,
                      std::string* why = nullptr) override {
    return inner_->ReadAt(offset, buffer, n, why);
  }
  bool WriteAt(std::uint64_t offset, const void* data, std::size_t n,
               std::string* why = nullptr) override {
    return inner_->WriteAt(offset, data, n, why);
  }
  bool Truncate(std::uint64_t length) override { return inner_->Truncate(length); }
  bool Size(std::uint64_t* size) override { return inner_->Size(size); }
  bool Sync(std::string* why = nullptr) override { return inner_->Sync(why); }
  void StartSync() override { inner_->StartSync(); }
  bool Close(std::string* why = nullptr) override { return inner_->Close(why); }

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
// back (Publish, PublishReplacing) may be wrapped in ForwardingFile layers;
// the wrapped file system gets its own file.
class ForwardingFileSystem : public platform::FileSystem {
 public:
  explicit ForwardingFileSystem(platform::FileSystem& inner) : inner_(inner) {}

  std::unique_ptr<platform::File> OpenRead(std::string_view path,
                                           std::string* why = nullptr) override {
    return inner_.OpenRead(path, why);
  }
  std::unique_ptr<platform::File> OpenRegular(std::string_view base, std::string_view relative,
                                              platform::EntryKind* kind,
                                              std::string* why = nullptr) override {
    return inner_.OpenRegular(base, relative, kind, why);
  }
  std::unique_ptr<platform::File> Create(std::string_view path,
                                         std::string* why = nullptr) override {
    return inner_.Create(path, why);
  }
  std::unique_ptr<platform::File> OpenLocked(std::string_view path, bool create,
                                             std::string* why = nullptr) override {
    return inner_.OpenLocked(path, create, why);
  }
  std::unique_ptr<platform::File> TryOpenLocked(std::string_view path, bool* busy,
                                                std::string* why = nullptr) override {
    return inner_.TryOpenLocked(path, busy, why);
  }
  std::unique_ptr<platform::File> CreateUnnamed(std::string_view directory,
                                                std::string* why = nullptr) override {
    return inner_.CreateUnnamed(directory, why);
  }
  platform::PublishResult Publish(platform::File& file, std::string_view path,
                                  std::string* why = nullptr) override {
    return inner_.Publish(ForwardingFile::Innermost(file), path, why);
  }
  platform::PublishResult PublishReplacing(platform::File& file, std::string_view path,
                                           std::string* why = nullptr) override {
    return inner_.PublishReplacing(ForwardingFile::Innermost(file), path, why);
  }
  bool SyncDirectory(std::string_view path) override { return inner_.SyncDirectory(path); }
  bool Remove(std::string_view path) override { return inner_.Remove(path); }
  platform::PublishResult Rename(std::string_view from, std::string_view to) override {
    return inner_.Rename(from, to);
  }
  bool MakeDirectory(std::string_view path, std::string* why = nullptr) override {
    return inner_.MakeDirectory(path, why);
  }
  platform::EntryState FindEntry(std::string_view path) override { return inner_.FindEntry(path); }
  bool IsFile(std::string_view path) override { return inner_.IsFile(path); }
  bool IsFileAsSpelt(std::string_view path) override { return inner_.IsFileAsSpelt(path); }
  std::string Resolve(std::string_view path) override { return inner_.Resolve(path); }
  platform::LockResult LockDirectory(std::string_view path, int wait_seconds,
                                     platform::Clock& clock,
                                     std::unique_ptr<platform::File>* lock) override {
    return inner_.LockDirectory(path, wait_seconds, clock, lock);
  }
  platform::PathKind KindOfPath(std::string_view path, std::string* why = nullptr) override {
    return inner_.KindOfPath(path, why);
  }
  bool ListDirectory(std::string_view path, std::vector<std::string>* names,
                     std::string* why = nullptr) override {
    return inner_.ListDirectory(path, names, why);
  }
  std::string TemporaryDirectory() override { return inner_.TemporaryDirectory(); }
  std::unique_ptr<platform::File> StandardInput() override { return inner_.StandardInput(); }
  bool MakeTemporaryDirectory(std::string* path, std::string* why = nullptr) override {
    return inner_.MakeTemporaryDirectory(path, why);
  }
  bool RemoveTree(std::string_view path) override { return inner_.RemoveTree(path); }
  std::string AbsolutePath(std::string_view path) override { return inner_.AbsolutePath(path); }

 protected:
  platform::FileSystem& inner() { return inner_; }

 private:
  platform::FileSystem& inner_;
};

}  // namespace quorbel::testing

#endif  // QUORBEL_TESTS_SUPPORT_FORWARDING_FILE_SYSTEM_H_
