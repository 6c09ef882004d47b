/*
 * Reads one stored message, a fixed header followed by NUL-terminated text, and reports it to the
 * sink. The sink sees the header facts first and may decline. Otherwise it gets BeginMessage, the
 * text, then EndMessage, with any problem in the text reported last.
 */
#include <string>

#include "fido/file_bytes.h"
#include "fido/layout.h"
#include "fido/message_reader.h"

namespace quorbel::fido {

void ReadStoredMessage(platform::File& file, MessageSink& sink) {
  FileBytes bytes(file);
  std::string_view header = bytes.Peek(stored::kSize);
  if (header.size() < stored::kSize) {
    sink.Problem(bytes.failed() ? platform::WithReason("cannot be read", bytes.why())
                                : "is shorter than the 190-byte header of a stored message");
    return;
  }
  MessageFacts facts;
  // Cuts a field at its first NUL, so "Bob\0xy" gives "Bob". With no NUL, find returns npos and
  // the full field width is kept.
  auto text_of = [header](Field field) {
    std::string_view text = header.substr(field.offset, field.size);
    return std::string(text.substr(0, text.find('\0')));
  };
  facts.subject = text_of(stored::kSubject);
  facts.from_name = text_of(stored::kFromName);
  facts.to_name = text_of(stored::kToName);
  const std::uint8_t* h = BytesOf(header);
  facts.attributes = Get16<stored::kAttribute>(h);
  facts.orig_net = Get16<stored::kOrigNet>(h);
  facts.orig_node = Get16<stored::kOrigNode>(h);
  facts.dest_net = Get16<stored::kDestNet>(h);
  facts.dest_node = Get16<stored::kDestNode>(h);
  bytes.Skip(stored::kSize);
  // A declined message ends here with its text unread and no EndMessage, since BeginMessage was
  // not called.
  if (!sink.WantsMessage(facts)) return;
  sink.BeginMessage(facts);
  bool closed = SendTextToNul(bytes, UINT64_MAX, sink);
  sink.EndMessage();
  // Tested before closed, so a read error is not also reported as a missing NUL.
  if (bytes.failed()) {
    sink.Problem(platform::WithReason("cannot be read to its end", bytes.why()));
  } else if (!closed) {
    sink.Problem("ends without the NUL that closes a message: cut short?");
  }
}

}  // namespace quorbel::fido
