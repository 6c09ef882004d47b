#ifndef QUORBEL_FIDO_STORED_MESSAGE_WRITER_H_
#define QUORBEL_FIDO_STORED_MESSAGE_WRITER_H_

#include <cstdint>
#include <optional>
#include <string>

#include "fido/message_output.h"
#include "fido/message_writer.h"
#include "fido/msgid_serial.h"

namespace quorbel::fido {

// Writes each section as a numbered stored netmail message (n.msg) in the
// hold directory: the 190-byte FTS-0001 header, the message text and CR NUL.
class StoredMessageWriter : public MessageWriter {
 public:
  // `stop` ends a wait for a serial at once (the message then fails).
  StoredMessageWriter(platform::FileSystem& fs, platform::Clock& clock, platform::StopSignal& stop);

  // Writes one stored message and returns
  // its whole path, the hold directory (spelt as on disk), the number and
  // ".msg". The number is the first free one at or above the number in the
  // hold directory's `lastread` (1 when it is missing or shorter than two
  // bytes). The message appears complete under its final name or not at
  // all, its bytes on the disk before it is named (the name itself becomes
  // durable with a sync of the hold directory, which the caller makes
  // before it queues the name): nothing returned leaves no file behind (an
  // address with a character outside the address set or without a zone, a
  // section file that cannot be read, a failed write, sync or close, a
  // number search that fails or finds all 65,536 names taken), and the
  // counter unchanged unless the message was written whole before it
  // failed (its serial is then counted as used). Once a search has found
  // all numbers taken, every later call fails at once: the hold directory
  // is not searched again in this run.
  std::optional<std::string> WriteNetmailMessage(const MessageRequest& request);

  // WriteNetmailMessage() in the two steps of a batch: the number is
  // searched for and taken by Name().
  std::optional<WrittenMessage> Write(const MessageRequest& request) override;
  std::optional<std::string> Name(WrittenMessage& message) override;
  QueuedKind QueueKind() const override { return QueuedKind::kStoredMessage; }
  // True once a search found every number taken.
  bool OutOfNames() const { return out_of_numbers_; }

  const MessageCounter& counter() const { return serials_.counter(); }

 private:
  // The number to start the search at, from `lastread`.
  std::uint16_t ReadLastRead(std::string_view hold_dir);

  platform::FileSystem& fs_;
  platform::Clock& clock_;
  SerialSource serials_;
  MessageOutput output_;
  DiskSpelling spelling_;

  // The search result of the last message written: every number from the
  // `lastread` value then read up to the number taken was in use, so while
  // `lastread` holds the same value the next search may start behind it.
  // That gives the same first free number without searching the run's own
  // messages again, which would make a run quadratic in its sections.
  bool have_last_ = false;
  std::uint16_t last_lastread_ = 0;
  std::uint16_t last_taken_ = 0;

  // Every one of the 65,536 numbers was taken: a search costs a look at each
  // of them, so one that has failed is not made again.
  bool out_of_numbers_ = false;
};

}  // namespace quorbel::fido

#endif  // QUORBEL_FIDO_STORED_MESSAGE_WRITER_H_
