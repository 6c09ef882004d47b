/*
 * Turns the text of robot.cfg into a RobotConfig, or into one ConfigError for the first fault met.
 * LoadRobotConfig() brings the file into memory and hands it to ParseRobotConfig(), which cuts off
 * one line at a time, splits the key from its value and looks the key up in kKeys. The row found
 * there supplies the reader that checks and stores the value, and the rules on repeating and
 * leaving out the key. Readers know nothing of line numbers: the parser joins the number to their
 * refusal. Required keys are looked for after the last line, so keys may come in any order.
 */
#include "robot/robot_config.h"

#include <algorithm>
#include <memory>

#include "platform/ascii.h"
#include "platform/path.h"
#include "robot/plain_address.h"
#include "text/numbers.h"

namespace quorbel::robot {
namespace {

// robot.cfg is a few lines; a file far larger is not one.
constexpr std::uint64_t kMaxConfigBytes = 1 << 20;
// A name travels in a packed message's header, 35 characters at most.
constexpr std::size_t kMaxNameLength = 35;
// Of a packet password 8 characters travel.
constexpr std::size_t kMaxPasswordLength = 8;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Returns a view into the same characters, not a copy; text of blanks alone becomes empty.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The first word of *text, taken off it with the blanks after it.
std::string_view TakeWord(std::string_view* text) {
  // The caller must have cut the leading blanks, or the word comes out empty. "PASSWORD 2:100/1
  // Secret" gives "PASSWORD" and leaves "2:100/1 Secret", ready for another call.
  std::size_t end = 0;
  while (end < text->size() && !IsBlank((*text)[end])) ++end;
  std::string_view word = text->substr(0, end);
  *text = TrimBlanks(text->substr(end));
  return word;
}

// Control characters other than a tab pass here, so the readers that use this test for them
// separately.
bool OneWord(std::string_view value) {
  return !value.empty() && std::none_of(value.begin(), value.end(), IsBlank);
}

// For error texts: a control character from the file shows as '?', so it does not reach the
// operator's screen or log.
std::string Quoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) quoted += platform::IsAsciiControl(c) ? '?' : c;
  return quoted + "'";
}

// The keys, each with what reads its value into the configuration: the
// value is the rest of the line, its outer blanks cut. A reader returns
// the reason a value is refused, or nothing.
using ValueReader = std::string (*)(std::string_view value, RobotConfig* config);

std::string ReadAddress(std::string_view value, RobotConfig* config) {
  if (!ParsePlainAddress(value, &config->address)) {
    return "ADDRESS takes the robot's 4D address, zone:net/node or zone:net/node.point, not " +
           Quoted(value);
  }
  return "";
}

std::string ReadName(std::string_view value, RobotConfig* config) {
  if (value.empty()) return "NAME takes a name";
  if (platform::HoldsAsciiControl(value)) return "NAME holds a control character";
  // Counted in bytes: 35 pass, 36 are refused.
  if (value.size() > kMaxNameLength) {
    return "NAME " + Quoted(value) + " is longer than the 35 characters a message header holds";
  }
  // Appended, not replaced: the names keep the order of their lines, and the first one signs the
  // robot's mail.
  config->names.emplace_back(value);
  return "";
}

std::string ReadNetmail(std::string_view value, RobotConfig* config) {
  // Only the format is split off; the rest stays whole, so a path with blanks such as
  // "/srv/fido/net mail/netmail" needs no quotes.
  std::string_view format = TakeWord(&value);
  if (platform::EqualIgnoringAsciiCase(format, "MSG")) {
    config->netmail_format = NetmailFormat::kStoredMessages;
  } else if (platform::EqualIgnoringAsciiCase(format, "JAM")) {
    config->netmail_format = NetmailFormat::kJam;
  } else {
    return "NETMAIL takes MSG or JAM and the area's path, not " + Quoted(format);
  }
  // The format is already stored when the path is refused here, one reason why a configuration is
  // of no use after a failed parse.
  if (value.empty()) return "NETMAIL " + std::string(format) + " takes the area's path";
  if (platform::HoldsAsciiControl(value)) return "NETMAIL's path holds a control character";
  config->netmail = std::string(value);
  return "";
}

std::string ReadOutbound(std::string_view value, RobotConfig* config) {
  if (value.empty()) return "OUTBOUND takes the mailer's outbound folder";
  if (platform::HoldsAsciiControl(value)) return "OUTBOUND's path holds a control character";
  config->outbound = std::string(value);
  return "";
}

