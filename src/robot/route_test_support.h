#ifndef QUORBEL_ROBOT_ROUTE_TEST_SUPPORT_H_
#define QUORBEL_ROBOT_ROUTE_TEST_SUPPORT_H_

// Shared by the router's tests: a robot directory with HOLD/ and
// queue.dat and a mailer's outbound beside it, messages written into HOLD
// by the plug-in's own writers and queued as a plug-in queues them, and
// the outbound read back.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fido/message_writer.h"
#include "fido/packet_writer.h"
#include "fido/serial_record.h"
#include "fido/stored_message_writer.h"
#include "platform/host.h"
#include "robot/route.h"
#include "tests/support/fakes.h"
#include "text/text_file.h"

namespace quorbel::robot {

class RouteScene {
 public:
  static constexpr char kSeparator = std::filesystem::path::preferred_separator;

  RouteScene() {
    std::filesystem::create_directories(hold());
    std::filesystem::create_directories(outbound());
    testing::WriteFile(queue(), "");
    testing::WriteFile(section(), "section 1 of 1 of file faq.txt\r\n\r\nbegin 644 faq.txt\r\n");
    clock.set_ticking(true);
  }

  std::filesystem::path robot() const { return dir.path() / "robot"; }
  std::filesystem::path hold() const { return robot() / "HOLD"; }
  std::filesystem::path routed() const { return robot() / "ROUTED"; }
  std::filesystem::path queue() const { return robot() / "queue.dat"; }
  std::filesystem::path outbound() const { return dir.path() / "outbound"; }
  std::filesystem::path section() const { return dir.path() / "tempfile.$$$"; }
  // The folders as the robot and the plug-in spell them: in host form,
  // with the separator after them.
  std::string robot_dir() const { return robot().string() + kSeparator; }
  std::string hold_dir() const { return hold().string() + kSeparator; }

  RouteSettings settings() const {
    RouteSettings settings;
    settings.robot_dir = robot_dir();
    settings.outbound = mailer_outbound.empty() ? outbound().string() : mailer_outbound.string();
    settings.own = {2, 5020, 1, 0};
    settings.passwords = passwords;
    settings.flavour = flavour;
    return settings;
  }

  // A message to `to` written into HOLD by the plug-in's writer ("P" a
  // packet, "N" a stored message), its path; the plug-in's packet password
  // is `password`. Not queued.
  std::string Write(const std::string& kind, const std::string& to,
                    const std::string& subject = "faq [1/1]",
                    const std::string& password = "PLUGIN") {
    std::unique_ptr<fido::MessageWriter> writer =
        fido::MakeMessageWriter(kind, platform::HostFileSystem(), clock, console);
    std::string section_file = section().string(), hold = hold_dir();
    fido::MessageRequest request{"2:5020/1",   "2:5020/1",           to,       subject,
                                 "John Smith", "Night Owl",          password, section_file,
                                 hold,         "Night Owl's library"};
    std::optional<fido::WrittenMessage> written = writer->Write(request);
    std::optional<std::string> path = written ? writer->Name(*written) : std::nullopt;
    EXPECT_TRUE(path) << kind << " to " << to;
    return path.value_or("");
  }

  // Appends a queue line as the plug-in does.
  void Queue(const std::string& line) {
    EXPECT_EQ(text::AppendTextLine(platform::HostFileSystem(), queue().string(), line, false),
              text::AppendResult::kAppended);
  }

  // Writes and queues a message; the queue line's text.
  std::string WriteAndQueue(const std::string& tag, const std::string& kind, const std::string& to,
                            const std::string& subject = "faq [1/1]") {
    std::string line = tag + (kind == "P" ? "$" : "#") + Write(kind, to, subject);
    Queue(line);
    return line;
  }

  RouteResult Route(platform::FileSystem& fs) {
    platform::Host host{fs, clock, console, processes};
    return RouteQueue(settings(), host);
  }
  RouteResult Route() { return Route(platform::HostFileSystem()); }

  // queue.dat's lines that are not blank.
  std::vector<std::string> QueueLines() const {
    std::vector<std::string> lines;
    std::string text = testing::ReadFile(queue());
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = text.find("\r\n", at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      if (line.find_first_not_of(' ') != std::string::npos) lines.push_back(line);
      at = end + 2;
    }
    return lines;
  }

  // The names in a folder (none when it is missing), sorted; the record of
  // serials left out.
  static std::vector<std::string> Names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    if (!std::filesystem::exists(folder)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      std::string name = entry.path().filename().string();
      if (name != fido::SerialRecord::kFileName) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Every file below the outbound root and its zone folders, by its path
  // relative to the folder that holds the root, '/' between its parts on
  // every host ("outbound/139c04d2.flo").
  std::vector<std::string> OutboundFiles() const {
    std::vector<std::string> files;
    for (const auto& top : std::filesystem::directory_iterator(dir.path())) {
      std::string name = top.path().filename().string();
      if (!name.starts_with("outbound")) continue;
      for (const auto& entry : std::filesystem::recursive_directory_iterator(top.path())) {
        if (entry.is_regular_file()) {
          files.push_back(std::filesystem::relative(entry.path(), dir.path()).generic_string());
        }
      }
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  testing::TempDir dir;
  testing::FixedClock clock{{2024, 3, 7, 9, 5, 0, 0}};
  testing::RecordingConsole console;
  testing::RecordingProcesses processes;
  std::vector<LinkPassword> passwords;
  Flavour flavour = Flavour::kNormal;
  // Another mailer's outbound to route into (a binkd node's) instead of
  // the scene's own.
  std::filesystem::path mailer_outbound;
};

// The path of a file in a folder as the router writes it into a flow line.
inline std::string FlowLine(const std::filesystem::path& folder, const std::string& name) {
  return "^" + (folder / name).string() + "\r\n";
}

}  // namespace quorbel::robot

#endif  // QUORBEL_ROBOT_ROUTE_TEST_SUPPORT_H_
