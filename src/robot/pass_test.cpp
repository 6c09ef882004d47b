/*
 * Runs whole passes of the robot over a scene on disk and checks what each leaves behind: the
 * plug-in runs, the replies, the log, the summary and errors, and the mark on the message. A test
 * stores messages with Message, sets how the played plug-ins, the routing step or the file system
 * behave, and then calls Run. A scene keeps its state between passes, so a second Run sees the
 * marks, queue and counts the first one left. Replies are read back from the packets in HOLD,
 * which works after routing because the played routing step empties queue.dat but deletes no
 * packet.
 */
#include "robot/pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fido/message_reader.h"
#include "robot/pass_test_support.h"
#include "tests/support/fakes.h"

namespace quorbel::robot {
namespace {

using testing::NetmailSpec;

// One message read back from a packet: its names, subject, control lines
// (without ^A) and text lines.
struct ReadBack {
  std::string from, to, subject;
  std::vector<std::string> kludges, lines;

  // Looks for the text inside one line at a time: words that the reply spreads over two lines are
  // not found, so an expected text must fit within a single line of the message.
  bool Says(std::string_view text) const {
    return std::any_of(lines.begin(), lines.end(), [text](const std::string& line) {
      return line.find(text) != std::string::npos;
    });
  }
  // Matches the start of a control line, so "AUTOREPLY: " finds the marker whatever product and
  // version follow it.
  bool HasKludge(std::string_view head) const {
    return std::any_of(kludges.begin(), kludges.end(),
                       [head](const std::string& k) { return k.rfind(head, 0) == 0; });
  }
};

// Builds one ReadBack per message of a packet. BeginMessage must come first, since Line adds to
// the last record, and calling back() on an empty vector is undefined.
class ReadBackSink : public fido::MessageSink {
 public:
  void BeginMessage(const fido::MessageFacts& facts) override {
    // The values go in by position: from, to, subject, then the empty kludges and lines. A new or
    // moved member of ReadBack has to be matched here, or names end up in the wrong fields without
    // a compile error.
    messages.push_back({facts.from_name, facts.to_name, facts.subject, {}, {}});
  }
  void Line(const fido::TextLine& line) override {
    // The empty check comes first because a blank text line has no character to look at. The ^A is
    // dropped, so tests write control lines without it.
    if (!line.text.empty() && line.text[0] == '\x01') {
      messages.back().kludges.emplace_back(line.text.substr(1));
    } else {
      messages.back().lines.emplace_back(line.text);
    }
  }
  void EndMessage() override {}
  // A packet that reads badly fails the running test at once, even when the test checks nothing
  // about its form, and reading goes on.
  void Problem(std::string_view text) override { ADD_FAILURE() << text; }
  std::vector<ReadBack> messages;
};

// The robot's replies in HOLD: the packets with its reply marker.
std::vector<ReadBack> Replies(const PassScene& scene) {
  std::vector<ReadBack> replies;
  // The order of a directory's entries is unspecified, so a test expecting several replies has to
  // search them and not count on their positions.
  for (const auto& entry : std::filesystem::directory_iterator(scene.hold())) {
    // HOLD may also hold files that are no packets, such as the waiting.msg of the test of the
    // day's limit.
    if (entry.path().extension() != ".pkt") continue;
    std::unique_ptr<platform::File> file =
        platform::HostFileSystem().OpenRead(entry.path().string());
    ReadBackSink sink;
    fido::ReadPacket(*file, sink);
    for (ReadBack& message : sink.messages) {
      // The plug-ins' sections are packets in the same folder; the marker line is what tells a
      // reply from them. The move is harmless because the sink is dropped after this packet.
      if (message.HasKludge("AUTOREPLY: ")) replies.push_back(std::move(message));
    }
  }
  return replies;
}

// The plain case from end to end. The key has no entry in by_key, so the played plug-in uses its
// defaults: exit status 254 with two sections queued.
TEST(PassTest, ARequestIsServedRepliedRoutedAndMarked) {
  PassScene scene;
  NetmailSpec spec = scene.Request({"LIB faq"}, "files please");
  scene.Message(2, spec);
  PassReport report = scene.Run();
  EXPECT_EQ(report.exit_code, kPassDone) << ::testing::PrintToString(report.errors);
  EXPECT_TRUE(report.errors.empty()) << ::testing::PrintToString(report.errors);

  // The plug-in by its absolute path, the nine arguments in their order.
  ASSERT_EQ(scene.plugins.calls.size(), 1u);
  std::string program = (scene.plugin_dir() / "quorbel").string();
  // Element 0 is the program itself, so elsewhere in these tests [1] is the library, [2] the key,
  // [6] the requester's name and [7] the requester's address. Spaces in names are passed as
  // underscores.
  EXPECT_EQ(scene.plugins.calls[0],
            (std::vector<std::string>{program, "LIB", "faq", "400", "Night_Owl", "2:100/9",
                                      "John_Smith", "2:100/1", "P", "N"}));
  // The limit is in microseconds: 600,000,000 is 600 seconds, the figure the log gives for a run
  // that timed out.
  EXPECT_EQ(scene.plugins.limits[0], 600'000'000);

  std::vector<ReadBack> replies = Replies(scene);
  ASSERT_EQ(replies.size(), 1u);
  const ReadBack& reply = replies[0];
  EXPECT_EQ(reply.from, "Night Owl");
  EXPECT_EQ(reply.to, "John Smith");
  EXPECT_EQ(reply.subject, "Re: files please");
  EXPECT_TRUE(reply.HasKludge("PID: quorbel-robot 9.9"));
  EXPECT_TRUE(reply.HasKludge("REPLY: 2:100/1 1a2b3c4d"));
  EXPECT_TRUE(reply.HasKludge("AUTOREPLY: quorbel-robot 9.9"));
  EXPECT_TRUE(reply.Says("LIB faq: sent in 2 messages"));
  // The subject was free text.
  EXPECT_FALSE(reply.Says("files please:"));
  EXPECT_FALSE(reply.Says("Not understood"));

  // Two sections and the reply went through the routing step; the settings
  // are robot.cfg's.
  ASSERT_EQ(scene.route.calls.size(), 1u);
  // The total counts queue lines, not messages served: two sections and one reply make 3.
  EXPECT_EQ(scene.route.routed_total, 3u);
  const RouteSettings& settings = scene.route.calls[0];
  EXPECT_EQ(settings.robot_dir, scene.options.robot_dir);
  EXPECT_EQ(settings.outbound, scene.outbound().string());
  EXPECT_EQ(settings.own, scene.config.address);

  EXPECT_TRUE(scene.Marked(2));
  std::vector<std::string> log = scene.LogLines();
  ASSERT_EQ(log.size(), 1u);
  // LogLines has already cut the date and time off. Just the start is compared because a figure
  // that depends on the packets' size follows the comma.
  EXPECT_EQ(log[0].rfind("2.msg 2:100/1 John Smith: LIB faq: served: 2 messages, ", 0), 0u)
      << log[0];
  EXPECT_EQ(report.summary.at(0), "1 message for the robot, 1 request: 1 served");

  // A second pass finds nothing to serve.
  report = scene.Run();
  EXPECT_EQ(report.exit_code, kPassDone);
  EXPECT_EQ(scene.plugins.calls.size(), 1u);
  EXPECT_EQ(report.summary.at(0), "0 messages for the robot, 0 requests");
}

// One message carries a line for nearly every outcome, so a single reply and log show them side by
// side. Three of the runs fail, and that alone makes the pass incomplete; unknown libraries and
// keys do not.
TEST(PassTest, WhatEachKindOfRequestIsAnswered) {
  PassScene scene;
  // A folder with neither a program nor a catalogue. The two ways of asking about it differ: LIST
  // EMPTY says there is no such library, while EMPTY faq says the key is not in the library.
  std::filesystem::create_directories(scene.robot() / "PLUGINS" / "EMPTY");
  // Exit status 255 with nothing queued is answered as a key the library does not have, and is no
  // failure. The three entries after it are failures: exit 0 with output, exit 0 after one
  // section, and a run stopped by its time limit.
  scene.plugins.by_key["nothing"] = Played(255, 0);
  scene.plugins.by_key["broken"] = Played(0, 0, platform::ProgramEnd::kExited, "FAQ\nError! 1\n");
  scene.plugins.by_key["half"] = Played(0, 1);
  scene.plugins.by_key["hang"] = Played(-1, 0, platform::ProgramEnd::kTimedOut);
  scene.Message(2, scene.Request({"HELP", "LIST lib", "LIST EMPTY", "list", "lib rules",
                                  "LIB nothing", "LIB broken", "LIB half", "LIB hang",
                                  "MISSING faq", "EMPTY faq", "hello there, robot"}));
  PassReport report = scene.Run();
  EXPECT_EQ(report.exit_code, kPassIncomplete);
  std::vector<ReadBack> replies = Replies(scene);
  ASSERT_EQ(replies.size(), 1u);
  const ReadBack& reply = replies[0];
  static const char* const kSaid[] = {
      "HELP: the help follows",
      "Night Owl serves these libraries:",
      "LIST lib: the list follows",
      "The keys of LIB:",
      "LIST EMPTY: there is no library EMPTY here",
      "list: the libraries follow",
      "lib rules: sent in 2 messages",
      "LIB nothing: not in the library",
      "LIB broken: could not be sent, ask again later",
      "LIB half: could not be sent, ask again later",
      "LIB hang: could not be sent, ask again later",
      "MISSING faq: there is no library MISSING here",
      "EMPTY faq: not in the library",
      "  hello there, robot",
  };
  for (const char* said : kSaid) EXPECT_TRUE(reply.Says(said)) << said;
  // The catalogue's keys, each once, with what they hold.
  EXPECT_TRUE(reply.Says("  faq    Frequently asked questions"));
  EXPECT_TRUE(reply.Says("  rules  House rules"));
  // The sample catalogue lists faq and later FAQ. Keys are compared without regard to case, so the
  // second is a duplicate and its description must not appear.
  EXPECT_FALSE(reply.Says("the first faq wins"));
  // The library folder in its own case, the key as written.
  ASSERT_EQ(scene.plugins.calls.size(), 5u);
  EXPECT_EQ(scene.plugins.calls[0][1], "LIB");
  EXPECT_EQ(scene.plugins.calls[0][2], "rules");

  std::vector<std::string> log = scene.LogLines();
  // Twelve lines were sent but eleven are logged: the greeting is not taken for a request. The log
  // follows the order of the message, so broken, the seventh request, is at index 6.
  ASSERT_EQ(log.size(), 11u);
  EXPECT_EQ(log[6], "2.msg 2:100/1 John Smith: LIB broken: failed: exit 0 (Error! 1)");
  EXPECT_EQ(log[7].rfind("2.msg 2:100/1 John Smith: LIB half: failed: exit 0; 1 message, ", 0), 0u)
      << log[7];
  EXPECT_EQ(log[8], "2.msg 2:100/1 John Smith: LIB hang: failed: stopped after 600 seconds");
  // The failures are the operator's business too.
  EXPECT_EQ(std::count_if(report.errors.begin(), report.errors.end(),
                          [](const std::string& e) { return e.find("LIB ") != e.npos; }),
            3);
  // Answered, if not served: marked.
  EXPECT_TRUE(scene.Marked(2));
}

// A key without a library is looked up in the catalogues, with the part from # on left out of the
// comparison. One holder serves it, several make the robot ask back, and a key that none holds is
// listed as not understood.
TEST(PassTest, AKeyAloneIsServedByTheOneLibraryThatHoldsIt) {
  PassScene scene;
  std::filesystem::path docs = scene.robot() / "PLUGINS" / "DOCS";
  std::filesystem::create_directories(docs);
  // An empty file is enough to make DOCS a library with a program, as the plug-in is played and
  // never started from disk.
  testing::WriteFile(docs / "quorbel", "");
  testing::WriteFile(docs / "files.lst",
                     "[ARCHIVE=DOCS.ZIP]\r\nFAQ faq.txt\r\nguide guide.txt\r\n");
  // A library without its program serves nothing, whatever it holds.
  std::filesystem::create_directories(scene.robot() / "PLUGINS" / "OLD");
  testing::WriteFile(scene.robot() / "PLUGINS" / "OLD" / "files.lst", "guide guide.txt\r\n");
  // A section's own subject is no request.
  scene.Message(2, scene.Request({"rules#2", "faq#1", "Guide", "nothing#1"}, "rules [1/2]"));
  PassReport report = scene.Run();
  EXPECT_EQ(report.exit_code, kPassDone) << ::testing::PrintToString(report.errors);
  // Rules is in LIB alone, and Guide counts for DOCS alone because OLD has no program. Faq is in
  // both, so neither plug-in is started for it.
  ASSERT_EQ(scene.plugins.calls.size(), 2u);
  EXPECT_EQ(scene.plugins.calls[0][1], "LIB");
  EXPECT_EQ(scene.plugins.calls[0][2], "rules#2");
  EXPECT_EQ(scene.plugins.calls[1][1], "DOCS");
  EXPECT_EQ(scene.plugins.calls[1][2], "Guide");
  std::vector<ReadBack> replies = Replies(scene);
  ASSERT_EQ(replies.size(), 1u);
  static const char* const kSaid[] = {
      "LIB rules#2: sent in 2 messages",
      "faq#1: several libraries hold it: ask DOCS faq#1 or LIB faq#1",
      "DOCS Guide: sent in 2 messages",
      "  nothing#1",
  };
  for (const char* said : kSaid) EXPECT_TRUE(replies[0].Says(said)) << said;
  EXPECT_FALSE(replies[0].Says("rules [1/2]:"));
  // Nothing#1 is missing from the count: a line no library recognises is no request, so four lines
  // make three requests.
  EXPECT_EQ(report.summary.at(0),
            "1 message for the robot, 3 requests: 2 served, 1 held by several libraries");
  std::vector<std::string> log = scene.LogLines();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1],
            "2.msg 2:100/1 John Smith: faq#1: held by several libraries: DOCS faq#1 or LIB faq#1");
}

