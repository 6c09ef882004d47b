#ifndef QUORBEL_TESTS_SUPPORT_CRASHMAIL_H_
#define QUORBEL_TESTS_SUPPORT_CRASHMAIL_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/fakes.h"

namespace quorbel::testing {

// A stored message (.msg, FTS-0001) as read back by the tests' own reader.
struct StoredMessage {
  std::string file;  // its name in the area
  std::string from, to, subject, date;
  std::uint16_t dest_node = 0, orig_node = 0, orig_net = 0, dest_net = 0;
  std::uint16_t attributes = 0;
  std::vector<std::string> kludges;  // the lines that began with 0x01, without it
  std::vector<std::string> lines;    // all other lines (body, tear, origin, SEEN-BY...)

  // The rest of the first kludge that begins with `name` and a blank (or
  // ': ' for MSGID-like kludges); empty when there is none.
  std::string Kludge(std::string_view name) const;
  bool HasKludge(std::string_view name) const;
};

// Reads one stored message; false with *error set when it is not one.
bool ReadStoredMessage(const std::filesystem::path& path, StoredMessage* message,
                       std::string* error);

// The messages n.msg of a *.MSG area in the order of n (1.msg included when
// `with_high_water` is true; a tosser keeps its high-water mark there).
std::vector<StoredMessage> ReadMessageArea(const std::filesystem::path& directory,
                                           bool with_high_water = false);

// Debian's CrashMail II in a temporary system of its own: one AKA, a *.MSG
// netmail area and a BAD area, the nodes it knows (with packet passwords),
// and a route for everything to one node. It exits 0 even when it refuses
// a packet, so every result carries the log (level 6), the packets renamed
// .bad and the BAD area's messages.
class Crashmail {
 public:
  struct Node {
    std::string address;
    std::string password;  // as configured: all 8 bytes count
  };
  struct Options {
    std::string aka = "2:100/1";  // the system's own address
    std::vector<Node> nodes;
    std::string route_to;  // the node all exported mail goes to; empty: none
    bool jam = false;      // the netmail area a JAM base instead of a *.MSG folder
  };

  struct Result {
    int exit_code = -1;
    std::string log;                      // what this call added to the log
    std::vector<std::string> bad_files;   // names renamed to .bad
    std::vector<StoredMessage> bad_area;  // messages in the BAD area
    bool Clean() const { return exit_code == 0 && bad_files.empty() && bad_area.empty(); }
  };

  explicit Crashmail(Options options);

  // True when the crashmail program can be run.
  static bool Available();

  std::filesystem::path netmail_dir() const { return dir_.path() / "netmail"; }
  // The JAM base of the netmail area (netmail.jhr, .jdt, ...) with `jam`.
  std::filesystem::path jam_base() const { return netmail_dir() / "netmail"; }
  std::filesystem::path bad_dir() const { return dir_.path() / "bad"; }
  std::filesystem::path inbound_dir() const { return dir_.path() / "inbound"; }
  std::filesystem::path outbound_dir() const { return dir_.path() / "outbound"; }
  std::filesystem::path prefs_file() const { return dir_.path() / "crashmail.prefs"; }

  // Tosses the packets, each copied into the inbound under its own base
  // name and ".pkt".
  Result Toss(const std::vector<std::filesystem::path>& packets);

  // Tosses all the packets in one call, as a tosser empties its inbound.
  Result TossAll(const std::vector<std::filesystem::path>& packets);

  // Copies a stored message into the netmail area under the next free
  // number above the high-water mark; returns its path there.
  std::filesystem::path AddToNetmail(const std::filesystem::path& message);

  // Exports the netmail area's local unsent messages (SCAN) into packets
  // for the route node.
  Result Scan();

  // The packets below the outbound after a Scan(): *.pkt, and the
  // unpacked netmail of a flow directory (*.out).
  std::vector<std::filesystem::path> OutboundPackets() const;

  std::vector<StoredMessage> Netmail() const { return ReadMessageArea(netmail_dir()); }
  std::string Log() const;

 private:
  Result Run(const std::string& arguments);

  TempDir dir_;
  Options options_;
};

}  // namespace quorbel::testing

#endif  // QUORBEL_TESTS_SUPPORT_CRASHMAIL_H_
