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
  std::string_view subject = header.substr(stored::kSubject.offset, stored::kSubject.size);
  facts.subject = std::string(subject.substr(0, subject.find('\0')));
  bytes.Skip(stored::kSize);
  sink.BeginMessage(facts);
  bool closed = SendTextToNul(bytes, UINT64_MAX, sink);
  sink.EndMessage();
  if (bytes.failed()) {
    sink.Problem(platform::WithReason("cannot be read to its end", bytes.why()));
  } else if (!closed) {
    sink.Problem("ends without the NUL that closes a message: cut short?");
  }
}

}  // namespace quorbel::fido
