#include "fido/stored_message_writer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "fido/address.h"
#include "fido/layout.h"
#include "fido/message_date.h"
#include "fido/message_text.h"

namespace quorbel::fido {
namespace {

constexpr std::uint32_t kMessageNumbers = 65536;

// A header text field: the text with NUL as blank, cut to one less than
// the width, then a NUL and blanks up to the width. The field always holds
// its NUL, as FTS-0001 has it: a tosser reading a full field without one
// loses its last character (names 35, subject 71, as in a packet).
void WriteHeaderField(std::uint8_t* record, Field field, std::string_view text) {
  std::uint8_t* at = record + field.offset;
  std::size_t n = std::min(text.size(), field.size - 1);
  for (std::size_t i = 0; i < n; ++i) {
    at[i] = text[i] == '\0' ? ' ' : static_cast<std::uint8_t>(text[i]);
  }
  at[n] = 0;
  std::memset(at + n + 1, ' ', field.size - n - 1);
}

}  // namespace

StoredMessageWriter::StoredMessageWriter(platform::FileSystem& fs, platform::Clock& clock,
                                         platform::StopSignal& stop)
    : fs_(fs), clock_(clock), serials_(clock, fs, stop) {}

std::uint16_t StoredMessageWriter::ReadLastRead(std::string_view hold_dir) {
  // Only a regular file is read: a FIFO would block, a device never end. A
  // second hard link changes nothing, since nothing is written to it.
  std::unique_ptr<platform::File> file = fs_.OpenRegular(hold_dir, "lastread", nullptr);
  if (file == nullptr) return 1;
  std::uint8_t bytes[2];
  std::size_t have = 0;
  while (have < 2) {
    std::int64_t got = file->Read(bytes + have, 2 - have);
    if (got <= 0) break;
    have += static_cast<std::size_t>(got);
  }
  file->Close();  // only read
  if (have < 2) return 1;
  return Get16(bytes);
}

std::optional<std::string> StoredMessageWriter::WriteNetmailMessage(const MessageRequest& request) {
  std::optional<WrittenMessage> written = Write(request);
  if (!written) return std::nullopt;
  return Name(*written);
}

std::optional<WrittenMessage> StoredMessageWriter::Write(const MessageRequest& request) {
  FidoAddress origin, destination;
  if (!ParseMessageAddress(request.own_address, &origin)) return std::nullopt;
  if (!ParseMessageAddress(request.recipient_address, &destination)) return std::nullopt;
  if (out_of_numbers_) return std::nullopt;

  std::uint32_t serial_number = 0;
  if (!serials_.Next(request.hold_dir, &serial_number)) return std::nullopt;
  text::ShortText serial = SerialText(serial_number);

  // The text does not depend on the number, so the message is written first
  // under no name and given its number when complete.
  std::unique_ptr<platform::File> file = fs_.CreateUnnamed(request.hold_dir);
  if (file == nullptr) return std::nullopt;

  std::uint8_t header[stored::kSize];
  WriteHeaderField(header, stored::kFromName, request.from_name);
  WriteHeaderField(header, stored::kToName, request.to_name);
  WriteHeaderField(header, stored::kSubject, request.subject);
  WriteHeaderField(header, stored::kDate, MessageDateText(clock_.Now()));
  Put16<stored::kTimesRead>(header, 0);
  Put16<stored::kDestNode>(header, destination.node);
  Put16<stored::kOrigNode>(header, origin.node);
  Put16<stored::kCost>(header, 0);
  Put16<stored::kOrigNet>(header, origin.net);
  Put16<stored::kDestNet>(header, destination.net);
  std::memset(header + stored::kFill.offset, ' ', stored::kFill.size);
  Put16<stored::kReplyTo>(header, stored::kReplyToValue);
  Put16<stored::kAttribute>(header, kMessageAttributes);
  Put16<stored::kNextReply>(header, stored::kNextReplyValue);

  text::BufferedWriter& out = output_.Begin(file.get());
  out.Append(header, sizeof header);
  bool text_ok = WriteMessageText(out, fs_, origin, destination, request.own_address_text, serial,
                                  request.section_file, request.section_bytes, request.origin_text,
                                  nullptr, request.program);
  out.Append("\r\0", 2);
  if (!output_.Finish() || !text_ok) return std::nullopt;  // the unnamed file goes with `file`
  file->StartSync();
  serials_.Written(serial_number);
  WrittenMessage written;
  written.file = std::move(file);
  written.hold_dir = request.hold_dir;
  written.serial = serial_number;
  return written;
}

std::optional<std::string> StoredMessageWriter::Name(WrittenMessage& message) {
  if (message.file == nullptr || out_of_numbers_) return std::nullopt;
  // The bytes reach the disk before the name does: after a power cut a
  // name never leads to an empty or partial message.
  if (!Sync(message)) return std::nullopt;

  std::uint16_t lastread = ReadLastRead(message.hold_dir);
  std::uint16_t number = lastread;
  if (have_last_ && lastread == last_lastread_)
    number = static_cast<std::uint16_t>(last_taken_ + 1);
  std::string name;
  bool published = false;
  for (std::uint32_t tried = 0; tried < kMessageNumbers && !published;
       ++tried, number = static_cast<std::uint16_t>(number + 1)) {
    name = message.hold_dir;
    name += std::to_string(number);
    name += ".msg";
    platform::EntryState state = fs_.FindEntry(name);
    if (state == platform::EntryState::kError) return std::nullopt;
    if (state == platform::EntryState::kTaken) continue;
    platform::PublishResult result = fs_.Publish(*message.file, name);
    if (result == platform::PublishResult::kError) return std::nullopt;
    if (result == platform::PublishResult::kDone) {
      published = true;
      break;
    }
  }
  if (!published) {
    out_of_numbers_ = true;
    return std::nullopt;
  }
  if (!message.file->Close()) {
    fs_.Remove(name);
    return std::nullopt;
  }
  have_last_ = true;
  last_lastread_ = lastread;
  last_taken_ = number;
  return spelling_.Of(fs_, message.hold_dir, name);
}

}  // namespace quorbel::fido
