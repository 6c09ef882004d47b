#ifndef QUORBEL_ROBOT_REQUESTS_H_
#define QUORBEL_ROBOT_REQUESTS_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorbel::robot {

enum class RequestKind {
  kLibrary,  // LIBRARY KEY: a plug-in run
  kHelp,     // HELP: the libraries and how to ask
  kList,     // LIST LIBRARY: the keys of a library; LIST alone as HELP
};

struct Request {
  RequestKind kind = RequestKind::kHelp;
  std::string library;  // as written; empty for HELP and a bare LIST
  std::string key;      // kLibrary: handed to the plug-in as written
  std::string line;     // the request as the reply names it
};

// What the lines of one message ask for.
struct RequestList {
  static constexpr std::size_t kMaxRequests = 20;
  // Lines named in a reply of each sort; the rest are counted.
  static constexpr std::size_t kMaxNamed = 20;

  std::vector<Request> requests;          // in their order, each once, kMaxRequests at most
  std::vector<std::string> beyond_limit;  // requests after the 20th, as written
  std::size_t more_beyond_limit = 0;
  std::vector<std::string> not_understood;  // lines that are no request, as written
  std::size_t more_not_understood = 0;
};

// Reads the requests from the subject and the text lines of a message.
// Control lines (^A), tear lines, origin lines, SEEN-BY and PATH lines and
// empty lines are none; a line is a request when, its outer blanks aside,
// it is "HELP", "LIST", "LIST LIBRARY" or "LIBRARY KEY" (the keywords in
// any case, words split by blanks or tabs) and holds no control character.
// Every other line is not understood; a quoted line ("> LIB faq") too, so
// that a quote of someone's request is never served. A subject is often
// free text ("Files please"): it counts only when it is HELP, LIST or a
// request of a library `is_library` knows, and is never named as not
// understood. A request given again in the same message counts once.
RequestList ParseRequests(std::string_view subject, const std::vector<std::string>& lines,
                          const std::function<bool(std::string_view)>& is_library);

}  // namespace quorbel::robot

#endif  // QUORBEL_ROBOT_REQUESTS_H_
