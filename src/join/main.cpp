// quorbel-join: puts the files a Quorbel robot sent back together from
// the messages a tosser or mailer left, and says what is missing.
#include <cstdio>
#include <string>
#include <string_view>

#include "join/join.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "receive/section_scanner.h"
#include "version.h"

namespace {

// Goes to stdout for --help and to stderr from Usage(), so a script that reads stdout gets it only
// when it asked for it.
constexpr char kUsage[] =
    "usage: quorbel-join [--list] [--force] [--from ADDRESS] [-o DIR] INPUT...\n"
    "       quorbel-join --help | --version\n"
    "Puts together every file a Quorbel robot sent in the messages of the inputs:\n"
    "stored messages (*.msg), packets (*.pkt), JAM bases (*.jhr), text files and\n"
    "mailboxes, folders of them (one level), - for standard input.\n"
    "  --list          report what is there, write nothing\n"
    "  --force         replace files that exist\n"
    "  --from ADDRESS  of files of one name from several senders, write the one\n"
    "                  ADDRESS (zone:net/node[.point]) sent\n"
    "  -o DIR          write into DIR (default: the current folder)\n"
    "  --help          show this and end\n"
    "  --version       show the version and end\n"
    "Exit status: 0 every file written or already there, 1 something incomplete,\n"
    "not written or no section found, 2 a usage error or no input readable.\n";

// Returns the exit status as well as printing, so that main can end with "return Usage()".
int Usage() {
  std::fputs(kUsage, stderr);
  return quorbel::join::kJoinUnusable;
}

}  // namespace

// Arguments are taken from left to right, and the first that ends the run wins: an unknown option
// before --help is a usage error, one after it is never looked at. A repeated --from or -o
// replaces the earlier value.
int main(int argc, char** argv) {
  quorbel::join::JoinOptions options;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    // The test for an empty argument must come before argument[0], which an empty view does not
    // have. After "--" even "--list" is an input.
    if (options_end || argument == "-" || argument.empty() || argument[0] != '-') {
      options.inputs.emplace_back(argument);
    } else if (argument == "--") {
      options_end = true;
    } else if (argument == "--list") {
      options.list = true;
    } else if (argument == "--force") {
      options.force = true;
    } else if (argument == "--from") {
      // The next argument is the value whatever it looks like, so "-o --list" names a folder
      // "--list". The bound is checked first because argv[argc] is null.
      if (++i == argc) return Usage();
      options.from = quorbel::receive::SenderAddress(argv[i]);
      if (options.from.empty()) {
        std::fprintf(stderr, "quorbel-join: --from %s is no FidoNet address (zone:net/node)\n",
                     argv[i]);
        return quorbel::join::kJoinUnusable;
      }
    } else if (argument == "-o" || argument == "--output") {
      if (++i == argc) return Usage();
      options.output_dir = argv[i];
    } else if (argument == "--help" || argument == "-h") {
      std::fputs(kUsage, stdout);
      // The text may still sit in the stdio buffer; flushing it here lets a failed write show in
      // the exit status.
      return std::fflush(stdout) == 0 ? 0 : quorbel::join::kJoinUnusable;
    } else if (argument == "--version") {
      std::printf("quorbel-join %s\n", quorbel::kVersion);
      return std::fflush(stdout) == 0 ? 0 : quorbel::join::kJoinUnusable;
    } else {
      return Usage();
    }
  }
  if (options.inputs.empty() || options.output_dir.empty()) return Usage();
  quorbel::platform::FileSystem& fs = quorbel::platform::HostFileSystem();
  std::string why;
  // A listing writes nothing, so with --list the folder is not looked at and need not exist.
  if (!options.list &&
      fs.KindOfPath(options.output_dir, &why) != quorbel::platform::PathKind::kDirectory) {
    std::string text = quorbel::platform::WithReason(
        "quorbel-join: " + options.output_dir + " is not a folder", why);
    std::fprintf(stderr, "%s\n", text.c_str());
    return quorbel::join::kJoinUnusable;
  }
  return quorbel::join::JoinFiles(options, fs, quorbel::platform::SystemClock(),
                                  quorbel::platform::HostConsole());
}
