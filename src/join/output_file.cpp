#include "join/output_file.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/ascii.h"
#include "platform/file_name.h"
#include "receive/section_reader.h"
#include "text/text_file.h"

namespace quorbel::join {

std::string RefusedName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return "it gives no file name";
  if (platform::HoldsAsciiControl(name)) return "the name holds a control character";
  switch (platform::HostNameRefusal(name)) {
    case platform::NameRefusal::kNone:
      return "";
    case platform::NameRefusal::kDeviceName:
      return "the name is that of a device here";
    case platform::NameRefusal::kForbiddenCharacter:
      return "the name holds a character that no file name here may hold";
    case platform::NameRefusal::kTrailingDotOrBlank:
      return "the name ends in a dot or blank, which a file name here loses";
  }
  return "";
}

namespace {

// Reads n bytes at `offset`; false when the file ends or fails first.
bool ReadAll(platform::File& file, std::uint64_t offset, char* buffer, std::size_t n) {
  while (n > 0) {
    std::int64_t got = file.ReadAt(offset, buffer, n);
    if (got <= 0) return false;
    offset += static_cast<std::uint64_t>(got);
    buffer += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

// Whether the regular file `name` in `directory` holds exactly the `size`
// bytes that `file` holds. A link or anything but a regular file is never
// opened, and so never the same.
bool SameBytes(platform::FileSystem& fs, const std::string& directory, std::string_view name,
               platform::File& file, std::uint64_t size) {
  std::unique_ptr<platform::File> there = fs.OpenRegular(directory, name, nullptr);
  std::uint64_t there_size = 0;
  if (there == nullptr || !there->Size(&there_size) || there_size != size) return false;
  std::vector<char> ours(64 * 1024), theirs(ours.size());
  for (std::uint64_t at = 0; at < size;) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(ours.size(), size - at));
    if (!ReadAll(file, at, ours.data(), n) || !ReadAll(*there, at, theirs.data(), n) ||
        std::memcmp(ours.data(), theirs.data(), n) != 0) {
      return false;
    }
    at += n;
  }
  return true;
}

}  // namespace

WriteResult WriteOutputFile(platform::FileSystem& fs, const WriteRequest& request,
                            const std::vector<const SectionCopy*>& sections,
                            std::vector<Input>& inputs, std::size_t* input,
                            const std::function<void(std::size_t)>& progress, std::string* why) {
  std::unique_ptr<platform::File> out = fs.CreateUnnamed(request.directory, why);
  if (out == nullptr) return WriteResult::kCannotCreate;
  text::BufferedWriter writer(out.get(), 256 * 1024);
  auto write_failed = [&] {
    if (why != nullptr) *why = writer.why();
    return WriteResult::kWriteFailed;
  };
  // The sections of one file usually lie in many inputs; one stays open.
  std::unique_ptr<platform::File> open;
  std::size_t open_input = SIZE_MAX;
  for (std::size_t k = 0; k < sections.size(); ++k) {
    const SectionCopy& copy = *sections[k];
    *input = copy.place.input;
    Input& source = inputs[copy.place.input];
    platform::File* file = source.kept.get();
    if (file == nullptr) {
      if (open_input != copy.place.input) {
        open = fs.OpenRead(source.texts(), why);
        open_input = copy.place.input;
      }
      if (open == nullptr) return WriteResult::kInputUnreadable;
      file = open.get();
    }
    receive::SectionPlace place{copy.body_offset, copy.body_end, copy.has_begin,
                                copy.data_lines,  copy.has_end,  copy.digest};
    switch (receive::ReadSection(*file, place, request.seed, writer, why)) {
      case receive::SectionReadResult::kDone:
        break;
      case receive::SectionReadResult::kUnreadable:
        return WriteResult::kInputUnreadable;
      case receive::SectionReadResult::kChanged:
        return WriteResult::kInputChanged;
    }
    if (!writer.ok()) return write_failed();
    if (progress) progress(k + 1);
  }
  if (!writer.Flush()) return write_failed();
  if (writer.position() != request.bytes) return WriteResult::kInputChanged;
  // A second run over the same messages, and one with the sections sent
  // again added, finds the file it wrote before: that is done.
  if (SameBytes(fs, request.directory, request.name, *out, request.bytes)) {
    return WriteResult::kAlreadyThere;
  }
  // Its bytes are on the disk before it takes the name: a file it replaces
  // is never traded for one that a power cut or a late error empties.
  if (!out->Sync(why)) return WriteResult::kWriteFailed;
  platform::PublishResult published = request.replace ? fs.PublishReplacing(*out, request.path, why)
                                                      : fs.Publish(*out, request.path, why);
  if (published == platform::PublishResult::kTaken) return WriteResult::kExists;
  if (published == platform::PublishResult::kError) return WriteResult::kWriteFailed;
  if (!out->Close(why)) {
    // Removing a file that replaced another would leave neither.
    if (request.replace) return WriteResult::kCloseFailed;
    fs.Remove(request.path);
    return WriteResult::kWriteFailed;
  }
  // The file is whole under its name; only the name's durability is in
  // doubt when this fails, and the file stays.
  if (!fs.SyncDirectory(request.directory)) return WriteResult::kNotDurable;
  return WriteResult::kWritten;
}

}  // namespace quorbel::join
