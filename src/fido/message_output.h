#ifndef QUORBEL_FIDO_MESSAGE_OUTPUT_H_
#define QUORBEL_FIDO_MESSAGE_OUTPUT_H_

#include <cstddef>
#include <cstdint>

#include "platform/file_system.h"
#include "text/text_file.h"

namespace quorbel::fido {

// The buffered output of one writer: a single buffer for the writer's whole
// life, aimed at each message file in turn, so that a message costs a few
// writes and no allocation.
class MessageOutput {
 public:
  MessageOutput() : writer_(&target_) {}
  MessageOutput(const MessageOutput&) = delete;
  MessageOutput& operator=(const MessageOutput&) = delete;

  // Forgets anything buffered and aims the output at `file` from its start.
  text::BufferedWriter& Begin(platform::File* file) {
    target_.file = file;
    writer_.Restart();
    return writer_;
  }
  // Writes what is buffered; false when any write since Begin() failed.
  bool Finish() {
    bool ok = writer_.Flush();
    target_.file = nullptr;
    return ok;
  }

 private:
  // Passes the writes on to the file of the message being written.
  struct Target : platform::File {
    std::int64_t Read(void* buffer, std::size_t n, std::string* why = nullptr) override {
      return file == nullptr ? -1 : file->Read(buffer, n, why);
    }
    bool Write(const void* data, std::size_t n, std::string* why = nullptr) override {
      return file != nullptr && file->Write(data, n, why);
    }
    bool Seek(std::uint64_t offset) override { return file != nullptr && file->Seek(offset); }
    std::int64_t ReadAt(std::uint64_t offset, void* buffer, std::size_t n,
                        std::string* why = nullptr) override {
      return file == nullptr ? -1 : file->ReadAt(offset, buffer, n, why);
    }
    bool WriteAt(std::uint64_t offset, const void* data, std::size_t n,
                 std::string* why = nullptr) override {
      return file != nullptr && file->WriteAt(offset, data, n, why);
    }
    bool Truncate(std::uint64_t length) override {
      return file != nullptr && file->Truncate(length);
    }
    bool Size(std::uint64_t* size) override { return file != nullptr && file->Size(size); }
    bool Sync(std::string* why = nullptr) override { return file != nullptr && file->Sync(why); }
    void StartSync() override {
      if (file != nullptr) file->StartSync();
    }
    bool Close(std::string* = nullptr) override { return false; }  // the writer closes the file

    platform::File* file = nullptr;
  };

  Target target_;
  text::BufferedWriter writer_;
};

}  // namespace quorbel::fido

#endif  // QUORBEL_FIDO_MESSAGE_OUTPUT_H_