// When exit status 0 comes with nothing queued for a request that names sections, the cause may be
// the section numbers and not the library. The pass then ends as done, and the reply names the
// request for the whole file.
TEST(PassTest, SectionsThatMayNotExistAreNoFailureOfThePass) {
  PassScene scene;
  // Replaces the scene's catalogue. Here v1#2 is a key in its own right, so its # does not
  // introduce section numbers, and an empty run for it stays a failure.
  testing::WriteFile(scene.plugin_dir() / "files.lst",
                     "[ARCHIVE=DOCS.ZIP]\r\nbig big.bin\r\nv1#2 v1-2.txt\r\n");
  static const struct {
    const char* request;
    PlayedRun run;
    const char* said;  // in the reply, after the request and ": "
    // Null where the log line is not checked.
    const char* logged;
  } kCases[] = {
      // As the plug-in ends when none of the sections listed exists.
      {"LIB big#99", Played(0, 0),
       "nothing was sent: the sections asked for may not exist (LIB big asks for the whole "
       "file), or ask again later",
       "sent nothing: exit 0, nothing queued; the sections asked for may not exist"},
      {"LIB BIG#57-60,99", Played(0, 0), "(LIB BIG asks for the whole file)", nullptr},
      // Failures all the same: a key the catalogue holds whole, sections
      // queued before the end, another exit status.
      {"LIB v1#2", Played(0, 0), "could not be sent, ask again later", "failed: exit 0"},
      {"LIB big#1-2", Played(0, 1), "could not be sent, ask again later", nullptr},
      {"LIB big#3", Played(1, 0), "could not be sent, ask again later", "failed: exit 1"},
  };
  // The scene is shared by all cases, so each needs a message number of its own. Earlier messages
  // are already marked, which is why the summary speaks of one message each time.
  int number = 2;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.request);
    // Cuts "LIB " off, leaving the key as the plug-in receives it: "LIB big#99" becomes "big#99".
    scene.plugins.by_key[std::string(c.request).substr(4)] = c.run;
    scene.Message(number, scene.Request({c.request}));
    PassReport report = scene.Run();
    bool failure = std::string(c.said).starts_with("could not");
    EXPECT_EQ(report.exit_code, failure ? kPassIncomplete : kPassDone);
    EXPECT_EQ(report.errors.empty(), !failure) << ::testing::PrintToString(report.errors);
    EXPECT_EQ(report.summary.at(0), std::string("1 message for the robot, 1 request: 1 ") +
                                        (failure ? "failed" : "for sections that may not exist"));
    bool said = false;
    // Replies of the earlier cases are still in HOLD, so all of them are searched. The request at
    // the start of the line picks out this case's answer, and the wording must stand on that same
    // line.
    for (const ReadBack& reply : Replies(scene)) {
      for (const std::string& line : reply.lines) {
        said = said || (line.starts_with("  " + std::string(c.request) + ": ") &&
                        line.find(c.said) != std::string::npos);
      }
    }
    EXPECT_TRUE(said) << c.said;
    if (c.logged != nullptr) {
      EXPECT_EQ(scene.LogLines().back(),
                std::to_string(number) + ".msg 2:100/1 John Smith: " + c.request + ": " + c.logged);
    }
    EXPECT_TRUE(scene.Marked(number));
    ++number;
  }
}

