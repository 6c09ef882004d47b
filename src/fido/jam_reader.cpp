/*
 * Walks the header file of a JAM base from front to back and hands the facts and text of each
 * wanted message to the sink. Two buffers run side by side: the headers are read strictly in
 * sequence, each followed by its subfields, while the text file is sought to the offset a header
 * names. A fault inside one message is reported and the walk goes on; one that loses the place in
 * the header file, or a failure of the text file, ends it.
 */
#include <iterator>
#include <map>
#include <string>

#include "fido/file_bytes.h"
#include "fido/layout.h"
#include "fido/message_reader.h"

namespace quorbel::fido {
namespace {

// The subfields kept: sender address, MSGID and subject, each cut to this.
constexpr std::size_t kMaxKept = 255;

// Moves n bytes on; false when the file ends first.
bool SkipBytes(FileBytes& bytes, std::uint64_t n) {
  // Goes on by whatever is buffered, so n may be larger than the buffer.
  while (n > 0) {
    std::string_view view = bytes.Peek(1);
    if (view.empty()) return false;
    std::size_t step = view.size() < n ? view.size() : static_cast<std::size_t>(n);
    bytes.Skip(step);
    n -= step;
  }
  return true;
}

// Keeps the first kMaxKept bytes at most but moves past all n: of a 300-byte subject 255 are kept
// and 45 skipped. Without the skip the next subfield would be read from the middle of this one.
bool KeepBytes(FileBytes& bytes, std::uint32_t n, std::string* kept) {
  std::string_view view = bytes.Peek(n < kMaxKept ? n : kMaxKept);
  std::size_t keep = n < kMaxKept ? n : kMaxKept;
  if (view.size() < keep) return false;
  *kept = std::string(view.substr(0, keep));
  bytes.Skip(keep);
  return SkipBytes(bytes, n - keep);
}

// Reads the subfields of one header into the facts; false when the header
// file ends inside them.
bool ReadSubfields(FileBytes& bytes, std::uint64_t length, MessageFacts* facts, MessageSink& sink) {
  while (length > 0) {
    // Too few bytes are left for a subfield's own head. They are skipped, so the next message
    // header is still found in its place.
    if (length < jam::subfield::kSize) {
      sink.Problem(MessageWords(facts->number) + " has a subfield cut short");
      return SkipBytes(bytes, length);
    }
    std::string_view head = bytes.Peek(jam::subfield::kSize);
    if (head.size() < jam::subfield::kSize) return false;
    // Both numbers are copied out now, because a later Peek may move the bytes under `head`.
    std::uint16_t id = Get16<jam::subfield::kId>(BytesOf(head));
    std::uint32_t data = Get32<jam::subfield::kDataLength>(BytesOf(head));
    bytes.Skip(jam::subfield::kSize);
    length -= jam::subfield::kSize;
    // This also keeps the subtraction below from wrapping. With 10 bytes left and a subfield of
    // 20, just the 10 are skipped, which ends at the next header.
    if (data > length) {
      sink.Problem(MessageWords(facts->number) + " has a subfield longer than its header says");
      return SkipBytes(bytes, length);
    }
    length -= data;
    // Stays null for a subfield that is not wanted, whose bytes are then skipped. When a kind
    // comes twice, the later one replaces the earlier.
    std::string* kept = nullptr;
    switch (id) {
      case jam::subfield::kSubject:
        kept = &facts->subject;
        break;
      case jam::subfield::kMsgId:
        kept = &facts->msgid;
        break;
      case jam::subfield::kOriginAddress:
        kept = &facts->origin;
        break;
      case jam::subfield::kDestinationAddress:
        kept = &facts->destination;
        break;
      case jam::subfield::kSenderName:
        kept = &facts->from_name;
        break;
      case jam::subfield::kReceiverName:
        kept = &facts->to_name;
        break;
      case jam::subfield::kPid:
      case jam::subfield::kFtsKludge:
        // Once the list is full, further kludges fall through to the skip after the switch.
        if (facts->kludges.size() < MessageFacts::kMaxKludges) {
          // A PID subfield holds the value alone; the line it stands for
          // begins with its tag.
          facts->kludges.emplace_back(id == jam::subfield::kPid ? "PID: " : "");
          std::string value;
          if (!KeepBytes(bytes, data, &value)) return false;
          facts->kludges.back() += value;
          // Goes to the next subfield, since the value's bytes are already consumed; a break would
          // skip `data` bytes a second time.
          continue;
        }
        break;
      default:
        break;
    }
    if (!(kept != nullptr ? KeepBytes(bytes, data, kept) : SkipBytes(bytes, data))) return false;
  }
  return true;
}

}  // namespace

void ReadJamBase(platform::File& headers, platform::File& texts, MessageSink& sink) {
  FileBytes bytes(headers);
  std::string_view base = bytes.Peek(jam::base::kSize);
  if (base.size() < jam::base::kSize || base.substr(0, 4) != jam::kSignature) {
    sink.Problem(bytes.failed() ? platform::WithReason("cannot be read", bytes.why())
                                : "is not the header file of a JAM base");
    return;
  }
  bytes.Skip(jam::base::kSize);
  std::uint64_t text_size = 0;
  if (!texts.Size(&text_size)) {
    sink.Problem("its text file cannot be read");
    return;
  }
  FileBytes text(texts);
  // The texts read so far, by their offset: where each ends and whose it is.
  struct TextRead {
    std::uint64_t end;
    std::uint64_t number;
  };
  // The ranges kept here never overlap, as one that would is refused before it is added. So a new
  // range needs comparing only with its neighbours on either side.
  std::map<std::uint64_t, TextRead> texts_read;
  // Deleted and unwanted messages count too: a number is the header's position in the file.
  for (std::uint64_t number = 1;; ++number) {
    std::uint64_t header_offset = bytes.offset();
    std::string_view header = bytes.Peek(jam::header::kSize);
    if (header.empty()) {
      if (bytes.failed())
        sink.Problem(platform::WithReason("cannot be read to its end", bytes.why()));
      return;
    }
    if (header.size() < jam::header::kSize) {
      sink.Problem("ends inside the header of " + MessageWords(number) + ": cut short?");
      return;
    }
    if (header.substr(0, 4) != jam::kSignature) {
      sink.Problem("holds no message header where " + MessageWords(number) +
                   " should begin: the rest is not read");
      return;
    }
    // Points into the buffer, so the fields are read before the subfields are, which may refill
    // it.
    const std::uint8_t* h = BytesOf(header);
    std::uint32_t subfields = Get32<jam::header::kSubfieldLength>(h);
    std::uint32_t attribute = Get32<jam::header::kAttribute>(h);
    // Held in 64 bits, so that offset + length further down cannot wrap.
    std::uint64_t offset = Get32<jam::header::kTextOffset>(h);
    std::uint64_t length = Get32<jam::header::kTextLength>(h);
    bytes.Skip(jam::header::kSize);
    MessageFacts facts;
    facts.number = number;
    facts.attributes = attribute;
    facts.header_offset = header_offset;
    // Read even for a deleted message, because this is what brings the reader to the next header.
    if (!ReadSubfields(bytes, subfields, &facts, sink)) {
      sink.Problem("ends inside the subfields of " + MessageWords(number) + ": cut short?");
      return;
    }
    // Left before the text checks, so the text of such a message is neither reported nor entered
    // in texts_read.
    if ((attribute & jam::header::kDeleted) != 0 || !sink.WantsMessage(facts)) continue;
    // Testing the offset first keeps text_size - offset from wrapping. With a size of 1000, offset
    // 900 and length 200, the 200 exceeds the 100 left and the message is refused.
    if (offset > text_size || length > text_size - offset) {
      sink.Problem(MessageWords(number) + " has its text past the end of the text file");
      continue;
    }
    // Each text is read once, however many headers point at it: a base of
    // many thousand headers on one long text would otherwise be read for
    // hours. The same text again holds nothing new; part of another's is
    // a fault of the base.
    if (length != 0) {
      // `after` is the first range that starts beyond offset, `before` the last that starts at or
      // ahead of it; end() stands for none.
      auto after = texts_read.upper_bound(offset);
      auto before = after == texts_read.begin() ? texts_read.end() : std::prev(after);
      if (before != texts_read.end() && before->first == offset &&
          before->second.end == offset + length) {
        continue;
      }
      // Ends are exclusive, so texts that only touch are fine. With 100 to 200 read, a text at 150
      // overlaps `before`, one at 200 does not, and one from 50 to 120 overlaps `after`.
      auto overlapping = before != texts_read.end() && before->second.end > offset ? before
                         : after != texts_read.end() && after->first < offset + length
                             ? after
                             : texts_read.end();
      if (overlapping != texts_read.end()) {
        sink.Problem(MessageWords(number) + " has its text in part where " +
                     MessageWords(overlapping->second.number) + " has its own: not read");
        continue;
      }
      texts_read.emplace(offset, TextRead{offset + length, number});
    }
    if (!text.SeekTo(offset)) {
      sink.Problem("its text file cannot be read");
      return;
    }
    // An empty text gets here too and gives a message without lines. A read failure is reported
    // only after EndMessage, so the sink has each begun message closed.
    sink.BeginMessage(facts);
    SendTextToNul(text, length, sink);
    sink.EndMessage();
    if (text.failed()) {
      sink.Problem(platform::WithReason("its text file cannot be read to its end", text.why()));
      return;
    }
  }
}

}  // namespace quorbel::fido
