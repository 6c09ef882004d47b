/*
 * Converts queue lines to text and back, finding the kind character by position, since no
 * separator marks where the path begins.
 */
#include "fido/queue_line.h"

namespace quorbel::fido {
namespace {

bool IsKindCharacter(char c) {
  return c == static_cast<char>(QueuedKind::kPacket) ||
         c == static_cast<char>(QueuedKind::kStoredMessage);
}

}  // namespace

std::string FormatQueueLine(const QueueLine& line) {
  // An empty tag adds nothing, and a longer one is cut to its first character, so that the kind
  // stays within the first two places.
  std::string text = line.tag.substr(0, 1);
  text += static_cast<char>(line.kind);
  text += line.path;
  return text;
}

bool ParseQueueLine(std::string_view text, QueueLine* line) {
  std::size_t kind_at;
  // The second place is tried first: in "$$/x" the first '$' is the tag, whereas the other order
  // would give the path "$/x".
  if (text.size() >= 2 && IsKindCharacter(text[1])) {
    kind_at = 1;
  } else if (!text.empty() && IsKindCharacter(text[0])) {
    kind_at = 0;
  } else {
    return false;
  }
  // Tested before *line is changed, so a refused line leaves it as it was.
  if (text.size() == kind_at + 1) return false;
  // The tag is the one character before the kind, when there is one.
  line->tag = kind_at == 0 ? std::string() : std::string(1, text[0]);
  line->kind = static_cast<QueuedKind>(text[kind_at]);
  line->path.assign(text.substr(kind_at + 1));
  return true;
}

}  // namespace quorbel::fido
