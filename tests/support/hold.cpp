/*
 * Takes the messages a run queued apart again, so that a test can look at their headers and text.
 * QueuedMessages sends each queue line's file to ReadStoredMessage or ReadPacket by its kind and
 * collects the results as StoredMessage values. SectionLines then checks and strips a message's
 * closing lines, and JoinedSections and PastedParts build their text from what it returns.
 * ReadPacket answers a malformed packet with false and *error; from QueuedMessages on, failures
 * are thrown as std::runtime_error.
 */
#include "tests/support/hold.h"

#include <stdexcept>

#include "tests/support/fakes.h"

namespace quorbel::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kPacketHeaderSize = 58;
constexpr std::size_t kPackedHeaderSize = 14;

// Low byte first: the bytes 34 12 (hex) give 0x1234. The casts keep a byte of 0x80 or more from
// turning negative where char is signed. The caller must ensure that at + 1 is inside the string.
std::uint16_t Get16(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// One NUL-ended text from `at`; false when no NUL follows.
bool TakeText(const std::string& bytes, std::size_t* at, std::string* text) {
  // On success `at` moves past the NUL, ready for the next text; a NUL right at `at` gives an
  // empty text, not a failure.
  std::size_t nul = bytes.find('\0', *at);
  if (nul == std::string::npos) return false;
  *text = bytes.substr(*at, nul - *at);
  *at = nul + 1;
  return true;
}

// A CR ends a line rather than separating two, so "Hi" CR CR gives "Hi" and one empty line, and a
// last line without its CR still counts. Lines starting with ^A go to kludges without that byte.
void SplitText(const std::string& text, StoredMessage* m) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\r', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line[0] == '\x01') {
      m->kludges.push_back(line.substr(1));
    } else {
      m->lines.push_back(line);
    }
    start = end + 1;
  }
}

}  // namespace

bool ReadPacket(const fs::path& path, StoredMessage* message, PacketHeader* header,
                std::string* error) {
  std::string bytes = ReadFile(path);
  // At least 58 + 14 + 2 = 74 bytes, which puts the fixed-offset Get16 calls below inside the
  // string; the last of them reads bytes 68 and 69.
  if (bytes.size() < kPacketHeaderSize + kPackedHeaderSize + 2) {
    *error = path.string() + ": shorter than the headers";
    return false;
  }
  // Filled before the message is checked, so *header may be set even when the call returns false;
  // *message changes only on success.
  if (header != nullptr) {
    header->orig_node = Get16(bytes, 0);
    header->dest_node = Get16(bytes, 2);
    header->orig_net = Get16(bytes, 20);
    header->dest_net = Get16(bytes, 22);
    header->password = bytes.substr(26, 8);
    header->aux_net = Get16(bytes, 38);
    header->capability_swapped = Get16(bytes, 40);
    header->capability = Get16(bytes, 44);
    header->orig_zone = Get16(bytes, 46);
    header->dest_zone = Get16(bytes, 48);
    header->orig_point = Get16(bytes, 50);
    header->dest_point = Get16(bytes, 52);
  }
  StoredMessage m;
  m.file = path.filename().string();
  std::size_t at = kPacketHeaderSize;
  if (Get16(bytes, at) != 2) {
    *error = path.string() + ": packed message type is not 2";
    return false;
  }
  m.orig_node = Get16(bytes, at + 2);
  m.dest_node = Get16(bytes, at + 4);
  m.orig_net = Get16(bytes, at + 6);
  m.dest_net = Get16(bytes, at + 8);
  m.attributes = Get16(bytes, at + 10);
  at += kPackedHeaderSize;
  std::string text;
  if (!TakeText(bytes, &at, &m.date) || !TakeText(bytes, &at, &m.to) ||
      !TakeText(bytes, &at, &m.from) || !TakeText(bytes, &at, &m.subject) ||
      !TakeText(bytes, &at, &text)) {
    *error = path.string() + ": a packed message text without its NUL";
    return false;
  }
  // Exactly two NULs must be left after the five texts, so a second message or stray bytes fail.
  // The size is compared first, which keeps both reads in range.
  if (bytes.size() != at + 2 || bytes[at] != '\0' || bytes[at + 1] != '\0') {
    *error = path.string() + ": not one message and the packet's end";
    return false;
  }
  SplitText(text, &m);
  *message = std::move(m);
  return true;
}

std::vector<StoredMessage> QueuedMessages(const RobotTree::Result& result) {
  std::vector<StoredMessage> messages;
  for (const fido::QueueLine& line : result.Queued()) {
    StoredMessage message;
    std::string error;
    bool ok = line.kind == fido::QueuedKind::kStoredMessage
                  ? ReadStoredMessage(line.path, &message, &error)
                  : ReadPacket(line.path, &message, nullptr, &error);
    if (!ok) throw std::runtime_error(error);
    messages.push_back(std::move(message));
  }
  return messages;
}

std::vector<std::string> SectionLines(const StoredMessage& message) {
  std::vector<std::string> lines = message.lines;
  // A stored message closes with CR NUL after the origin line's CR: one
  // more, empty line to the reader. A packed message has none.
  bool stored = message.file.size() > 4 && message.file.substr(message.file.size() - 4) == ".msg";
  if (stored) {
    if (lines.empty() || !lines.back().empty()) {
      throw std::runtime_error(message.file + ": no closing CR after the origin line");
    }
    lines.pop_back();
  }
  // The size test comes first because size() - 3 would wrap round for a shorter list. Exactly
  // three lines can pass and give an empty result.
  if (lines.size() < 3 || !lines[lines.size() - 3].empty() ||
      lines[lines.size() - 2].rfind("--- ", 0) != 0 || lines.back().rfind(" * Origin: ", 0) != 0) {
    throw std::runtime_error(message.file + ": no empty, tear and origin line at its end");
  }
  return {lines.begin(), lines.end() - 3};
}

std::string JoinedSections(const std::vector<StoredMessage>& messages) {
  std::string text;
  for (const StoredMessage& message : messages) {
    for (const std::string& line : SectionLines(message)) text += line + "\n";
  }
  return text;
}

std::string PastedParts(const std::vector<StoredMessage>& messages) {
  std::string text;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    std::vector<std::string> lines = SectionLines(messages[i]);
    if (i > 0) {
      std::string section = "section " + std::to_string(i + 1) + " of ";
      // messages[1] must start with "section 2 of " and an empty line; the total after "of" is not
      // compared.
      if (lines.size() < 2 || lines[0].rfind(section, 0) != 0 || !lines[1].empty()) {
        throw std::runtime_error(messages[i].file + ": no '" + section +
                                 "...' line and empty line in front");
      }
      lines.erase(lines.begin(), lines.begin() + 2);
    }
    for (const std::string& line : lines) text += line + "\n";
  }
  return text;
}

}  // namespace quorbel::testing
