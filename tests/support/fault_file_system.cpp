#include "tests/support/fault_file_system.h"

namespace quorbel::testing {
namespace {

using Operation = FaultFileSystem::Operation;

class FaultFile : public platform::File {
 public:
  FaultFile(FaultFileSystem& fs, std::unique_ptr<platform::File> inner, std::string path)
      : fs_(fs), inner_(std::move(inner)), path_(std::move(path)) {}

  std::int64_t Read(void* buffer, std::size_t n) override {
    if (fs_.Fails(Operation::kRead, path_)) return -1;
    return inner_->Read(buffer, n);
  }

  bool Write(const void* data, std::size_t n) override {
    if (fs_.Fails(Operation::kWrite, path_)) {
      inner_->Write(data, n / 2);
      return false;
    }
    return inner_->Write(data, n);
  }

  bool Seek(std::uint64_t offset) override {
    return !fs_.Fails(Operation::kSeek, path_) && inner_->Seek(offset);
  }
  bool Truncate(std::uint64_t length) override {
    return !fs_.Fails(Operation::kTruncate, path_) && inner_->Truncate(length);
  }
  bool Size(std::uint64_t* size) override {
    return !fs_.Fails(Operation::kSize, path_) && inner_->Size(size);
  }

  bool Close() override {
    // The file is closed either way, as close(2) leaves it after EIO.
    bool fails = fs_.Fails(Operation::kClose, path_);
    bool closed = inner_->Close();
    return closed && !fails;
  }

  platform::File& inner() { return *inner_; }

 private:
  FaultFileSystem& fs_;
  std::unique_ptr<platform::File> inner_;
  std::string path_;
};

}  // namespace

const char* FaultFileSystem::OperationName(Operation operation) {
  switch (operation) {
    case Operation::kOpenRead:
      return "open-read";
    case Operation::kCreate:
      return "create";
    case Operation::kOpenLocked:
      return "open-locked";
    case Operation::kCreateUnnamed:
      return "create-unnamed";
    case Operation::kRead:
      return "read";
    case Operation::kWrite:
      return "write";
    case Operation::kSeek:
      return "seek";
    case Operation::kTruncate:
      return "truncate";
    case Operation::kSize:
      return "size";
    case Operation::kClose:
      return "close";
    case Operation::kPublish:
      return "publish";
    case Operation::kRemove:
      return "remove";
    case Operation::kFindEntry:
      return "find-entry";
    case Operation::kLockDirectory:
      return "lock-directory";
  }
  return "?";
}

void FaultFileSystem::FailAt(std::uint64_t k, Mode mode) {
  count_ = 0;
  fail_at_ = k;
  mode_ = mode;
  faults_ = 0;
  log_.clear();
}

std::string FaultFileSystem::Describe(std::uint64_t k) const {
  if (k == 0 || k > log_.size()) return "operation " + std::to_string(k);
  return "operation " + std::to_string(k) + " (" + log_[k - 1] + ")";
}

bool FaultFileSystem::Fails(Operation operation, std::string_view path) {
  ++count_;
  if (logging_) log_.push_back(std::string(OperationName(operation)) + " " + std::string(path));
  bool fails = fail_at_ != 0 && (mode_ == Mode::kOnce ? count_ == fail_at_ : count_ >= fail_at_);
  if (fails) ++faults_;
  return fails;
}

std::unique_ptr<platform::File> FaultFileSystem::Wrap(std::unique_ptr<platform::File> file,
                                                      std::string_view path) {
  if (file == nullptr) return nullptr;
  return std::make_unique<FaultFile>(*this, std::move(file), std::string(path));
}

std::unique_ptr<platform::File> FaultFileSystem::OpenRead(std::string_view path) {
  if (Fails(Operation::kOpenRead, path)) return nullptr;
  return Wrap(inner_.OpenRead(path), path);
}

std::unique_ptr<platform::File> FaultFileSystem::Create(std::string_view path) {
  if (Fails(Operation::kCreate, path)) return nullptr;
  return Wrap(inner_.Create(path), path);
}

std::unique_ptr<platform::File> FaultFileSystem::OpenLocked(std::string_view path, bool create) {
  if (Fails(Operation::kOpenLocked, path)) return nullptr;
  return Wrap(inner_.OpenLocked(path, create), path);
}

std::unique_ptr<platform::File> FaultFileSystem::CreateUnnamed(std::string_view directory) {
  if (Fails(Operation::kCreateUnnamed, directory)) return nullptr;
  std::string name(directory);
  name += "<unnamed>";
  return Wrap(inner_.CreateUnnamed(directory), name);
}

platform::PublishResult FaultFileSystem::Publish(platform::File& file, std::string_view path) {
  if (Fails(Operation::kPublish, path)) return platform::PublishResult::kError;
  auto* wrapped = dynamic_cast<FaultFile*>(&file);
  return inner_.Publish(wrapped != nullptr ? wrapped->inner() : file, path);
}

bool FaultFileSystem::Remove(std::string_view path) {
  if (Fails(Operation::kRemove, path)) return false;
  return inner_.Remove(path);
}

platform::EntryState FaultFileSystem::FindEntry(std::string_view path) {
  if (Fails(Operation::kFindEntry, path)) return platform::EntryState::kError;
  return inner_.FindEntry(path);
}

std::unique_ptr<platform::File> FaultFileSystem::LockDirectory(std::string_view path) {
  if (Fails(Operation::kLockDirectory, path)) return nullptr;
  return Wrap(inner_.LockDirectory(path), path);
}

}  // namespace quorbel::testing
