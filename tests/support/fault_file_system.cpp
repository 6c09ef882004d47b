#include "tests/support/fault_file_system.h"

namespace quorbel::testing {
namespace {

using Operation = FaultFileSystem::Operation;

class FaultFile : public platform::File {
 public:
  FaultFile(FaultFileSystem& fs, std::unique_ptr<platform::File> inner, std::string path,
            std::uint64_t handle, Operation opened_by)
      : fs_(fs),
        inner_(std::move(inner)),
        path_(std::move(path)),
        handle_(handle),
        opened_by_(opened_by) {}

  std::int64_t Read(void* buffer, std::size_t n) override {
    if (Fails(Operation::kRead, false)) return -1;
    return inner_->Read(buffer, n);
  }

  bool Write(const void* data, std::size_t n) override {
    if (Fails(Operation::kWrite, true)) {
      inner_->Write(data, n / 2);
      return false;
    }
    return inner_->Write(data, n);
  }

  bool Seek(std::uint64_t offset) override {
    return !Fails(Operation::kSeek, false) && inner_->Seek(offset);
  }
  bool Truncate(std::uint64_t length) override {
    return !Fails(Operation::kTruncate, false) && inner_->Truncate(length);
  }
  bool Size(std::uint64_t* size) override {
    return !Fails(Operation::kSize, false) && inner_->Size(size);
  }

  bool Close() override {
    // The file is closed either way, as close(2) leaves it after EIO.
    bool fails = Fails(Operation::kClose, false);
    bool closed = inner_->Close();
    return closed && !fails;
  }

  platform::File& inner() { return *inner_; }

 private:
  bool Fails(Operation operation, bool needs_space) {
    return fs_.Fails(operation, path_, needs_space, handle_, opened_by_);
  }

  FaultFileSystem& fs_;
  std::unique_ptr<platform::File> inner_;
  std::string path_;
  std::uint64_t handle_;
  Operation opened_by_;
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
    case Operation::kTryOpenLocked:
      return "try-open-locked";
  }
  return "?";
}

void FaultFileSystem::FailAt(std::uint64_t k, Mode mode) {
  count_ = 0;
  fail_at_ = k;
  mode_ = mode;
  faults_ = 0;
  log_.clear();
  entries_.clear();
  seen_.clear();
  handles_ = 0;
}

std::string FaultFileSystem::Describe(std::uint64_t k) const {
  if (k == 0 || k > log_.size()) return "operation " + std::to_string(k);
  return "operation " + std::to_string(k) + " (" + log_[k - 1] + ")";
}

bool FaultFileSystem::Fails(Operation operation, std::string_view path, bool needs_space,
                            std::uint64_t handle, Operation opened_by) {
  ++count_;
  if (logging_) {
    log_.push_back(std::string(OperationName(operation)) + " " + std::string(path));
    std::string key = std::to_string(static_cast<int>(operation)) + " " + std::to_string(handle);
    if (handle == 0) key += " " + std::string(path);
    std::uint64_t nth = ++seen_[key];
    entries_.push_back(
        Entry{operation, std::string(path), handle == 0 ? operation : opened_by, handle, nth});
  }
  bool fails = false;
  if (fail_at_ != 0) {
    switch (mode_) {
      case Mode::kOnce:
        fails = count_ == fail_at_;
        break;
      case Mode::kFromThen:
        fails = count_ >= fail_at_;
        break;
      case Mode::kDiskFull:
        fails = count_ >= fail_at_ && needs_space;
        break;
    }
  }
  if (fails) ++faults_;
  return fails;
}

std::unique_ptr<platform::File> FaultFileSystem::Wrap(std::unique_ptr<platform::File> file,
                                                      std::string_view path, Operation opened_by) {
  if (file == nullptr) return nullptr;
  return std::make_unique<FaultFile>(*this, std::move(file), std::string(path), ++handles_,
                                     opened_by);
}

std::unique_ptr<platform::File> FaultFileSystem::OpenRead(std::string_view path) {
  if (Fails(Operation::kOpenRead, path, false)) return nullptr;
  return Wrap(inner_.OpenRead(path), path, Operation::kOpenRead);
}

std::unique_ptr<platform::File> FaultFileSystem::OpenRegular(std::string_view base,
                                                             std::string_view relative,
                                                             platform::EntryKind* kind) {
  // An open for reading like any other, as far as faults go.
  std::string path = std::string(base) + std::string(relative);
  if (Fails(Operation::kOpenRead, path, false)) {
    if (kind != nullptr) *kind = platform::EntryKind::kOther;
    return nullptr;
  }
  return Wrap(inner_.OpenRegular(base, relative, kind), path, Operation::kOpenRead);
}

std::unique_ptr<platform::File> FaultFileSystem::Create(std::string_view path) {
  // Emptying a file frees space, but a new one needs an entry.
  if (Fails(Operation::kCreate, path, !inner_.IsFile(path))) return nullptr;
  return Wrap(inner_.Create(path), path, Operation::kCreate);
}

std::unique_ptr<platform::File> FaultFileSystem::OpenLocked(std::string_view path, bool create) {
  if (Fails(Operation::kOpenLocked, path, create && !inner_.IsFile(path))) return nullptr;
  return Wrap(inner_.OpenLocked(path, create), path, Operation::kOpenLocked);
}

std::unique_ptr<platform::File> FaultFileSystem::TryOpenLocked(std::string_view path, bool* busy) {
  if (Fails(Operation::kTryOpenLocked, path, !inner_.IsFile(path))) {
    *busy = false;
    return nullptr;
  }
  return Wrap(inner_.TryOpenLocked(path, busy), path, Operation::kTryOpenLocked);
}

std::unique_ptr<platform::File> FaultFileSystem::CreateUnnamed(std::string_view directory) {
  if (Fails(Operation::kCreateUnnamed, directory, true)) return nullptr;
  std::string name(directory);
  name += "<unnamed>";
  return Wrap(inner_.CreateUnnamed(directory), name, Operation::kCreateUnnamed);
}

platform::PublishResult FaultFileSystem::Publish(platform::File& file, std::string_view path) {
  if (Fails(Operation::kPublish, path, true)) return platform::PublishResult::kError;
  auto* wrapped = dynamic_cast<FaultFile*>(&file);
  return inner_.Publish(wrapped != nullptr ? wrapped->inner() : file, path);
}

bool FaultFileSystem::Remove(std::string_view path) {
  if (Fails(Operation::kRemove, path, false)) return false;
  return inner_.Remove(path);
}

platform::EntryState FaultFileSystem::FindEntry(std::string_view path) {
  if (Fails(Operation::kFindEntry, path, false)) return platform::EntryState::kError;
  return inner_.FindEntry(path);
}

platform::LockResult FaultFileSystem::LockDirectory(std::string_view path, int wait_seconds,
                                                    std::unique_ptr<platform::File>* lock) {
  if (Fails(Operation::kLockDirectory, path, false)) return platform::LockResult::kUnlockable;
  std::unique_ptr<platform::File> inner;
  platform::LockResult result = inner_.LockDirectory(path, wait_seconds, &inner);
  if (result == platform::LockResult::kLocked) {
    *lock = Wrap(std::move(inner), path, Operation::kLockDirectory);
  }
  return result;
}

}  // namespace quorbel::testing