// The twenty-first request is neither run nor answered, but the reply repeats it so that the
// requester can ask again.
TEST(PassTest, TwentyRequestsAMessageAndTheRestNamed) {
  PassScene scene;
  std::vector<std::string> lines;
  for (int i = 1; i <= 21; ++i) lines.push_back("LIB key" + std::to_string(i));
  scene.plugins.by_key = {};
  for (int i = 1; i <= 21; ++i) scene.plugins.by_key["key" + std::to_string(i)] = Played(254, 1);
  scene.Message(2, scene.Request(lines));
  PassReport report = scene.Run();
  EXPECT_EQ(report.exit_code, kPassDone);
  EXPECT_EQ(scene.plugins.calls.size(), 20u);
  std::vector<ReadBack> replies = Replies(scene);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_TRUE(replies[0].Says("LIB key20: sent in 1 message"));
  EXPECT_TRUE(replies[0].Says("at most 20 requests"));
  EXPECT_TRUE(replies[0].Says("  LIB key21"));
  // An answer puts a colon after the request, while the list of requests left over does not. The
  // colon therefore shows whether key21 was treated as one of the twenty.
  EXPECT_FALSE(replies[0].Says("LIB key21: "));
}

// Keeps two robots, or the robot and itself, from answering each other without end. Ignored
// messages are marked as well, so a later pass does not take them up again.
TEST(PassTest, MailOfRobotsIsNeverAnswered) {
  PassScene scene;
  NetmailSpec own = scene.Request({"LIB faq"});
  // Written in lower case on purpose: the robot must know its own name whatever the case. The name
  // counts together with the address, as 5.msg shows.
  own.from = "night owl";
  own.from_address = scene.config.address;
  scene.Message(2, own);
  NetmailSpec marker = scene.Request({"LIB faq"});
  marker.kludges = {"AUTOREPLY: another-robot 2.0"};
  scene.Message(3, marker);
  // This one has no AUTOREPLY line, just a PID line and the opening words of a section, yet it is
  // ignored with the same reason as 3.msg.
  NetmailSpec section = scene.Request({"section 1 of 2 of file faq.txt"});
  section.kludges = {"PID Seddick's Hestrum Quorbel v1.00"};
  scene.Message(4, section);
  // Another name of the robot at another address is a requester.
  NetmailSpec other = scene.Request({"LIB faq"});
  other.from = "Night Owl";
  scene.Message(5, other);
  PassReport report = scene.Run();
  EXPECT_EQ(report.exit_code, kPassDone);
  ASSERT_EQ(scene.plugins.calls.size(), 1u);
  // The single run carries the requester's name from 5.msg, which proves that the other three
  // started nothing.
  EXPECT_EQ(scene.plugins.calls[0][6], "Night_Owl");
  EXPECT_EQ(Replies(scene).size(), 1u);
  for (int number : {2, 3, 4, 5}) EXPECT_TRUE(scene.Marked(number)) << number;
  std::vector<std::string> log = scene.LogLines();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0],
            "2.msg 2:100/9 night owl: the message: ignored: it comes from the robot itself");
  EXPECT_EQ(log[1],
            "3.msg 2:100/1 John Smith: the message: ignored: a robot's reply, never answered");
  EXPECT_EQ(log[2],
            "4.msg 2:100/1 John Smith: the message: ignored: a robot's reply, never answered");
}

