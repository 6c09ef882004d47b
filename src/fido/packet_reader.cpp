/*
 * Reads a packet from front to back and hands its messages to a sink. Behind the packet header
 * stand the messages, each a fixed header, four NUL-ended texts and a NUL-ended body, until a
 * message type of 0 closes the packet. Only the NULs tell where a message ends, so after the first
 * fault the next one cannot be found: the sink gets a Problem() and reading stops.
 */
#include <string>

#include "fido/file_bytes.h"
#include "fido/layout.h"
#include "fido/message_reader.h"

namespace quorbel::fido {
namespace {

// The longest header text (date, names, subject) taken with its NUL. The
// standard's widths are 20, 36 and 72, but writers (Quorbel among them)
// write longer names in full.
constexpr std::size_t kMaxHeaderText = 256;

enum class HeaderText { kRead, kTooLong, kCut };

// On kRead the text and its NUL are consumed; otherwise the bytes stay where they are. A text of
// 255 characters just fits with its NUL; 256 bytes without a NUL are too long, and fewer without
// one mean that no more bytes came.
HeaderText ReadHeaderText(FileBytes& bytes, std::string* text) {
  std::string_view view = bytes.Peek(kMaxHeaderText);
  std::size_t nul = view.substr(0, kMaxHeaderText).find('\0');
  if (nul == std::string_view::npos) {
    return view.size() < kMaxHeaderText ? HeaderText::kCut : HeaderText::kTooLong;
  }
  *text = std::string(view.substr(0, nul));
  bytes.Skip(nul + 1);
  return HeaderText::kRead;
}

}  // namespace

void ReadPacket(platform::File& file, MessageSink& sink) {
  FileBytes bytes(file);
  std::string_view header = bytes.Peek(packet::kSize);
  if (header.size() < packet::kSize) {
    sink.Problem(bytes.failed() ? platform::WithReason("cannot be read", bytes.why())
                                : "ends inside the 58-byte packet header");
    return;
  }
  std::uint16_t type = Get16<packet::kPacketType>(BytesOf(header));
  if (type != packet::kPacketTypeValue) {
    sink.Problem("is not a type-2 packet (type " + std::to_string(type) + ")");
    return;
  }
  bytes.Skip(packet::kSize);
  for (std::uint64_t number = 1;; ++number) {
    std::string_view record = bytes.Peek(packed::kSize);
    // Two bytes are enough here, since the closing 0x0000 may be the last thing in the file. A
    // whole message header is asked for only once the type is known to be 2.
    if (record.size() < 2) {
      sink.Problem(bytes.failed() ? platform::WithReason("cannot be read to its end", bytes.why())
                                  : "ends without the 0x0000 that closes a packet: cut short?");
      return;
    }
    std::uint16_t message_type = Get16(BytesOf(record));
    if (message_type == 0) return;
    if (message_type != packed::kMessageTypeValue) {
      sink.Problem(MessageWords(number) + " is of type " + std::to_string(message_type) +
                   ", not 2: the rest of the packet is not read");
      return;
    }
    if (record.size() < packed::kSize) {
      sink.Problem("ends inside the header of " + MessageWords(number));
      return;
    }
    MessageFacts facts;
    facts.number = number;
    const std::uint8_t* h = BytesOf(record);
    facts.attributes = Get16<packed::kAttribute>(h);
    facts.orig_net = Get16<packed::kOrigNet>(h);
    facts.orig_node = Get16<packed::kOrigNode>(h);
    facts.dest_net = Get16<packed::kDestNet>(h);
    facts.dest_node = Get16<packed::kDestNode>(h);
    bytes.Skip(packed::kSize);
    std::string date;
    // The date is read only to get past it to the names; it is not handed on.
    for (std::string* text : {&date, &facts.to_name, &facts.from_name, &facts.subject}) {
      switch (ReadHeaderText(bytes, text)) {
        case HeaderText::kRead:
          continue;
        case HeaderText::kTooLong:
          sink.Problem(MessageWords(number) +
                       " has a header text longer than 255 bytes: the rest of the packet is not "
                       "read");
          return;
        case HeaderText::kCut:
          sink.Problem("ends inside the header of " + MessageWords(number));
          return;
      }
    }
    bool wanted = sink.WantsMessage(facts);
    if (wanted) sink.BeginMessage(facts);
    // An unwanted body is still walked to its NUL, because the next message header starts right
    // behind it.
    bool closed = wanted ? SendTextToNul(bytes, UINT64_MAX, sink) : SkipTextToNul(bytes);
    // This comes before the check for a cut body, so that each BeginMessage() has its EndMessage()
    // even then.
    if (wanted) sink.EndMessage();
    if (!closed) {
      sink.Problem(bytes.failed() ? platform::WithReason("cannot be read to its end", bytes.why())
                                  : "ends inside " + MessageWords(number) + ": cut short?");
      return;
    }
  }
}

}  // namespace quorbel::fido
