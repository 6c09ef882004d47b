#ifndef QUORBEL_FIDO_MESSAGE_WRITER_H_
#define QUORBEL_FIDO_MESSAGE_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fido/message_text.h"
#include "fido/queue_line.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/stop_signal.h"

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

// A message written whole into a file of its own that nothing takes for a
// message yet (no name, or a temporary one), its bytes on their way to the
// disk. Destroying it removes the file.
struct WrittenMessage {
  std::unique_ptr<platform::File> file;  // open; null from a writer of no files
  std::string hold_dir;
  std::uint32_t serial = 0;  // the MSGID serial, taken and counted
  SerialPlace serial_place;  // where it stands in the file
  bool durable = false;      // its bytes synced since they were last written
};

// A writer that turns one section into one message file in the hold
// directory. Each writer keeps its own message counter.
//
// A message is made in two steps, so that many share the wait for the
// disk: Write() writes it under no name and starts its bytes on their way;
// Name() gives it its final name once they are on the disk. Between the
// two, no robot or tosser can take it.
class MessageWriter {
 public:
  virtual ~MessageWriter() = default;

  // Writes one message whole under no name and starts its write-back;
  // nothing when no message was written (no file is left behind, the
  // counter unchanged). Its serial is taken and counted as written from
  // here on: no later message of the writer takes it again.
  virtual std::optional<WrittenMessage> Write(const MessageRequest& request) = 0;

  // Makes the message's bytes durable (once: nothing when Sync() made them
  // so already), then gives it its final name and returns that, the whole
  // path; nothing when it could not be done (the file goes with
  // `message`). The name is durable once the caller has synced the hold
  // directory.
  virtual std::optional<std::string> Name(WrittenMessage& message) = 0;

  // The queue line's kind character of what this writer writes.
  virtual QueuedKind QueueKind() const = 0;

  // Makes the bytes of every message of `batch` durable, one after the
  // other (their write-back began as each was written, so that one commit
  // of the file system's journal serves them all), and only then names
  // them, in order: no name is given before every byte of the batch is on
  // the disk. The names given go to *named; returns the count of messages
  // lost (a failed sync or name). Empties `batch`.
  std::size_t NameAll(std::vector<WrittenMessage>* batch, std::vector<std::string>* named);
};

// Syncs the message's file unless that was done since it was last
// written; true when its bytes are durable.
bool Sync(WrittenMessage& message);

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
// built and dropped. `stop` ends the writer's wait for a serial at once.
std::unique_ptr<MessageWriter> MakeMessageWriter(std::string_view output_kind,
                                                 platform::FileSystem& fs, platform::Clock& clock,
                                                 platform::StopSignal& stop);

}  // namespace quorbel::fido

#endif  // QUORBEL_FIDO_MESSAGE_WRITER_H_
