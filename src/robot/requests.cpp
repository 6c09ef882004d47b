/*
 * Sorts the subject and body lines of a message into requests, requests past the limit and lines
 * that cannot be read. ParseRequests puts each line through the same steps, subject first: blank
 * and mailer lines are dropped, ReadRequest interprets the rest, and repeats and the limit are
 * checked before a request is kept. The ServedLibraries lookups settle what the words alone
 * cannot: which libraries hold a lone key, and whether a library named in a subject is served.
 */
#include "robot/requests.h"

#include "platform/ascii.h"

namespace quorbel::robot {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool StartsWith(std::string_view text, std::string_view head) {
  return text.size() >= head.size() && text.substr(0, head.size()) == head;
}

// The lines of a message that belong to the mail system, not its author.
bool IsMailerLine(std::string_view raw, std::string_view line) {
  // Looked for in the raw first column; after a blank, the line goes on to ReadRequest, which
  // refuses control characters.
  if (!raw.empty() && raw.front() == '\x01') return true;
  // Trimming turns a bare "--- " into "---", hence the exact match beside the prefix.
  if (line == "---" || StartsWith(line, "--- ")) return true;
  return StartsWith(line, "* Origin:") || StartsWith(line, "SEEN-BY:") || StartsWith(line, "PATH:");
}

// Expects a trimmed line: a leading blank would yield an empty word. The words are views into the
// line, so its text must outlive them.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  while (!line.empty()) {
    std::size_t end = 0;
    while (end < line.size() && !IsBlank(line[end])) ++end;
    words.push_back(line.substr(0, end));
    line = Trimmed(line.substr(end));
  }
  return words;
}

// A control character other than the tab that may separate words.
bool HoldsControl(std::string_view line) {
  for (char c : line) {
    if (c != '\t' && platform::IsAsciiControl(c)) return true;
  }
  return false;
}

// "GAMES a" and "games a" are the same request, "GAMES A" is another, as keys compare exactly.
// kChoice requests leave library empty and so compare by key.
bool SameRequest(const Request& a, const Request& b) {
  return a.kind == b.kind && platform::EqualIgnoringAsciiCase(a.library, b.library) &&
         a.key == b.key;
}

// Past kMaxNamed lines are only counted, which bounds what a long message can add to the reply.
void Name(std::string_view line, std::vector<std::string>* named, std::size_t* more) {
  if (named->size() < RequestList::kMaxNamed) {
    named->emplace_back(line);
  } else {
    ++*more;
  }
}

// The request the line is, if it is one. A word alone is looked up in the
// served catalogues; in a subject, so are library names.
bool ReadRequest(std::string_view line, const ServedLibraries& served, bool is_subject,
                 Request* request) {
  if (HoldsControl(line)) return false;
  std::vector<std::string_view> words = Words(line);
  if (words.size() == 1 && !platform::EqualIgnoringAsciiCase(words[0], "HELP") &&
      !platform::EqualIgnoringAsciiCase(words[0], "LIST")) {
    // A leading '>' marks quoted text, which must not be taken for a request.
    if (words[0].front() == '>') return false;
    std::vector<std::string> holding = served.holding(words[0]);
    if (holding.empty()) return false;
    request->key = std::string(words[0]);
    // A lone key held by one library becomes a full request: if only DOCS holds README, "README"
    // is stored as "DOCS README" and a later "DOCS README" counts as a repeat. With several
    // holders, all are kept for the requester to choose from.
    if (holding.size() == 1) {
      request->kind = RequestKind::kLibrary;
      request->library = std::move(holding.front());
      request->line = request->library + " " + request->key;
    } else {
      request->kind = RequestKind::kChoice;
      request->libraries = std::move(holding);
      request->line = request->key;
    }
    return true;
  }
  if (words.size() == 1 && platform::EqualIgnoringAsciiCase(words[0], "HELP")) {
    request->kind = RequestKind::kHelp;
  } else if (words.size() == 1 && platform::EqualIgnoringAsciiCase(words[0], "LIST")) {
    request->kind = RequestKind::kList;
  } else if (words.size() == 2 && platform::EqualIgnoringAsciiCase(words[0], "LIST")) {
    request->kind = RequestKind::kList;
    request->library = std::string(words[1]);
  } else if (words.size() == 2 && !platform::EqualIgnoringAsciiCase(words[0], "HELP") &&
             words[0].front() != '>' && words[1].front() != '>') {
    request->kind = RequestKind::kLibrary;
    request->library = std::string(words[0]);
    request->key = std::string(words[1]);
  } else {
    // Reached by three or more words, by "HELP X" and by quoted pairs such as "> KEY".
    return false;
  }
  // Any two-word subject, such as "Hello there", looks like a library and a key, so it counts only
  // if that library is served. Body lines skip this test and keep an unknown library name.
  if (is_subject && !request->library.empty() && !served.serves(request->library)) return false;
  request->line = std::string(line);
  return true;
}

}  // namespace

RequestList ParseRequests(std::string_view subject, const std::vector<std::string>& lines,
                          const ServedLibraries& served) {
  RequestList list;
  auto take = [&list, &served](std::string_view raw, bool is_subject) {
    std::string_view line = Trimmed(raw);
    if (line.empty() || IsMailerLine(raw, line)) return;
    Request request;
    bool read = ReadRequest(line, served, is_subject, &request);
    // An ordinary subject is no mistake, so it is not listed as not understood.
    if (is_subject && !read) return;
    if (!read) {
      Name(line, &list.not_understood, &list.more_not_understood);
      return;
    }
    // Repeats are dropped before the limit is tested, so repeating an accepted request in a full
    // list is not reported as beyond the limit.
    for (const Request& earlier : list.requests) {
      if (SameRequest(earlier, request)) return;
    }
    if (list.requests.size() == RequestList::kMaxRequests) {
      Name(line, &list.beyond_limit, &list.more_beyond_limit);
      return;
    }
    list.requests.push_back(std::move(request));
  };
  take(subject, true);
  for (const std::string& line : lines) take(line, false);
  return list;
}

}  // namespace quorbel::robot
