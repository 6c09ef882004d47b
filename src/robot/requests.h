#ifndef QUORBEL_ROBOT_REQUESTS_H_
#define QUORBEL_ROBOT_REQUESTS_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorbel::robot {

enum class RequestKind {
  kLibrary,  // LIBRARY KEY, or a KEY that one library holds: a plug-in run
  kHelp,     // HELP: the libraries and how to ask
  kList,     // LIST LIBRARY: the keys of a library; LIST alone as HELP
  kChoice,   // a KEY that several libraries hold: the reply names them
};

struct Request {
  RequestKind kind = RequestKind::kHelp;
  std::string library;  // as written, or the folder's name for a KEY alone; empty for
                        // HELP, a bare LIST and kChoice
  std::string key;      // kLibrary and kChoice: handed to the plug-in as written
  std::string line;     // the request as the reply names it ("LIB big#17" for "big#17")
  std::vector<std::string> libraries;  // kChoice: the folders' names that hold the key
};

// What the robot serves, as the reading of requests asks it.
struct ServedLibraries {
  // Whether the library of that name (as written, in any case) is served.
  std::function<bool(std::string_view library)> serves;
  // The served libraries, by their folders' names, whose catalogue holds
  // the key that a line of one word asks for, "KEY" or "KEY#LIST", as
  // their plug-ins read it.
  std::function<std::vector<std::string>(std::string_view request)> holding;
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
// any case, words split by blanks or tabs) and holds no control character,
// or when it is one word, "KEY" or "KEY#LIST" as quorbel-join prints it,
// that the catalogue of a served library holds: of one library, that
// library's request; of several, a kChoice. Every other line is not
// understood; a quoted line ("> LIB faq") too, so that a quote of
// someone's request is never served. A subject is often free text ("Files
// please"): it counts only when it is HELP, LIST, or names a library that
// is served (LIST LIBRARY, LIBRARY KEY) or a key that one holds, and is
// never named as not understood. A request given again in the same
// message counts once.
RequestList ParseRequests(std::string_view subject, const std::vector<std::string>& lines,
                          const ServedLibraries& served);

}  // namespace quorbel::robot

#endif  // QUORBEL_ROBOT_REQUESTS_H_
