#ifndef QUORBEL_FIDO_MESSAGE_WRITER_H_
#define QUORBEL_FIDO_MESSAGE_WRITER_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fido/message_text.h"
#include "fido/queue_line.h"
#include "platform/clock.h"
#include "platform/file_system.h"

namespace quorbel::fido {

// The texts handed to a message writer for one section.
struct MessageRequest {
  std::string_view own_address_text;   // for the MSGID and origin lines, unchanged
  std::string_view own_address;        // parsed: the message's origin
  std::string_view recipient_address;  // parsed: the destination
  std::string_view subject;
  std::string_view to_name;
  std::string_view from_name;
  std::string_view packet_password;  // packets only
  std::string_view section_file;     // its lines become the body
  std::string_view hold_dir;         // ends with a separator
  std::string_view origin_text;
  // The section file's bytes when its writer still holds them all in
  // memory: read instead of the file, which holds the same.
  std::optional<std::string_view> section_bytes = std::nullopt;
  // The program that writes it: the plug-in unless said otherwise.
  ProgramLines program = {};
};

// A writer that turns one section into one message file in the hold
// directory. Each writer keeps its own message counter.
class MessageWriter {
 public:
  virtual ~MessageWriter() = default;

  // Writes the message complete under its final name, its bytes on the
  // disk before the name is given, and returns that name, the whole path;
  // nothing when no message was written (no partial file is left behind).
  // The name is durable once the caller has synced the hold directory.
  virtual std::optional<std::string> Write(const MessageRequest& request) = 0;

  // The queue line's kind character of what this writer writes.
  virtual QueuedKind QueueKind() const = 0;
};

// The path of a file just made in the hold directory as the queue line
// must carry it: the directory spelt as found on disk (a robot's `Hold`
// for the program's HOLD), so that a program on a case-sensitive host can
// open it. The directory is looked up once for each writer.
class DiskSpelling {
 public:
  // `path`, which is `directory` followed by a file name spelt as created.
  std::string Of(platform::FileSystem& fs, std::string_view directory, std::string_view path);

 private:
  std::string directory_;
  std::string found_;
};

// The writer that an output kind (argument 8, upper case) selects: "N"
// stored messages, "P" packets; null for any other kind, whose sections are
// built and dropped.
std::unique_ptr<MessageWriter> MakeMessageWriter(std::string_view output_kind,
                                                 platform::FileSystem& fs, platform::Clock& clock);

}  // namespace quorbel::fido

#endif  // QUORBEL_FIDO_MESSAGE_WRITER_H_
