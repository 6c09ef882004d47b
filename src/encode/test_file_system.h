#ifndef QUORBEL_ENCODE_TEST_FILE_SYSTEM_H_
#define QUORBEL_ENCODE_TEST_FILE_SYSTEM_H_

// For the unit tests only: an in-memory source file and a wrapper around the
// host's file system that cuts reads short and makes chosen operations fail.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace quorbel::encode::test_files {

// Faults to inject, counted over the whole test.
struct Faults {
  std::size_t max_read = 0;           // 0: reads deliver what is asked
  std::int64_t fail_read_after = -1;  // bytes read before reads fail
  int fail_write_call = 0;            // the n-th write of a created file fails (from 1)
  bool fail_truncate = false;
  bool fail_close_of_created = false;
  bool fail_create = false;

  // What was done.
  int creates = 0;
  int writes = 0;
  std::int64_t read = 0;
};

// A file that hands every call to `inner`, with the faults applied.
class FaultyFile : public platform::File {
 public:
  FaultyFile(std::unique_ptr<platform::File> inner, Faults* faults, bool created)
      : inner_(std::move(inner)), faults_(faults), created_(created) {}

  std::int64_t Read(void* buffer, std::size_t n) override {
    if (faults_->max_read != 0) n = std::min(n, faults_->max_read);
    if (faults_->fail_read_after >= 0) {
      std::int64_t left = faults_->fail_read_after - faults_->read;
      if (left <= 0) return -1;
      n = std::min(n, static_cast<std::size_t>(left));
    }
    std::int64_t got = inner_->Read(buffer, n);
    if (got > 0) faults_->read += got;
    return got;
  }
  bool Write(const void* data, std::size_t n) override {
    if (created_ && ++faults_->writes == faults_->fail_write_call) return false;
    return inner_->Write(data, n);
  }
  bool Seek(std::uint64_t offset) override { return inner_->Seek(offset); }
  bool Truncate(std::uint64_t length) override {
    if (created_ && faults_->fail_truncate) return false;
    return inner_->Truncate(length);
  }
  bool Size(std::uint64_t* size) override { return inner_->Size(size); }
  bool Close() override {
    bool closed = inner_->Close();
    return closed && !(created_ && faults_->fail_close_of_created);
  }

 private:
  std::unique_ptr<platform::File> inner_;
  Faults* faults_;
  bool created_;
};

// The host's file system with the faults applied to files opened for
// reading and to files created.
class FaultyFileSystem : public platform::FileSystem {
 public:
  explicit FaultyFileSystem(Faults* faults) : host_(platform::HostFileSystem()), faults_(faults) {}

  std::unique_ptr<platform::File> OpenRead(std::string_view path) override {
    auto file = host_.OpenRead(path);
    if (file == nullptr) return nullptr;
    return std::make_unique<FaultyFile>(std::move(file), faults_, false);
  }
  std::unique_ptr<platform::File> OpenRegular(std::string_view base, std::string_view relative,
                                              platform::EntryKind* kind) override {
    auto file = host_.OpenRegular(base, relative, kind);
    if (file == nullptr) return nullptr;
    return std::make_unique<FaultyFile>(std::move(file), faults_, false);
  }
  std::unique_ptr<platform::File> Create(std::string_view path) override {
    ++faults_->creates;
    if (faults_->fail_create) return nullptr;
    auto file = host_.Create(path);
    if (file == nullptr) return nullptr;
    return std::make_unique<FaultyFile>(std::move(file), faults_, true);
  }
  std::unique_ptr<platform::File> OpenLocked(std::string_view path, bool create) override {
    return host_.OpenLocked(path, create);
  }
  std::unique_ptr<platform::File> TryOpenLocked(std::string_view path, bool* busy) override {
    return host_.TryOpenLocked(path, busy);
  }
  std::unique_ptr<platform::File> CreateUnnamed(std::string_view directory) override {
    return host_.CreateUnnamed(directory);
  }
  platform::PublishResult Publish(platform::File& file, std::string_view path) override {
    return host_.Publish(file, path);
  }
  bool Remove(std::string_view path) override { return host_.Remove(path); }
  platform::EntryState FindEntry(std::string_view path) override { return host_.FindEntry(path); }
  bool IsFile(std::string_view path) override { return host_.IsFile(path); }
  std::string Resolve(std::string_view path) override { return host_.Resolve(path); }
  platform::LockResult LockDirectory(std::string_view path, int wait_seconds,
                                     std::unique_ptr<platform::File>* lock) override {
    return host_.LockDirectory(path, wait_seconds, lock);
  }

 private:
  platform::FileSystem& host_;
  Faults* faults_;
};

// A read-only file of bytes in memory that delivers at most `max_read`
// bytes per read (0: any number) and fails once `fail_after` bytes have
// been read (-1: never).
class MemoryFile : public platform::File {
 public:
  explicit MemoryFile(std::string content, std::size_t max_read = 0, std::int64_t fail_after = -1)
      : content_(std::move(content)), max_read_(max_read), fail_after_(fail_after) {}

  std::int64_t Read(void* buffer, std::size_t n) override {
    if (fail_after_ >= 0 && static_cast<std::int64_t>(position_) >= fail_after_) return -1;
    if (max_read_ != 0) n = std::min(n, max_read_);
    n = std::min(n, content_.size() - position_);
    std::memcpy(buffer, content_.data() + position_, n);
    position_ += n;
    return static_cast<std::int64_t>(n);
  }
  bool Write(const void*, std::size_t) override { return false; }
  bool Seek(std::uint64_t offset) override {
    position_ = std::min<std::size_t>(offset, content_.size());
    return true;
  }
  bool Truncate(std::uint64_t) override { return false; }
  bool Size(std::uint64_t* size) override {
    *size = content_.size();
    return true;
  }
  bool Close() override { return true; }

 private:
  std::string content_;
  std::size_t position_ = 0;
  std::size_t max_read_;
  std::int64_t fail_after_;
};

}  // namespace quorbel::encode::test_files

#endif  // QUORBEL_ENCODE_TEST_FILE_SYSTEM_H_