TEST(PassTest, ANameWithAControlCharacterGetsAReplyAndNothingElse) {
  PassScene scene;
  NetmailSpec spec = scene.Request({"LIB faq"});
  // The hex escape ends before the S, which is no hex digit. A name going on with a letter from A
  // to F would be swallowed into the escape.
  spec.from = "John\x07Smith";
  scene.Message(2, spec);
  PassReport report = scene.Run();
  EXPECT_EQ(report.exit_code, kPassDone);
  EXPECT_TRUE(scene.plugins.calls.empty());
  std::vector<ReadBack> replies = Replies(scene);
  ASSERT_EQ(replies.size(), 1u);
  // The character is replaced by a question mark in the reply's address, so the control character
  // does not travel on.
  EXPECT_EQ(replies[0].to, "John?Smith");
  EXPECT_TRUE(replies[0].Says("your name: holds a control character"));
  EXPECT_TRUE(scene.Marked(2));
}

// A run's size is known after its sections are written, so the plug-in runs first and what goes
// past the limit is then taken back out of the queue and HOLD. A requester who has already reached
// the limit is refused without a run.
TEST(PassTest, TheLimitOfBytesARequesterIsSentADay) {
  PassScene scene;
  scene.config.limit = 3000;
  // About 1,300 bytes a run: two fit in the day's limit, a third does not.
  scene.plugins.by_key["faq"] = Played(254, 1, platform::ProgramEnd::kExited, "", 1000);
  for (int key = 1; key <= 3; ++key) {
    scene.plugins.by_key["faq#" + std::to_string(key)] = scene.plugins.by_key["faq"];
  }
  // About 6,900 bytes: more than a day's limit whenever it is asked.
  scene.plugins.by_key["big"] = Played(254, 3, platform::ProgramEnd::kExited, "", 2000);
  // A single section of over 4,000 bytes can never fit into 3,000, so the reply cannot suggest
  // asking for sections one at a time, as it does for big, whose sections fit one by one.
  scene.plugins.by_key["huge"] = Played(254, 1, platform::ProgramEnd::kExited, "", 4000);
  scene.Message(
      2, scene.Request({"LIB faq", "LIB faq#1", "LIB faq#2", "LIB faq#3", "LIB big", "LIB huge"}));
  // Another requester has a limit of his own; a third has reached his.
  NetmailSpec other = scene.Request({"LIB faq"});
  other.from_address = {2, 100, 2, 0};
  scene.Message(3, other);
  NetmailSpec reached = scene.Request({"LIB faq"});
  reached.from_address = {2, 100, 3, 0};
  scene.Message(4, reached);
  std::filesystem::create_directories(scene.hold());
  // The first line is the day the counts belong to, followed by an address and its bytes. The
  // third requester thus starts the pass with exactly the limit spent, and that is enough to be
  // refused.
  testing::WriteFile(scene.robot() / "sent.dat", "2024-03-07\r\n2:100/3 3000\r\n");
  // A line another request left waiting stays as it is.
  testing::WriteFile(scene.queue(), "N#" + (scene.hold() / "waiting.msg").string() + "\r\n");
  // At 5,000 bytes the file is larger than the limit, so it would be removed if lines already in
  // the queue were charged to anyone.
  testing::WriteFile(scene.hold() / "waiting.msg", std::string(5000, 'x'));

  PassReport report = scene.Run();
  EXPECT_EQ(report.exit_code, kPassDone) << ::testing::PrintToString(report.errors);
  // Every request of the first two runs; none of the third requester's.
  ASSERT_EQ(scene.plugins.calls.size(), 7u);
  EXPECT_EQ(scene.plugins.calls[6][7], "2:100/2");
  // What would have taken the requester past the limit is out of HOLD and
  // never routed; what fits is sent.
  for (const auto& [key, path] : scene.plugins.written) {
    bool fits = key == "faq" || key == "faq#1";
    EXPECT_EQ(std::filesystem::exists(path), fits) << key << " " << path;
  }
  EXPECT_TRUE(std::filesystem::exists(scene.hold() / "waiting.msg"));
  // faq and faq#1 of the first, faq of the second, the line that waited and
  // the three replies.
  EXPECT_EQ(scene.route.routed_total, 7u);

  std::vector<ReadBack> replies = Replies(scene);
  ASSERT_EQ(replies.size(), 3u);
  // Finds a reply by its words, since HOLD gives them in no fixed order. If none fits, an empty
  // record comes back and the checks on it fail instead of reading past the end.
  auto reply_to = [&replies](std::string_view says) {
    for (const ReadBack& reply : replies) {
      if (reply.Says(says)) return reply;
    }
    return ReadBack();
  };
  ReadBack first = reply_to("LIB faq#2");
  EXPECT_TRUE(first.Says("LIB faq#1: sent in 1 message"));
  // Stops after the thousands separator: the size is a little over 1,000 bytes, and its last
  // digits depend on the packet's headers.
  EXPECT_TRUE(first.Says("LIB faq#2: not sent: it takes 1,"));
  EXPECT_TRUE(first.Says(" bytes today: over the day's limit of 3,000; ask again tomorrow"));
  EXPECT_TRUE(first.Says("LIB faq#3: not sent: it takes 1,"));
  EXPECT_TRUE(first.Says("LIB big: not sent: it takes 7,"));
  EXPECT_TRUE(
      first.Says(" bytes in 3 messages, more than a day's limit of 3,000 bytes: ask for "
                 "some of its sections at a time, such as LIB big#1"));
  EXPECT_TRUE(first.Says("LIB huge: not sent: it takes 4,"));
  EXPECT_TRUE(
      first.Says(" bytes in 1 message, more than a day's limit of 3,000 bytes, and one of "
                 "its sections alone takes 4,"));
  ReadBack third = reply_to("you were sent 3,000 bytes today");
  EXPECT_TRUE(
      third.Says("LIB faq: not sent: you were sent 3,000 bytes today, the limit is 3,000; "
                 "ask again tomorrow"));
  // Served are faq and faq#1 of the first requester and faq of the second. Over the limit are
  // faq#2, faq#3, big and huge, and the third requester's faq.
  EXPECT_EQ(report.summary.at(0),
            "3 messages for the robot, 8 requests: 3 served, 5 over the limit");
  // What was sent, and only that, counts.
  std::string sent = testing::ReadFile(scene.robot() / "sent.dat");
  // Entries follow the order of the runs, so 0 and 1 are the first requester's two packets. The
  // size of the first also stands for the second requester's faq, whose packet differs in an
  // address of the same length.
  std::uint64_t faq = std::filesystem::file_size(scene.plugins.written[0].second);
  std::uint64_t faq1 = std::filesystem::file_size(scene.plugins.written[1].second);
  EXPECT_EQ(sent, "2024-03-07\r\n2:100/1 " + std::to_string(faq + faq1) + "\r\n2:100/2 " +
                      std::to_string(faq) + "\r\n2:100/3 3000\r\n");
  std::vector<std::string> log = scene.LogLines();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[2].rfind("2.msg 2:100/1 John Smith: LIB faq#2: over the limit: held back 1 "
                         "message, 1,",
                         0),
            0u)
      << log[2];

  // The next day counts afresh.
  scene.clock.Set({2024, 3, 8, 9, 5, 0, 0});
  scene.Message(5, scene.Request({"LIB faq"}));
  scene.Run();
  EXPECT_EQ(scene.plugins.calls.size(), 8u);
}

