/*
 * Runs the crashmail program in a temporary directory and reads back what it leaves there. The
 * constructor lays out the folders and writes the prefs file that later runs are given. Toss,
 * TossAll and Scan go through Run, which collects the exit code, the new log text, the .bad files
 * and the BAD area. All calls share that directory, so one run sees what earlier ones left. A
 * separate reader splits stored messages into header fields, kludges and lines.
 */
#include "tests/support/crashmail.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "tests/support/robot.h"

namespace quorbel::testing {
namespace {

namespace fs = std::filesystem;

// ReadStoredMessage refuses anything shorter, so its fixed offsets (the last is a two-byte value
// at 186) need no bounds checks of their own.
constexpr std::size_t kHeaderSize = 190;

// Low byte first: 0x2C 0x01 gives 300. The casts keep a byte of 0x80 or more from being
// sign-extended. The caller makes sure that at + 1 is inside the string.
std::uint16_t Get16(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// A fixed-width text field: up to its first NUL.
std::string FieldText(const std::string& bytes, std::size_t at, std::size_t width) {
  std::string field = bytes.substr(at, width);
  std::size_t nul = field.find('\0');
  return nul == std::string::npos ? field : field.substr(0, nul);
}

// Takes decimal digits and a lowercase .msg: 12.msg gives 12, while .msg and a12.msg are turned
// down and leave *number as it was.
bool MessageNumber(const fs::path& path, unsigned long* number) {
  std::string name = path.filename().string();
  if (name.size() < 5 || name.substr(name.size() - 4) != ".msg") return false;
  std::string digits = name.substr(0, name.size() - 4);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  *number = std::stoul(digits);
  return true;
}

std::string Quoted(const fs::path& path) {
  return "\"" + path.string() + "\"";
}

}  // namespace

// Skips one colon after the name, then insists on a blank: for MSGID, both "MSGID: x" and "MSGID
// x" give "x", while "MSGIDX y" does not match. A kludge with nothing after the blank gives an
// empty string too, so ask HasKludge about presence.
std::string StoredMessage::Kludge(std::string_view name) const {
  for (const std::string& k : kludges) {
    if (k.size() > name.size() && k.compare(0, name.size(), name) == 0) {
      std::size_t at = name.size();
      if (k[at] == ':') ++at;
      if (at < k.size() && k[at] == ' ') return k.substr(at + 1);
    }
  }
  return "";
}

// Looser than Kludge: a colon right after the name is enough, with no blank behind it. The bare
// name alone counts for neither.
bool StoredMessage::HasKludge(std::string_view name) const {
  for (const std::string& k : kludges) {
    if (k.size() > name.size() && k.compare(0, name.size(), name) == 0 &&
        (k[name.size()] == ' ' || k[name.size()] == ':')) {
      return true;
    }
  }
  return false;
}

bool ReadStoredMessage(const fs::path& path, StoredMessage* message, std::string* error) {
  std::string bytes = ReadFile(path);
  if (bytes.size() < kHeaderSize) {
    *error = path.string() + ": shorter than a header";
    return false;
  }
  // Filled here and moved out at the end, so a failure leaves *message untouched.
  StoredMessage m;
  m.file = path.filename().string();
  m.from = FieldText(bytes, 0, 36);
  m.to = FieldText(bytes, 36, 36);
  m.subject = FieldText(bytes, 72, 72);
  m.date = FieldText(bytes, 144, 20);
  m.dest_node = Get16(bytes, 166);
  m.orig_node = Get16(bytes, 168);
  m.orig_net = Get16(bytes, 172);
  m.dest_net = Get16(bytes, 174);
  m.attributes = Get16(bytes, 186);
  std::string text = bytes.substr(kHeaderSize);
  std::size_t nul = text.find('\0');
  if (nul == std::string::npos) {
    *error = path.string() + ": text without its closing NUL";
    return false;
  }
  text.resize(nul);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\r', start);
    // A last line without a CR still counts: start then lands one past the text, which ends the
    // loop.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Some tossers write LF after CR; the line end is the CR.
    if (!line.empty() && line[0] == '\n') line.erase(0, 1);
    if (!line.empty() && line[0] == '\x01') {
      m.kludges.push_back(line.substr(1));
    } else {
      m.lines.push_back(line);
    }
    start = end + 1;
  }
  *message = std::move(m);
  return true;
}

std::vector<StoredMessage> ReadMessageArea(const fs::path& directory, bool with_high_water) {
  std::vector<std::pair<unsigned long, fs::path>> found;
  if (fs::exists(directory)) {
    for (const auto& entry : fs::directory_iterator(directory)) {
      unsigned long number = 0;
      if (!MessageNumber(entry.path(), &number)) continue;
      if (number == 1 && !with_high_water) continue;
      found.emplace_back(number, entry.path());
    }
  }
  // Directory order is unspecified. Sorting by number puts 2.msg before 10.msg, which sorting by
  // name would not.
  std::sort(found.begin(), found.end());
  std::vector<StoredMessage> messages;
  for (const auto& [number, path] : found) {
    StoredMessage message;
    std::string error;
    if (!ReadStoredMessage(path, &message, &error)) throw std::runtime_error(error);
    messages.push_back(std::move(message));
  }
  return messages;
}

bool Crashmail::Available() {
  return std::system("command -v crashmail >/dev/null 2>&1") == 0;
}

Crashmail::Crashmail(Options options) : options_(std::move(options)) {
  for (const fs::path& d : {netmail_dir(), bad_dir(), inbound_dir(), outbound_dir(),
                            dir_.path() / "temp", dir_.path() / "create"}) {
    fs::create_directories(d);
  }
  std::string prefs;
  prefs += "SYSOP \"Sysop\"\n";
  prefs += "LOGFILE " + Quoted(dir_.path() / "crashmail.log") + "\n";
  prefs += "LOGLEVEL 6\n";
  prefs += "DUPEFILE " + Quoted(dir_.path() / "dupes") + " 200\n";
  prefs += "DUPEMODE BAD\n";
  prefs += "DEFAULTZONE 2\n";
  prefs += "INBOUND " + Quoted(inbound_dir()) + "\n";
  prefs += "OUTBOUND " + Quoted(outbound_dir()) + "\n";
  prefs += "TEMPDIR " + Quoted(dir_.path() / "temp") + "\n";
  prefs += "CREATEPKTDIR " + Quoted(dir_.path() / "create") + "\n";
  prefs += "PACKETDIR " + Quoted(outbound_dir()) + "\n";
  prefs += "STATSFILE " + Quoted(dir_.path() / "stats") + "\n";
  prefs += "IMPORTEMPTYNETMAIL\n";
  prefs += "AKA " + options_.aka + "\n";
  prefs += "DOMAIN \"fidonet\"\n";
  for (const Node& node : options_.nodes) {
    prefs += "NODE " + node.address + " \"\" \"" + node.password + "\"\n";
  }
  if (!options_.route_to.empty()) {
    prefs += "ROUTE \"*:*/*.*\" \"" + options_.route_to + "\" " + options_.aka + "\n";
  }
  // With jam the area lives in the JAM base, so Netmail() and AddToNetmail(), which work on n.msg
  // files, fit only the MSG form.
  prefs += "NETMAIL \"NETMAIL\" " + options_.aka +
           (options_.jam ? " JAM " + Quoted(jam_base()) : " MSG " + Quoted(netmail_dir())) + "\n";
  prefs += "AREA \"BAD\" " + options_.aka + " MSG " + Quoted(bad_dir()) + "\n";
  WriteFile(prefs_file(), prefs);
}

std::string Crashmail::Log() const {
  fs::path log = dir_.path() / "crashmail.log";
  return fs::exists(log) ? ReadFile(log) : std::string();
}

// The arguments go into the shell line as they stand, so callers quote the paths in them. The exit
// code travels through rc.txt, because the shell's own status is that of the final echo.
Crashmail::Result Crashmail::Run(const std::string& arguments) {
  std::string before = Log();
  std::string command = "cd " + ShellQuote(dir_.path().string()) + " && crashmail SETTINGS " +
                        ShellQuote(prefs_file().string()) + " " + arguments + " >" +
                        ShellQuote((dir_.path() / "console.txt").string()) + " 2>&1; echo $? >" +
                        ShellQuote((dir_.path() / "rc.txt").string());
  Result result;
  if (std::system(command.c_str()) == -1) throw std::runtime_error("cannot start a shell");
  result.exit_code = std::stoi(ReadFile(dir_.path() / "rc.txt"));
  std::string after = Log();
  // The new text is what lies past the old length: 500 bytes before and 820 after give the last
  // 320. The min keeps substr from throwing if the log got shorter.
  result.log = after.substr(std::min(before.size(), after.size()));
  result.log += ReadFile(dir_.path() / "console.txt");
  for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
    if (entry.path().extension() == ".bad") result.bad_files.push_back(entry.path().string());
  }
  result.bad_area = ReadMessageArea(bad_dir());
  return result;
}

