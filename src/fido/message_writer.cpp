#include "fido/message_writer.h"

#include "fido/packet_writer.h"
#include "fido/stored_message_writer.h"
#include "platform/ascii.h"
#include "platform/path.h"

namespace quorbel::fido {

std::string DiskSpelling::Of(platform::FileSystem& fs, std::string_view directory,
                             std::string_view path) {
  if (found_.empty() || directory != directory_) {
    directory_ = directory;
    found_ = directory;
    // Only the case of the letters is taken from the disk: the text stays
    // the program's own otherwise (its separators, a short name the host
    // would spell long), and a look-up that found something else entirely
    // changes nothing.
    std::string on_disk = fs.Resolve(directory);
    if (on_disk.size() == found_.size()) {
      for (std::size_t i = 0; i < found_.size(); ++i) {
        if (platform::IsPathSeparator(found_[i]) && platform::IsPathSeparator(on_disk[i])) continue;
        if (platform::AsciiUpper(found_[i]) != platform::AsciiUpper(on_disk[i])) {
          found_ = directory;
          break;
        }
        found_[i] = on_disk[i];
      }
    }
  }
  return found_ + std::string(path.substr(directory.size()));
}

bool Sync(WrittenMessage& message) {
  if (!message.durable) message.durable = message.file == nullptr || message.file->Sync();
  return message.durable;
}

std::size_t MessageWriter::NameAll(std::vector<WrittenMessage>* batch,
                                   std::vector<std::string>* named) {
  std::size_t lost = 0;
  for (WrittenMessage& message : *batch) Sync(message);
  for (WrittenMessage& message : *batch) {
    // A message whose bytes may be lost is never named.
    std::optional<std::string> path;
    if (message.durable) path = Name(message);
    if (path) {
      named->push_back(std::move(*path));
    } else {
      ++lost;
    }
  }
  batch->clear();
  return lost;
}

std::unique_ptr<MessageWriter> MakeMessageWriter(std::string_view output_kind,
                                                 platform::FileSystem& fs, platform::Clock& clock,
                                                 platform::StopSignal& stop) {
  if (output_kind == "N") return std::make_unique<StoredMessageWriter>(fs, clock, stop);
  if (output_kind == "P") return std::make_unique<PacketWriter>(fs, clock, stop);
  return nullptr;
}

}  // namespace quorbel::fido