// The mark depends on the mail being in queue.dat, not on its having left. One scene goes through
// the routing modes in turn, and the growing number of runs shows whether a message was served
// again.
TEST(PassTest, MessagesAreMarkedOnceTheirMailIsQueuedAndNotBefore) {
  PassScene scene;
  // A busy node keeps its lines in queue.dat: queued for the next pass,
  // the message is marked and not served again.
  scene.route.mode = PlayedRoute::Mode::kBusy;
  scene.Message(2, scene.Request({"LIB faq"}));
  PassReport report = scene.Run();
  EXPECT_EQ(report.exit_code, kPassDone);
  EXPECT_TRUE(scene.Marked(2));
  EXPECT_EQ(report.summary.back(), "queue.dat: 0 lines routed, 3 waiting for a busy node");

  // Lines that cannot be routed stay queued too; the pass says so.
  scene.route.mode = PlayedRoute::Mode::kFail;
  scene.Message(3, scene.Request({"LIB faq"}));
  report = scene.Run();
  // Incomplete and yet marked: the exit code reports the routing problem, while the message itself
  // needs no second serving.
  EXPECT_EQ(report.exit_code, kPassIncomplete);
  EXPECT_TRUE(scene.Marked(3));
  EXPECT_EQ(scene.plugins.calls.size(), 2u);

  // Nothing could be written for it (HOLD takes no new file): the next
  // pass tries again.
  scene.route.mode = PlayedRoute::Mode::kRouteAll;
  // Failing the creation of files in HOLD stops both the sections and the reply, so nothing for
  // 4.msg reaches the queue and it must stay unmarked.
  scene.fs.FailWhere([](const testing::FaultFileSystem::Entry& e) {
    return e.operation == testing::FaultFileSystem::Operation::kCreateUnnamed &&
           e.path.find("HOLD") != std::string::npos;
  });
  scene.Message(4, scene.Request({"LIB faq"}));
  report = scene.Run();
  EXPECT_EQ(report.exit_code, kPassIncomplete);
  EXPECT_FALSE(scene.Marked(4));
  EXPECT_EQ(scene.plugins.calls.size(), 3u);
  scene.fs.FailWhere(nullptr);
  report = scene.Run();
  EXPECT_EQ(report.exit_code, kPassDone);
  EXPECT_TRUE(scene.Marked(4));
  // The fourth run is 4.msg served a second time, which is right because its first run queued
  // nothing.
  EXPECT_EQ(scene.plugins.calls.size(), 4u);

  // Routed, but the files could not be removed from HOLD: the mail went
  // out, so the pass ends 0 and names each file for the operator.
  scene.route.mode = PlayedRoute::Mode::kRouteLeavingFiles;
  scene.Message(5, scene.Request({"LIB faq"}));
  report = scene.Run();
  EXPECT_EQ(report.exit_code, kPassDone);
  EXPECT_TRUE(scene.Marked(5));
  // One error per file left behind: two sections and the reply.
  ASSERT_EQ(report.errors.size(), 3u);
  const std::string kSaid = ": sent, but it could not be removed from HOLD: remove it by hand";
  for (const std::string& error : report.errors) {
    ASSERT_TRUE(error.starts_with("routing: ") && error.ends_with(kSaid)) << error;
    // A file of HOLD, however the writer spelt its folder.
    std::filesystem::path file = error.substr(9, error.size() - 9 - kSaid.size());
    EXPECT_TRUE(std::filesystem::exists(file)) << error;
    EXPECT_TRUE(std::filesystem::equivalent(file.parent_path(), scene.hold())) << error;
  }
  EXPECT_EQ(report.summary.back(), "queue.dat: 3 lines routed");
}

