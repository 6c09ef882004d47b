/*
 * Reads the queue file under its lock into lines that remember their byte offsets, and later
 * blanks chosen lines at those offsets. Open() must come first; TakeOut() then relies on lines_
 * and taken_out_ running in parallel, and on no line ever moving.
 */
#include "robot/route_queue_file.h"

namespace quorbel::robot {
namespace {

bool EndsLine(char c) {
  return c == '\r' || c == '\n' || c == '\x1a';
}

}  // namespace

// Only the space counts as blank, so a line holding a tab is kept.
bool IsBlankLine(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos;
}

bool QueueFile::Open(std::string_view path, std::string* why) {
  file_ = fs_.OpenLocked(path, /*create=*/false, why);
  if (file_ == nullptr) return false;
  std::uint64_t size = 0;
  if (!file_->Size(&size)) return false;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::size_t got = 0;
  // A read may give fewer bytes than asked for, so it is repeated from where the last one stopped.
  while (got < bytes.size()) {
    std::int64_t n = file_->ReadAt(got, bytes.data() + got, bytes.size() - got, why);
    if (n < 0) return false;
    if (n == 0) {
      bytes.resize(got);  // shorter than it said: what is there counts
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  lines_.clear();
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = at;
    while (end < bytes.size() && !EndsLine(bytes[end])) ++end;
    Line line;
    line.offset = at;
    line.text = bytes.substr(at, end - at);
    line.ended = end < bytes.size();
    if (!IsBlankLine(line.text)) lines_.push_back(std::move(line));
    // CR LF is one line end: in "ab\r\ncd", end goes from 2 to 3 and the next line starts at 4.
    if (end < bytes.size() && bytes[end] == '\r' && end + 1 < bytes.size() &&
        bytes[end + 1] == '\n') {
      ++end;
    }
    at = end + 1;
  }
  taken_out_.assign(lines_.size(), false);
  return true;
}

bool QueueFile::TakeOut(const std::vector<std::size_t>& indexes) {
  if (file_ == nullptr) return false;
  bool written = true;
  for (std::size_t i : indexes) {
    const Line& line = lines_[i];
    std::string blanks(line.text.size(), ' ');
    // A last line without its end gets one in its last two bytes, so that
    // the next line a plug-in appends starts a line of its own.
    if (!line.ended && blanks.size() >= 2) blanks.replace(blanks.size() - 2, 2, "\r\n");
    // A failed write does not stop the others, but it rules out emptying the file below.
    if (!file_->WriteAt(line.offset, blanks.data(), blanks.size())) {
      written = false;
      continue;
    }
    taken_out_[i] = true;
  }
  if (!file_->Sync() || !written) return false;
  // The flags last from call to call, so the lines may be taken out over several calls before the
  // file is emptied.
  for (bool out : taken_out_) {
    if (!out) return true;
  }
  return file_->Truncate(0) && file_->Sync();
}

bool QueueFile::Close() {
  if (file_ == nullptr) return true;
  bool closed = file_->Close();
  file_.reset();
  return closed;
}

}  // namespace quorbel::robot
