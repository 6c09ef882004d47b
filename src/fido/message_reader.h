#ifndef QUORBEL_FIDO_MESSAGE_READER_H_
#define QUORBEL_FIDO_MESSAGE_READER_H_

// The readers of what a tosser or mailer leaves on the requester's side:
// stored messages, packets, JAM message bases and text files (saved
// messages, mailboxes). Each hands the messages it finds, line by line, to
// a MessageSink; nothing it reads is trusted, and a fault of the input is
// told to the sink as a problem instead of stopping anything.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fido/message_lines.h"
#include "platform/file_system.h"

namespace quorbel::fido {

// What a reader knows of one message besides its text.
struct MessageFacts {
  // The message's place in its input, from 1 (packets, JAM bases); 0 when
  // the input is one message or a text whose lines number its places.
  std::uint64_t number = 0;
  std::string subject;  // from the header; empty when the format has none
  std::string msgid;    // the MSGID kept outside the text (JAM), else empty
  std::string origin;   // the sender's address kept outside the text (JAM)

  // The names and the attribute word of the header (16 bits in stored
  // messages and packets, 32 in JAM bases); empty and 0 where the format
  // has none.
  std::string from_name;
  std::string to_name;
  std::uint32_t attributes = 0;
  // The header's nets and nodes (stored and packed messages, whose zones
  // and points travel in the text).
  std::uint16_t orig_net = 0, orig_node = 0, dest_net = 0, dest_node = 0;
  // JAM: the receiver's address kept outside the text, the control lines
  // kept as subfields (PID and the others, each without its ^A; at most
  // kMaxKludges of them), and where the message header starts in the
  // header file.
  std::string destination;
  std::vector<std::string> kludges;
  std::uint64_t header_offset = 0;

  static constexpr std::size_t kMaxKludges = 64;
};

// Receives what a reader finds, in order: for each message BeginMessage(),
// its lines, EndMessage(). Line offsets count in the file that holds the
// text (the .jdt file of a JAM base).
class MessageSink {
 public:
  virtual ~MessageSink() = default;
  // Whether the reader is to hand over this message at all, asked before
  // its text is read where the format allows (JAM bases): a false answer
  // skips the message without reading its text.
  virtual bool WantsMessage(const MessageFacts&) { return true; }
  virtual void BeginMessage(const MessageFacts& facts) = 0;
  virtual void Line(const TextLine& line) = 0;
  virtual void EndMessage() = 0;
  // A fault of the input, in words for the requester ("ends inside
  // message 3"); reading goes on where it can.
  virtual void Problem(std::string_view text) = 0;
};

enum class InputKind { kStoredMessage, kPacket, kJamHeaders, kText };

// What a file is, judged by its first bytes (at least the first 1024 when
// the file has them), its size and its name: a JAM header file by its
// signature, a packet by its type words, a stored message by the NUL
// bytes that end its names (or by a name ending in .msg); anything else
// is read as text.
InputKind DetectInputKind(std::string_view head, std::uint64_t size, std::string_view name);

// A stored message: the 190-byte header, then the text up to its NUL.
void ReadStoredMessage(platform::File& file, MessageSink& sink);

// A type-2 or type-2+ packet: the 58-byte header, then packed messages,
// each a 14-byte header, four NUL-ended texts and the text up to its NUL,
// up to the closing 0x0000.
void ReadPacket(platform::File& file, MessageSink& sink);

// A JAM base: every message header of the .jhr file in order, and each
// message's text read from the .jdt file through its offset and length.
// Deleted messages are skipped.
void ReadJamBase(platform::File& headers, platform::File& texts, MessageSink& sink);

// A text file: one message, or a mailbox of many (each opened by a "From "
// line at the start or after an empty line, its Subject: from the mail
// header). Outside a mailbox's header a subject line ("Subject: ..." as a
// mail reader saves a message, GoldED's "Subj : ...") begins a message of
// that subject.
void ReadTextFile(platform::File& file, MessageSink& sink);

}  // namespace quorbel::fido

#endif  // QUORBEL_FIDO_MESSAGE_READER_H_