// Each case makes one operation on one path fail and checks the exact error lines. The exit code
// separates a lost log, which harms no request, from failures that leave the pass incomplete.
TEST(PassTest, FilesOfTheRobotDirectoryThatCannotBeWrittenAreToldWithTheReason) {
  using Operation = testing::FaultFileSystem::Operation;
  static const struct {
    const char* file;  // in the robot directory ("" for the folder itself)
    Operation operation;
    int exit_code;
    std::vector<std::string> said;  // "%" stands for the robot directory, "/" for a separator
  } kCases[] = {
      {"queue.dat",
       Operation::kOpenLocked,
       kPassIncomplete,
       {"%queue.dat: cannot be made durable: Permission denied; no message is marked",
        "routing: %queue.dat: cannot be opened or read under its lock: Permission denied",
        "2.msg: a reply could not be queued in %queue.dat: Permission denied"}},
      // Every request answered all the same.
      {"robot.log",
       Operation::kOpenLocked,
       kPassDone,
       {"%robot.log: cannot be written: Permission denied"}},
      {"",
       Operation::kCreateUnnamed,
       kPassIncomplete,
       {"%sent.dat: the bytes sent today could not be recorded: Permission denied"}},
      // A first pass, which makes the folders.
      {"HOLD/",
       Operation::kMakeDirectory,
       kPassIncomplete,
       {"%HOLD/: cannot be made: Permission denied"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    PassScene scene;
    // The real routing step is needed for the error about reading queue.dat under its lock; the
    // played one words that failure differently.
    scene.real_route = true;
    // Far above what the two sections take, so no request is held back and the recording of the
    // bytes is what gets tested.
    scene.config.limit = 1'000'000;
    scene.Message(2, scene.Request({"LIB faq"}));
    // A robot directory set up by an earlier pass, as another account's.
    if (c.operation != Operation::kMakeDirectory) {
      std::filesystem::create_directories(scene.hold());
      testing::WriteFile(scene.queue(), "");
    }
    const std::string robot_dir = scene.options.robot_dir;
    std::string path = robot_dir + c.file;
    // The fault is matched by the spelling of the path, so the closing slash of "HOLD/" has to
    // become the host's separator or the fault would never strike.
    if (path.back() == '/') path.back() = platform::PathSeparator();
    scene.fs.FailWith("Permission denied");
    // The rule refers to c and path of this round of the loop, so a pass using it must run before
    // the round ends.
    scene.fs.FailWhere([&c, &path](const testing::FaultFileSystem::Entry& e) {
      return e.operation == c.operation && e.handle == 0 && e.path == path;
    });
    PassReport report = scene.Run();
    EXPECT_EQ(report.exit_code, c.exit_code);
    for (std::string said : c.said) {
      // Slashes are changed before the robot directory is put in for "%", so the directory keeps
      // the spelling it has in the options.
      std::replace(said.begin(), said.end(), '/', platform::PathSeparator());
      for (std::size_t at; (at = said.find('%')) != std::string::npos;) {
        said.replace(at, 1, robot_dir);
      }
      // The whole line must match, but other errors may stand beside it.
      EXPECT_NE(std::find(report.errors.begin(), report.errors.end(), said), report.errors.end())
          << said << "\n"
          << ::testing::PrintToString(report.errors);
    }
  }
}

// The stop arrives during the first run, after which neither the second request nor the second
// message is started. No reply is written and both messages stay unmarked, so the next pass serves
// them from the beginning.
TEST(PassTest, AStopEndsThePassAndLeavesTheMessageForTheNextOne) {
  PassScene scene;
  scene.plugins.by_key["faq"] = Played(255, 1, platform::ProgramEnd::kStopped);
  scene.plugins.before_run = [&scene] { scene.console.stop_requested = true; };
  scene.Message(2, scene.Request({"LIB faq", "LIB rules"}));
  scene.Message(3, scene.Request({"LIB rules"}));
  PassReport report = scene.Run();
  EXPECT_EQ(report.exit_code, kPassIncomplete);
  EXPECT_EQ(scene.plugins.calls.size(), 1u);
  EXPECT_TRUE(Replies(scene).empty());
  EXPECT_FALSE(scene.Marked(2));
  EXPECT_FALSE(scene.Marked(3));
  // What was queued is routed all the same.
  EXPECT_EQ(scene.route.routed_total, 1u);
}

TEST(PassTest, LinesAStopLeftAreToldApartFromThoseOfABusyNode) {
  PassScene scene;
  scene.real_route = true;
  scene.plugins.by_key["rules"] = Played(255, 0, platform::ProgramEnd::kStopped);
  scene.plugins.before_run = [&scene] {
    // A run is recorded before before_run is called, so a size of 2 means the second run is
    // starting: faq is complete and queued, and rules meets the stop.
    if (scene.plugins.calls.size() == 2) scene.console.stop_requested = true;
  };
  scene.Message(2, scene.Request({"LIB faq", "LIB rules"}));
  PassReport report = scene.Run();
  EXPECT_EQ(report.exit_code, kPassIncomplete);
  // No node is busy: the faq's two sections were not reached.
  EXPECT_EQ(report.summary.back(),
            "queue.dat: 0 lines routed, 2 left for the next pass: the pass was stopped");
  EXPECT_FALSE(scene.Marked(2));

  // With the requester's node busy, the next pass keeps them, and what it
  // queues (the message served again: 2 + 2 sections and the reply), for
  // that node.
  scene.console.stop_requested = false;
  scene.plugins.before_run = nullptr;
  scene.plugins.by_key.erase("rules");
  // The busy file is named after the node in hexadecimal: net 100 is 0064 and node 1 is 0001,
  // giving 00640001 for 2:100/1.
  testing::WriteFile(scene.outbound() / "00640001.bsy", "binkd\n");
  report = scene.Run();
  EXPECT_EQ(report.exit_code, kPassDone) << ::testing::PrintToString(report.errors);
  EXPECT_EQ(report.summary.back(), "queue.dat: 0 lines routed, 7 waiting for a busy node");
  EXPECT_TRUE(scene.Marked(2));
}

// Every entry below `root` with the bytes of each file.
std::map<std::string, std::string> Snapshot(const std::filesystem::path& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    entries[entry.path().string()] =
        entry.is_regular_file() ? "file:" + testing::ReadFile(entry.path()) : "other";
  }
  return entries;
}

TEST(PassTest, ADryRunStartsWritesAndMarksNothing) {
  PassScene scene;
  scene.options.dry_run = true;
  scene.Message(2, scene.Request({"LIB faq", "HELP", "LIB rules", "NOLIB faq"}));
  // Taken after the message is stored and over the whole temporary folder, so a mark set in the
  // netmail area or a file in the outbound would show as well as changes in the robot directory.
  std::map<std::string, std::string> before = Snapshot(scene.dir.path());
  PassReport report = scene.Run();
  EXPECT_EQ(report.exit_code, kPassDone);
  // Not even the folders and files a pass makes.
  EXPECT_EQ(Snapshot(scene.dir.path()), before);
  EXPECT_TRUE(scene.plugins.calls.empty());
  EXPECT_TRUE(scene.route.calls.empty());
  std::string said;
  for (const std::string& line : report.summary) said += line + "\n";
  std::string program = (scene.plugin_dir() / "quorbel").string();
  // A dry run puts into the summary the command it would have started, with the program and its
  // nine arguments, spaces in names already turned into underscores.
  EXPECT_NE(said.find("2.msg 2:100/1 John Smith: LIB faq: would run " + program +
                      " LIB faq 400 Night_Owl 2:100/9 John_Smith 2:100/1 P N"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("would reply in 1 message"), std::string::npos) << said;
  // The runs it would start are counted with the rest.
  EXPECT_EQ(report.summary.at(0),
            "dry run: 1 message for the robot, 4 requests: 2 would be served by a plug-in, 1 "
            "answered with help or a list, 1 not in a library");
}

TEST(PassTest, AnotherPassHoldingTheLockEndsThisOne) {
  PassScene scene;
  scene.Message(2, scene.Request({"LIB faq"}));
  // Has to live until the end of the test: closing the file would give the lock back and let the
  // pass below go ahead.
  std::unique_ptr<platform::File> held;
  testing::FixedClock clock;
  ASSERT_EQ(platform::HostFileSystem().LockDirectory(scene.options.robot_dir, 0, clock, &held),
            platform::LockResult::kLocked);
  // Another pass holds it: this process's lock of the folder is another one
  // wherever the host ties locks to opened files.
  PassReport report = scene.Run();
  // A finished pass means the host granted the lock again to the same process. The situation
  // cannot be set up there, so the test is skipped instead of failing.
  if (report.exit_code == kPassDone) GTEST_SKIP() << "the host gives one process its lock twice";
  EXPECT_EQ(report.exit_code, kPassIncomplete);
  EXPECT_TRUE(scene.plugins.calls.empty());
  EXPECT_FALSE(scene.Marked(2));
  ASSERT_EQ(report.errors.size(), 1u);
  EXPECT_NE(report.errors[0].find("another pass of the robot"), std::string::npos);
}

}  // namespace
}  // namespace quorbel::robot