std::string ReadLines(std::string_view value, RobotConfig* config) {
  std::uint32_t lines = 0;
  // The range is looked at only once the number has parsed. The limits are also written out as
  // digits in the message below, so a change to kMinLines or kMaxLines must be made there too.
  if (!text::ParseWholeNumber(value, 10, &lines) || lines < RobotConfig::kMinLines ||
      lines > RobotConfig::kMaxLines) {
    // Fewer than 10 lines a section, and uudeview takes a tear line for data.
    return "LINES takes a number of UU lines a section from 10 to 65535, not " + Quoted(value);
  }
  // Fits without loss: the value is at most 65535 here.
  config->lines = static_cast<std::int32_t>(lines);
  return "";
}

std::string ReadKind(std::string_view value, RobotConfig* config) {
  if (value.size() != 1 ||
      (platform::AsciiUpper(value[0]) != 'P' && platform::AsciiUpper(value[0]) != 'N')) {
    return "KIND takes P (packets) or N (stored messages), not " + Quoted(value);
  }
  // Stored in upper case, so the rest of the program can compare with 'P' and 'N' alone.
  config->kind = platform::AsciiUpper(value[0]);
  return "";
}

std::string ReadFlavour(std::string_view value, RobotConfig* config) {
  if (!ParseFlavour(value, &config->flavour)) {
    return "FLAVOUR takes normal, crash, hold, direct or immediate, not " + Quoted(value);
  }
  return "";
}

std::string ReadPassword(std::string_view value, RobotConfig* config) {
  std::string_view address_text = TakeWord(&value);
  LinkPassword link;
  if (!ParsePlainAddress(address_text, &link.address)) {
    return "PASSWORD takes a link's 4D address and its packet password, not the address " +
           Quoted(address_text);
  }
  // After TakeWord() the value is what follows the address: empty when no password was given, and
  // holding a blank when there are two words. Both are refused.
  if (!OneWord(value) || platform::HoldsAsciiControl(value)) {
    return "PASSWORD takes one word after the address";
  }
  if (value.size() > kMaxPasswordLength) {
    return "PASSWORD for " + std::string(address_text) +
           " is longer than the 8 characters a packet carries";
  }
  // Compares parsed addresses, not their spelling: 2:100/1 and 2:100/1.0 are the same link, while
  // 2:100/1.5 is another and may have its own password.
  for (const LinkPassword& other : config->passwords) {
    if (other.address == link.address) {
      return "PASSWORD for " + std::string(address_text) + " is given twice";
    }
  }
  link.password = std::string(value);
  config->passwords.push_back(std::move(link));
  return "";
}

std::string ReadLimit(std::string_view value, RobotConfig* config) {
  // Zero is a valid value and means no limit. The number goes straight into the configuration, as
  // there is no range to check first.
  if (!text::ParseWholeNumber(value, 10, &config->limit)) {
    return "LIMIT takes the bytes a requester may be sent a day (0 for no limit), not " +
           Quoted(value);
  }
  return "";
}

std::string ReadProgram(std::string_view value, RobotConfig* config) {
  // The plug-in finds the robot directory three separators up its own
  // path: the program lies in the plug-in folder itself.
  if (!OneWord(value) || value == "." || value == ".." || platform::HoldsAsciiControl(value) ||
      std::any_of(value.begin(), value.end(), platform::IsPathSeparator)) {
    return "PROGRAM takes the file name of the plug-in program in each plug-in folder, not " +
           Quoted(value);
  }
  config->program = std::string(value);
  return "";
}

std::string ReadTimeout(std::string_view value, RobotConfig* config) {
  std::uint32_t seconds = 0;
  // Zero is refused, unlike for LIMIT: here it would not mean "no limit". The 86400 in the message
  // repeats kMaxPluginSeconds and must change with it.
  if (!text::ParseWholeNumber(value, 10, &seconds) || seconds < 1 ||
      seconds > RobotConfig::kMaxPluginSeconds) {
    return "TIMEOUT takes the seconds a plug-in may run, from 1 to 86400, not " + Quoted(value);
  }
  config->plugin_seconds = static_cast<int>(seconds);
  return "";
}

// One row of the key table. A new key needs its reader and a row in kKeys; the parser itself stays
// as it is.
struct Key {
  std::string_view name;
  ValueReader read;
  bool repeatable;
  // What the robot lacks without it; null when the key may be left out.
  const char* needed_for;
};

