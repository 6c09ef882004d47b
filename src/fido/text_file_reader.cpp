#include <string>

#include "fido/file_bytes.h"
#include "fido/message_reader.h"
#include "platform/ascii.h"

namespace quorbel::fido {
namespace {

// The line that opens a mail in a mailbox: "From " and the sender. A saved
// FidoNet message may begin "From : name", which is not one.
bool IsMailboxSeparator(std::string_view line) {
  return line.size() > 5 && line.substr(0, 5) == "From " && line[5] != ' ' && line[5] != ':';
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view head) {
  return text.size() >= head.size() &&
         platform::EqualIgnoringAsciiCase(text.substr(0, head.size()), head);
}

std::string_view TrimmedView(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string Trimmed(std::string_view text) {
  return std::string(TrimmedView(text));
}

// The subject line of a message as a mail reader saves it: "Subject:" as
// in a mail, or GoldED's " Subj : ", in either case, blanks allowed before
// the word and before the colon. *subject is what follows, trimmed.
bool IsSubjectHeader(std::string_view text, std::string* subject) {
  text = TrimmedView(text);
  for (std::string_view word : {std::string_view("subject"), std::string_view("subj")}) {
    if (!StartsWithIgnoringCase(text, word)) continue;
    std::string_view rest = TrimmedView(text.substr(word.size()));
    if (rest.empty() || rest.front() != ':') continue;
    *subject = Trimmed(rest.substr(1));
    return true;
  }
  return false;
}

}  // namespace

void ReadTextFile(platform::File& file, MessageSink& sink) {
  FileBytes bytes(file);
  LineSplitter splitter;
  MessageFacts facts;
  bool in_message = false, in_mail_header = false, after_empty = true;
  auto on_line = [&](const TextLine& line) {
    if (after_empty && IsMailboxSeparator(line.text)) {
      if (in_message) sink.EndMessage();
      in_message = false;
      in_mail_header = true;
      facts = MessageFacts();
      return;
    }
    after_empty = line.length == 0;
    if (in_mail_header) {
      if (line.length != 0) {
        if (StartsWithIgnoringCase(line.text, "subject:")) {
          facts.subject = Trimmed(line.text.substr(8));
        }
        return;
      }
      in_mail_header = false;
      sink.BeginMessage(facts);
      in_message = true;
      return;
    }
    // A saved message names its subject in a header line of its own; in a
    // file of several, each such line begins the next message.
    std::string subject;
    if (line.length == line.text.size() && IsSubjectHeader(line.text, &subject)) {
      if (in_message) sink.EndMessage();
      facts = MessageFacts();
      facts.subject = std::move(subject);
      sink.BeginMessage(facts);
      in_message = true;
      return;
    }
    if (!in_message) {
      sink.BeginMessage(facts);
      in_message = true;
    }
    sink.Line(line);
  };
  for (;;) {
    std::string_view piece = bytes.Peek(FileBytes::kBufferSize);
    if (piece.empty()) break;
    splitter.Add(bytes.offset(), piece, on_line);
    bytes.Skip(piece.size());
  }
  splitter.Finish(on_line);
  if (in_message) sink.EndMessage();
  if (bytes.failed()) sink.Problem(platform::WithReason("cannot be read to its end", bytes.why()));
}

}  // namespace quorbel::fido