Crashmail::Result Crashmail::Toss(const std::vector<fs::path>& packets) {
  Result all;
  // A Result starts at -1, which would make an empty list look failed.
  all.exit_code = 0;
  for (const fs::path& packet : packets) {
    // An outbound's unpacked netmail (.out) is a packet as well; the tosser
    // takes only the name *.pkt for one.
    fs::path inbound = inbound_dir() / (packet.stem().string() + ".pkt");
    fs::copy_file(packet, inbound, fs::copy_options::overwrite_existing);
    Result one = Run("TOSSFILE " + ShellQuote(inbound.string()));
    if (one.exit_code != 0) all.exit_code = one.exit_code;
    all.log += one.log;
    // Replaced, not appended: each Run searches the whole directory again, so adding up would
    // repeat what earlier packets left.
    all.bad_files = one.bad_files;
    all.bad_area = one.bad_area;
  }
  return all;
}

Crashmail::Result Crashmail::TossAll(const std::vector<fs::path>& packets) {
  // The packets need distinct stems: a.pkt and a.out both become a.pkt, and the later copy would
  // replace the earlier one before the single TOSS.
  for (const fs::path& packet : packets) {
    fs::copy_file(packet, inbound_dir() / (packet.stem().string() + ".pkt"),
                  fs::copy_options::overwrite_existing);
  }
  return Run("TOSS");
}

fs::path Crashmail::AddToNetmail(const fs::path& message) {
  // Starting at 1 keeps 1.msg free: an empty area gets 2.msg first. Gaps are not filled, so 2 and
  // 7 lead to 8.
  unsigned long highest = 1;
  for (const auto& entry : fs::directory_iterator(netmail_dir())) {
    unsigned long number = 0;
    if (MessageNumber(entry.path(), &number)) highest = std::max(highest, number);
  }
  fs::path target = netmail_dir() / (std::to_string(highest + 1) + ".msg");
  fs::copy_file(message, target);
  return target;
}

Crashmail::Result Crashmail::Scan() {
  return Run("SCAN");
}

// Packets of earlier scans that still lie below the outbound are listed too.
std::vector<fs::path> Crashmail::OutboundPackets() const {
  std::vector<fs::path> packets;
  for (const auto& entry : fs::recursive_directory_iterator(outbound_dir())) {
    std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() && (ext == ".pkt" || ext == ".out")) {
      packets.push_back(entry.path());
    }
  }
  std::sort(packets.begin(), packets.end());
  return packets;
}

}  // namespace quorbel::testing