// The order of the rows decides which key is reported when several required ones are missing: with
// neither NAME nor OUTBOUND in the file, NAME is named.
constexpr Key kKeys[] = {
    {"ADDRESS", ReadAddress, false, "its own address"},
    {"NAME", ReadName, true, "a name to answer to"},
    {"NETMAIL", ReadNetmail, false, "its netmail area (NETMAIL MSG path, or NETMAIL JAM path)"},
    {"OUTBOUND", ReadOutbound, false, "the mailer's outbound folder"},
    {"LINES", ReadLines, false, nullptr},
    {"KIND", ReadKind, false, nullptr},
    {"FLAVOUR", ReadFlavour, false, nullptr},
    {"PASSWORD", ReadPassword, true, nullptr},
    {"LIMIT", ReadLimit, false, nullptr},
    {"PROGRAM", ReadProgram, false, nullptr},
    {"TIMEOUT", ReadTimeout, false, nullptr},
};

}  // namespace

bool ParseRobotConfig(std::string_view text, RobotConfig* config, ConfigError* error) {
  *config = RobotConfig();
  // The struct leaves the program empty, so its default is set here, after the reset and before a
  // PROGRAM line can replace it.
  config->program = platform::ExecutableName("quorbel");
  // Cut before the text is split into lines, so a Ctrl-Z ends the text even in the middle of a
  // line or a comment.
  std::size_t ctrl_z = text.find('\x1a');
  if (ctrl_z != std::string_view::npos) text = text.substr(0, ctrl_z);
  // For each row of kKeys, the number of the line that first gave it. Lines count from 1, so 0 can
  // stand for "not seen".
  std::vector<std::size_t> first_line(std::size(kKeys), 0);
  std::size_t number = 0;
  while (!text.empty()) {
    std::size_t end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    // The last line may lack its line end; without this case the loop would never finish.
    if (end == std::string_view::npos) {
      text = {};
    } else {
      // CR LF goes as one line end. Taken as two, it would add an empty line after each line and
      // put the reported numbers out.
      text.remove_prefix(
          end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1));
    }
    // Counted before blank lines and comments are skipped, so the number matches what an editor
    // shows.
    ++number;
    line = TrimBlanks(line);
    // A ';' opens a comment only at the start of a line. Further on it belongs to the value:
    // "ADDRESS 2:100/9 ; ours" is refused.
    if (line.empty() || line.front() == ';') continue;
    std::string_view value = line;
    std::string_view name = TakeWord(&value);
    std::size_t k = 0;
    while (k < std::size(kKeys) && !platform::EqualIgnoringAsciiCase(name, kKeys[k].name)) ++k;
    if (k == std::size(kKeys)) {
      *error = {number, "unknown key " + Quoted(name)};
      return false;
    }
    // Tested before the reader runs, so a second ADDRESS is reported as a repeat even when its
    // value is bad too.
    if (first_line[k] != 0 && !kKeys[k].repeatable) {
      *error = {number, std::string(kKeys[k].name) + " is given twice, first on line " +
                            std::to_string(first_line[k])};
      return false;
    }
    if (first_line[k] == 0) first_line[k] = number;
    // An empty value is passed on as well; whether it is allowed is the reader's decision.
    std::string refused = kKeys[k].read(value, config);
    if (!refused.empty()) {
      *error = {number, std::move(refused)};
      return false;
    }
  }
  // Runs only when no line was refused, so a bad line is reported ahead of a missing key.
  for (std::size_t k = 0; k < std::size(kKeys); ++k) {
    if (kKeys[k].needed_for != nullptr && first_line[k] == 0) {
      *error = {
          0, "no " + std::string(kKeys[k].name) + " line: the robot needs " + kKeys[k].needed_for};
      return false;
    }
  }
  return true;
}

bool LoadRobotConfig(platform::FileSystem& fs, std::string_view path, RobotConfig* config,
                     ConfigError* error) {
  std::unique_ptr<platform::File> file = fs.OpenRead(path);
  std::uint64_t size = 0;
  if (file == nullptr || !file->Size(&size)) {
    *error = {0, "cannot be read"};
    return false;
  }
  // Checked before the buffer is allocated, so a huge file costs no memory. Exactly 1 MiB still
  // passes.
  if (size > kMaxConfigBytes) {
    *error = {0, "is larger than 1 MiB: not a configuration"};
    return false;
  }
  std::string text(static_cast<std::size_t>(size), '\0');
  std::size_t got = 0;
  // A read may return fewer bytes than asked for, so the loop goes on from where the last one
  // stopped.
  while (got < text.size()) {
    std::int64_t n = file->Read(text.data() + got, text.size() - got);
    if (n < 0) {
      *error = {0, "cannot be read"};
      return false;
    }
    // The file ended before the size it reported. That is no error: the resize below cuts off the
    // unread zero bytes.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  return ParseRobotConfig(text, config, error);
}

}  // namespace quorbel::robot
