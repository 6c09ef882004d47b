#ifndef QUORBEL_FIDO_QUEUE_LINE_H_
#define QUORBEL_FIDO_QUEUE_LINE_H_

#include <string>
#include <string_view>

namespace quorbel::fido {

// The kind character of a queue line: what the named file holds.
enum class QueuedKind : char {
  kPacket = '$',         // a type-2+ packet
  kStoredMessage = '#',  // a stored netmail message
};

// One line of the robot's queue.dat, which names a message a plug-in
// wrote: the queue tag (none or one character, the robot's own business),
// the kind character and the message file's whole path, with nothing
// between them. The file holds each line ended by CR LF.
struct QueueLine {
  std::string tag;  // empty or one character
  QueuedKind kind = QueuedKind::kPacket;
  std::string path;

  friend bool operator==(const QueueLine&, const QueueLine&) = default;
};

// The line's text, without its line end.
std::string FormatQueueLine(const QueueLine& line);

// Takes a line's text apart (its line end already cut off). A tag is read
// when the second character is a kind character, else the line has none:
// a path never begins with '$' or '#' (it is the robot's folder, or HOLD
// itself, and then the file's name), so "A$/x", "$$/x" and "$/x" read as
// tag "A", tag "$" and no tag. False, *line untouched, for a line with no
// kind character in either place or no path after it.
bool ParseQueueLine(std::string_view text, QueueLine* line);

}  // namespace quorbel::fido

#endif  // QUORBEL_FIDO_QUEUE_LINE_H_
