/*
 * Runs the router over a real temporary directory and checks what it leaves on disk. The usual
 * path is: a message written into HOLD, its line in queue.dat, one call of Route, then the packet
 * in ROUTED, a flow file in the outbound that names it, and the line gone from the queue. The
 * later tests break a pass part way, by a stop, a foreign busy flag, a leftover note or an
 * injected file fault, and often run a second pass on the same scene to show that nothing is lost
 * or sent twice. No scene is shared between tests, and table tests build a new one for each row.
 */
#include "robot/route.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fido/msgid_serial.h"
#include "fido/queue_line.h"
#include "robot/route_test_support.h"
#include "tests/support/fakes.h"
#include "tests/support/fault_file_system.h"

namespace quorbel::robot {
namespace {

using testing::FaultFileSystem;
using testing::ReadFile;
using testing::WriteFile;

// Gives the last part of a path. The tests compare names rather than paths because a packet
// normally keeps its name when it moves from HOLD to ROUTED.
std::string NameOf(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// Turns parsed queue lines back into text, so that a result can be compared, in order, with the
// very strings that were queued, tag and kind character included.
std::vector<std::string> Texts(const std::vector<fido::QueueLine>& lines) {
  std::vector<std::string> texts;
  for (const fido::QueueLine& line : lines) texts.push_back(fido::FormatQueueLine(line));
  return texts;
}

TEST(RouteTest, PacketsGoToTheirNodePointOrZoneThroughAFlowFile) {
  // The scene's own address is 2:5020/1, so zone 2 uses the plain "outbound" folder and other
  // zones get a three-digit hex suffix. Net and node are four hex digits each: 5020 is 139c and
  // 1234 is 04d2, giving 139c04d2. A point goes into a .pnt folder under its node, its number in
  // eight hex digits: 65535 becomes 0000ffff.
  static const struct {
    const char* to;
    const char* flow;  // relative to the outbound's folder
  } cases[] = {
      {"2:5020/1234", "outbound/139c04d2.flo"},
      {"2:5020/1234.5", "outbound/139c04d2.pnt/00000005.flo"},
      {"1:1/2", "outbound.001/00010002.flo"},
      {"3:10/11.65535", "outbound.003/000a000b.pnt/0000ffff.flo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    RouteScene scene;
    std::string packet = scene.Write("P", c.to);
    std::string bytes = ReadFile(packet);
    // The line is put together by hand from the tag "A", the kind character "$" for a packet, and
    // the full path.
    std::string line = "A$" + packet;
    scene.Queue(line);

    RouteResult result = scene.Route();
    // The streamed text is evaluated only when the check fails, which matters because front() on
    // an empty list is undefined.
    EXPECT_TRUE(result.ok()) << result.problems.front();
    EXPECT_EQ(Texts(result.routed), std::vector<std::string>{line});
    EXPECT_TRUE(result.waiting.empty());
    // Moved whole out of HOLD, named by the flow file, and the line gone.
    EXPECT_EQ(RouteScene::Names(scene.hold()), std::vector<std::string>{});
    EXPECT_EQ(RouteScene::Names(scene.routed()), std::vector<std::string>{NameOf(packet)});
    EXPECT_EQ(ReadFile(scene.routed() / NameOf(packet)), bytes);
    EXPECT_EQ(scene.OutboundFiles(), std::vector<std::string>{c.flow});
    EXPECT_EQ(ReadFile(scene.dir.path() / c.flow), FlowLine(scene.routed(), NameOf(packet)));
    EXPECT_EQ(ReadFile(scene.queue()), "");
  }
}

// The tag before the kind character picks the flow file's extension in either case of the letter;
// a tag that is no flavour letter falls back to the flavour in the settings.
TEST(RouteTest, TheTagChoosesTheFlavourWhereItIsAFlavourLetter) {
  // Where it can, a row sets a fallback that differs from the expected result, so a pass proves
  // which of the two was used. "N" with a crash fallback must still give .flo, while "A" with a
  // hold fallback must give .hlo. The last three rows queue lines that start "$", "$$" and "#$": a
  // missing tag, or one that looks like a kind character, must not confuse the split.
  static const struct {
    const char* tag;
    Flavour otherwise;
    const char* flow;
  } cases[] = {
      {"C", Flavour::kNormal, "139c04d2.clo"}, {"c", Flavour::kNormal, "139c04d2.clo"},
      {"H", Flavour::kNormal, "139c04d2.hlo"}, {"h", Flavour::kCrash, "139c04d2.hlo"},
      {"D", Flavour::kNormal, "139c04d2.dlo"}, {"I", Flavour::kNormal, "139c04d2.ilo"},
      {"N", Flavour::kCrash, "139c04d2.flo"},  {"A", Flavour::kNormal, "139c04d2.flo"},
      {"A", Flavour::kHold, "139c04d2.hlo"},   {"", Flavour::kDirect, "139c04d2.dlo"},
      {"$", Flavour::kCrash, "139c04d2.clo"},  {"#", Flavour::kImmediate, "139c04d2.ilo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("tag '") + c.tag + "'");
    RouteScene scene;
    scene.flavour = c.otherwise;
    scene.WriteAndQueue(c.tag, "P", "2:5020/1234");
    RouteResult result = scene.Route();
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(result.routed.size(), 1u);
    EXPECT_EQ(RouteScene::Names(scene.outbound()), std::vector<std::string>{c.flow});
  }
}

// Busy is decided per node: lines for a held node stay in the queue with their files in HOLD,
// while a line queued between them for another node is routed in the same pass.
TEST(RouteTest, ANodeTheMailerIsBusyWithKeepsItsLinesForTheNextPass) {
  RouteScene scene;
  std::string busy_a = scene.WriteAndQueue("A", "P", "2:5020/1234", "faq [1/2]");
  std::string free = scene.WriteAndQueue("A", "P", "2:5020/99", "faq [1/1]");
  std::string busy_b = scene.WriteAndQueue("A", "N", "2:5020/1234", "faq [2/2]");
  // The text does not name this robot, so the flag counts as another program's and must survive
  // the pass unchanged.
  WriteFile(scene.outbound() / "139c04d2.bsy", "12345\n");  // binkd's

  RouteResult result = scene.Route();
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(Texts(result.routed), std::vector<std::string>{free});
  EXPECT_EQ(Texts(result.waiting), (std::vector<std::string>{busy_a, busy_b}));
  EXPECT_EQ(scene.QueueLines(), (std::vector<std::string>{busy_a, busy_b}));
  EXPECT_EQ(RouteScene::Names(scene.hold()).size(), 2u);
  EXPECT_EQ(RouteScene::Names(scene.outbound()),
            (std::vector<std::string>{"139c0063.flo", "139c04d2.bsy"}));
  EXPECT_EQ(ReadFile(scene.outbound() / "139c04d2.bsy"), "12345\n");

  // The mailer is done with the node: the next pass routes both, in order.
  std::filesystem::remove(scene.outbound() / "139c04d2.bsy");
  result = scene.Route();
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(Texts(result.routed), (std::vector<std::string>{busy_a, busy_b}));
  EXPECT_EQ(RouteScene::Names(scene.hold()), std::vector<std::string>{});
  std::vector<std::string> routed = RouteScene::Names(scene.routed());
  ASSERT_EQ(routed.size(), 3u);
  std::string flow = ReadFile(scene.outbound() / "139c04d2.flo");
  // Only the first entry can be predicted. busy_a is a packet and keeps its name, found by cutting
  // the two characters "A$", while busy_b is a stored message whose packet gets its name during
  // the pass. Counting the '^' that starts each flow line shows that the second entry is there
  // too.
  EXPECT_TRUE(flow.starts_with(FlowLine(scene.routed(), NameOf(busy_a.substr(2))))) << flow;
  EXPECT_EQ(std::count(flow.begin(), flow.end(), '^'), 2);
  // No flag of the robot's is left behind, nor its note.
  EXPECT_EQ(RouteScene::Names(scene.outbound()),
            (std::vector<std::string>{"139c0063.flo", "139c04d2.flo"}));
  EXPECT_FALSE(std::filesystem::exists(scene.robot() / "route.$$$"));
  EXPECT_EQ(ReadFile(scene.queue()), "");
}

// The password field is the eight bytes at offset 26 of the packet header. A configured password
// is cut or padded with blanks to fit: "SECRET" gets two blanks, "longer than eight" becomes
// "longer t". The match is on the full address, point included.
TEST(RouteTest, ALinkWithAPasswordGetsItInEveryPacketOthersKeepThePluginsOwn) {
  static const struct {
    const char* to;
    const char* password;  // configured for 2:5020/1234; empty: none configured
    const char* in_header;
  } cases[] = {
      {"2:5020/1234", "SECRET", "SECRET  "},
      {"2:5020/1234", "longer than eight", "longer t"},
      {"2:5020/1234", "", "PLUGIN  "},
      {"2:5020/1234.1", "SECRET", "PLUGIN  "},  // a point is a link of its own
      {"2:5020/99", "SECRET", "PLUGIN  "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.to) + " '" + c.password + "'");
    RouteScene scene;
    // An empty password adds no link at all, so that row tests an unconfigured link and not one
    // configured with an empty password.
    if (*c.password != '\0') scene.passwords.push_back({{2, 5020, 1234, 0}, c.password});
    std::string packet = scene.Write("P", c.to);
    std::string before = ReadFile(packet);
    scene.Queue("A$" + packet);
    ASSERT_TRUE(scene.Route().ok());
    std::string after = ReadFile(scene.routed() / NameOf(packet));
    // Stops the test here on a missing or short file, since substr(26) throws when there are fewer
    // than 26 bytes.
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.substr(26, 8), c.in_header);
    // Nothing else of the packet changes.
    EXPECT_EQ(after.substr(0, 26) + after.substr(34), before.substr(0, 26) + before.substr(34));
  }
}

// A stored message is no packet yet, so the router has to build one around it. The result
// therefore has a name and a header of the router's making, and the .msg file is gone from HOLD
// afterwards.
TEST(RouteTest, StoredMessagesArePackedRoutedAndLeaveHold) {
  RouteScene scene;
  scene.passwords.push_back({{2, 5020, 1234, 5}, "PW"});
  std::string message = scene.Write("N", "2:5020/1234.5");
  std::string line = "A#" + message;
  scene.Queue(line);
  RouteResult result = scene.Route();
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(Texts(result.routed), std::vector<std::string>{line});
  EXPECT_EQ(RouteScene::Names(scene.hold()), std::vector<std::string>{});
  std::vector<std::string> routed = RouteScene::Names(scene.routed());
  ASSERT_EQ(routed.size(), 1u);
  // Eight characters and ".pkt" make twelve; the name itself depends on the clock, so only its
  // shape is checked.
  EXPECT_EQ(routed[0].size(), 12u);
  EXPECT_TRUE(routed[0].ends_with(".pkt"));
  EXPECT_EQ(ReadFile(scene.outbound() / "139c04d2.pnt" / "00000005.flo"),
            FlowLine(scene.routed(), routed[0]));
  std::string packet = ReadFile(scene.routed() / routed[0]);
  EXPECT_EQ(packet.substr(26, 8), "PW      ");
  // The point number is stored low byte first, so 5 is 05 00. The explicit length is needed
  // because a plain C string would end at the zero byte.
  EXPECT_EQ(packet.substr(52, 2), std::string("\x05\x00", 2));  // to the point
}

// One good line is queued ahead of the bad ones, to show that a line that fails does not stop the
// pass. Each bad line yields one problem that starts with its own text, and the line stays in
// queue.dat.
TEST(RouteTest, LinesThatCannotBeRoutedStayWithTheReason) {
  RouteScene scene;
  std::string good = scene.WriteAndQueue("A", "P", "2:5020/1234");
  WriteFile(scene.hold() / "garbage.pkt", std::string(100, 'x'));
  WriteFile(scene.hold() / "short.msg", "too short");
  // The type word sits at offset 18, hence 18 zero bytes and then 01 00 for type 1. With 60 more
  // bytes the file is 80 long, more than a 58-byte packet header, so its type and not its length
  // is what rules it out.
  WriteFile(scene.hold() / "type1.pkt",
            std::string(18, '\0') + std::string("\x01\x00", 2) + std::string(60, '\0'));
  // Zone 4096 is 1000 in hex, one more than the three digits of a zone folder's suffix can hold.
  std::string far = scene.Write("P", "4096:1/1");
  std::filesystem::create_directories(scene.hold() / "folder.pkt");
  // A link where a host has them.
  std::error_code no_links;
  std::filesystem::create_symlink(good.substr(2), scene.hold() / "link.pkt", no_links);
  // A copy of a good packet, so that its place outside HOLD is the only thing wrong with it. It is
  // named twice below: directly, and through "../../", where the path begins with HOLD but climbs
  // from robot/HOLD back to the scene's folder.
  WriteFile(scene.dir.path() / "elsewhere.pkt", ReadFile(good.substr(2)));
  struct Case {
    std::string line;
    const char* why;
  };
  std::vector<Case> cases = {
      {"no kind character here", "is no queue line"},
      {"A$", "is no queue line"},
      {"A$" + scene.hold_dir() + "missing.pkt", "its file is missing"},
      {"A#" + scene.hold_dir() + "missing.msg", "its file is missing"},
      {"A$" + scene.hold_dir() + "garbage.pkt", "is not a type-2 packet"},
      {"A$" + scene.hold_dir() + "type1.pkt", "is not a type-2 packet"},
      {"A#" + scene.hold_dir() + "short.msg", "is shorter than a stored message header"},
      {"A$" + far, "in a zone that no outbound folder can name"},
      {"A$" + scene.hold_dir() + "folder.pkt", "not a regular file"},
      {"A$" + (scene.dir.path() / "elsewhere.pkt").string(), "names a file outside"},
      {"A$" + scene.hold_dir() + "../../elsewhere.pkt", "names a file outside"},
      {"A$" + scene.hold_dir(), "names no file"},
  };
  // Some hosts refuse to create symbolic links; the case is added only when the link was made.
  if (!no_links) cases.push_back({"A$" + scene.hold_dir() + "link.pkt", "not a regular file"});
  std::vector<std::string> kept;
  for (const auto& c : cases) {
    scene.Queue(c.line);
    kept.push_back(c.line);
  }
  RouteResult result = scene.Route();
  EXPECT_EQ(Texts(result.routed), std::vector<std::string>{good});
  // The loop below uses one index for both lists, so their sizes must agree before it runs. It
  // also relies on problems being reported in queue order.
  ASSERT_EQ(result.problems.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].line);
    EXPECT_TRUE(result.problems[i].starts_with(cases[i].line + ": ")) << result.problems[i];
    EXPECT_NE(result.problems[i].find(cases[i].why), std::string::npos) << result.problems[i];
  }
  // Every line but the routed one stays as it was, and so do their files.
  EXPECT_EQ(scene.QueueLines(), kept);
  EXPECT_TRUE(std::filesystem::exists(far));
  EXPECT_TRUE(std::filesystem::exists(scene.dir.path() / "elsewhere.pkt"));
  EXPECT_EQ(scene.OutboundFiles(), std::vector<std::string>{"outbound/139c04d2.flo"});
}

// A missing outbound is reported as a problem with the folder's path, and neither the queue nor
// HOLD is touched.
TEST(RouteTest, AMissingOutboundKeepsEveryLine) {
  RouteScene scene;
  std::string line = scene.WriteAndQueue("A", "P", "2:5020/1234");
  std::filesystem::remove_all(scene.outbound());
  RouteResult result = scene.Route();
  ASSERT_EQ(result.problems.size(), 1u);
  EXPECT_NE(
      result.problems[0].find("the outbound " + scene.outbound().string() + " does not exist"),
      std::string::npos)
      << result.problems[0];
  EXPECT_EQ(scene.QueueLines(), std::vector<std::string>{line});
  EXPECT_EQ(RouteScene::Names(scene.hold()).size(), 1u);
}

// A stop is not a failure: ok() stays true and the unrouted lines are reported in `left`, apart
// from those in `waiting`, whose node is held by someone else.
TEST(RouteTest, AStopSignalLeavesTheNodesNotYetRoutedForTheNextPass) {
  RouteScene scene;
  std::string line = scene.WriteAndQueue("A", "P", "2:5020/1234");
  scene.console.stop_requested = true;
  RouteResult result = scene.Route();
  EXPECT_TRUE(result.ok());
  EXPECT_TRUE(result.stopped);
  // No node is busy: the lines are left, not waiting.
  EXPECT_TRUE(result.waiting.empty());
  EXPECT_EQ(Texts(result.left), std::vector<std::string>{line});
  EXPECT_EQ(scene.QueueLines(), std::vector<std::string>{line});
  EXPECT_EQ(RouteScene::Names(scene.hold()).size(), 1u);
  EXPECT_EQ(scene.OutboundFiles(), std::vector<std::string>{});
}

// Ownership of a .bsy file is read from its contents. A flag naming this robot's directory, with
// or without a line end, is taken over and removed after routing; an empty one, another robot's or
// a mailer's keeps the node waiting.
TEST(RouteTest, ABusyFlagIsThisRobotsOnlyWhenItNamesThisRobotDirectory) {
  static const struct {
    const char* flag;  // "%" stands for the robot directory
    bool routed;
  } cases[] = {
      {"quorbel-robot %\r\n", true},  // left by a pass of this robot that stopped
      {"quorbel-robot /another/robot/\r\n", false},
      {"quorbel-robot %", true},
      {"", false},
      {"4711\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flag);
    RouteScene scene;
    std::string line = scene.WriteAndQueue("A", "P", "2:5020/1234");
    std::string flag = c.flag;
    if (std::size_t at = flag.find('%'); at != std::string::npos) {
      // The directory is filled in at run time, because each scene has its own temporary folder.
      flag.replace(at, 1, scene.robot_dir());
    }
    WriteFile(scene.outbound() / "139c04d2.bsy", flag);
    RouteResult result = scene.Route();
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(result.routed.size(), c.routed ? 1u : 0u);
    EXPECT_EQ(result.waiting.size(), c.routed ? 0u : 1u);
    EXPECT_EQ(std::filesystem::exists(scene.outbound() / "139c04d2.bsy"), !c.routed);
  }
}

// An unfinished note blocks the whole pass and not just its own node: the line for 2:5020/99 waits
// as well, although nobody holds that node.
TEST(RouteTest, ANoteWhoseNodeTheMailerHoldsKeepsEveryLineWaiting) {
  RouteScene scene;
  std::string first = scene.WriteAndQueue("A", "P", "2:5020/1234");
  std::string other = scene.WriteAndQueue("A", "P", "2:5020/99");
  // A pass stopped while routing to 2:5020/1234, and the mailer took the
  // node when the pass's flag was gone: the line may be half routed, so
  // nothing is routed until the node is free.
  std::string base = (scene.outbound() / "139c04d2").string();
  // The note as an interrupted pass would leave it: a heading, the node's base path without
  // extension, the outbound folder, an empty line, then a packet path and the queue line it
  // belongs to. x.pkt was never made and the message is still in HOLD, so the second pass has to
  // route the line and not count it as done.
  WriteFile(scene.robot() / "route.$$$", "quorbel-robot routing\r\n" + base + "\r\n" +
                                             scene.outbound().string() + RouteScene::kSeparator +
                                             "\r\n\r\n" + (scene.routed() / "x.pkt").string() +
                                             "\r\n" + first + "\r\n");
  WriteFile(base + ".bsy", "binkd\n");
  RouteResult result = scene.Route();
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(Texts(result.waiting), (std::vector<std::string>{first, other}));
  EXPECT_TRUE(std::filesystem::exists(scene.robot() / "route.$$$"));

  std::filesystem::remove(base + ".bsy");
  result = scene.Route();
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(Texts(result.routed), (std::vector<std::string>{first, other}));
  EXPECT_FALSE(std::filesystem::exists(scene.robot() / "route.$$$"));
  EXPECT_EQ(scene.OutboundFiles(),
            (std::vector<std::string>{"outbound/139c0063.flo", "outbound/139c04d2.flo"}));
}

// An unreadable note gives no hint of what was half done, so nothing is routed. The lines land in
// `left` and not in `waiting`, since no busy node is involved, and `stopped` stays false, since no
// stop was asked for.
TEST(RouteTest, ANoteThatCannotBeReadStopsRoutingAndSaysSo) {
  RouteScene scene;
  std::string line = scene.WriteAndQueue("A", "P", "2:5020/1234");
  WriteFile(scene.robot() / "route.$$$", "not a note of this robot");
  RouteResult result = scene.Route();
  ASSERT_EQ(result.problems.size(), 1u);
  EXPECT_NE(result.problems[0].find("route.$$$: the note of an earlier pass cannot be read"),
            std::string::npos)
      << result.problems[0];
  EXPECT_TRUE(result.waiting.empty());
  EXPECT_EQ(Texts(result.left), std::vector<std::string>{line});
  EXPECT_FALSE(result.stopped);
  EXPECT_EQ(scene.QueueLines(), std::vector<std::string>{line});
}

// A missing queue.dat counts as an empty one, and the pass must not create it.
TEST(RouteTest, NoQueueFileIsNothingToRoute) {
  RouteScene scene;
  std::filesystem::remove(scene.queue());
  RouteResult result = scene.Route();
  EXPECT_TRUE(result.ok());
  EXPECT_TRUE(result.routed.empty());
  EXPECT_FALSE(std::filesystem::exists(scene.queue()));
}

TEST(RouteTest, BlankAndOddlyEndedLinesAreReadAsThePluginWroteThem) {
  RouteScene scene;
  std::string first = scene.Write("P", "2:5020/1234");
  std::string second = scene.Write("P", "2:5020/1234");
  std::string third = scene.Write("P", "2:5020/1234");
  // An empty line, blanks, a LF alone, a Ctrl-Z that a plug-in appended
  // past, and a last line without its end.
  WriteFile(scene.queue(), "\r\n    \r\nA$" + first + "\n\x1a" + "A$" + second + "\rA$" + third);
  RouteResult result = scene.Route();
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(Texts(result.routed),
            (std::vector<std::string>{"A$" + first, "A$" + second, "A$" + third}));
  EXPECT_EQ(ReadFile(scene.queue()), "");
}

// While some line must stay, routed lines are overwritten with blanks in place and the file is not
// rewritten, so the lines kept do not move.
TEST(RouteTest, TakingLinesOutKeepsTheOthersWhereTheyStand) {
  RouteScene scene;
  std::string routed = scene.WriteAndQueue("A", "P", "2:5020/1234");
  std::string kept = "A$" + scene.hold_dir() + "missing.pkt";
  scene.Queue(kept);
  std::string last = scene.Write("P", "2:5020/1234");
  // The last line without its end: blanked, it still ends a line, so that
  // a plug-in's next line starts one of its own.
  WriteFile(scene.queue(), ReadFile(scene.queue()) + "A$" + last);
  ASSERT_EQ(scene.Route().routed.size(), 2u);
  std::string text = ReadFile(scene.queue());
  // The first line becomes as many blanks as it had characters, and its own line end stays. The
  // last one had no end, so its final two bytes become the CR LF: a path of 40 characters makes a
  // line of 42 with "A$", which turns into 40 blanks and the line end. The file's length does not
  // change.
  EXPECT_EQ(text, std::string(routed.size(), ' ') + "\r\n" + kept + "\r\n" +
                      std::string(last.size(), ' ') + "\r\n");
  std::string next = scene.WriteAndQueue("A", "P", "2:5020/1234");
  EXPECT_EQ(scene.QueueLines(), (std::vector<std::string>{kept, next}));
  EXPECT_EQ(scene.Route().routed.size(), 1u);
  EXPECT_EQ(scene.QueueLines(), std::vector<std::string>{kept});
}

// Without a note, the router has to work out from the disk what was already done. A packet gone
// from HOLD but present in ROUTED counts as moved, and the flow file tells whether it still has to
// be named; naming it again would give the mailer a second entry.
TEST(RouteTest, APacketAlreadyInTheRobotsFolderAndNamedIsRecognisedAsRouted) {
  RouteScene scene;
  std::string line = scene.WriteAndQueue("A", "P", "2:5020/1234");
  std::string name = NameOf(line.substr(2));
  // What an earlier router left: the packet moved and named, the line still
  // there, its note gone.
  std::filesystem::create_directories(scene.routed());
  std::filesystem::rename(line.substr(2), scene.routed() / name);
  WriteFile(scene.outbound() / "139c04d2.flo", FlowLine(scene.routed(), name));
  RouteResult result = scene.Route();
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(Texts(result.routed), std::vector<std::string>{line});
  EXPECT_EQ(ReadFile(scene.outbound() / "139c04d2.flo"), FlowLine(scene.routed(), name));
  EXPECT_EQ(ReadFile(scene.queue()), "");

  // Moved but never named: it is named now, once.
  std::string other = scene.WriteAndQueue("A", "P", "2:5020/1234");
  std::string other_name = NameOf(other.substr(2));
  std::filesystem::rename(other.substr(2), scene.routed() / other_name);
  result = scene.Route();
  EXPECT_EQ(Texts(result.routed), std::vector<std::string>{other});
  EXPECT_EQ(ReadFile(scene.outbound() / "139c04d2.flo"),
            FlowLine(scene.routed(), name) + FlowLine(scene.routed(), other_name));
}

// A packet must not overwrite one of the same name that still waits in ROUTED. It is moved under a
// new name, and the flow line has to carry that new name.
TEST(RouteTest, APacketNameTakenInTheRobotsFolderGetsAFreshOne) {
  RouteScene scene;
  std::string line = scene.WriteAndQueue("A", "P", "2:5020/1234");
  std::string name = NameOf(line.substr(2));
  std::filesystem::create_directories(scene.routed());
  WriteFile(scene.routed() / name, "an older packet of that name, not yet sent");
  RouteResult result = scene.Route();
  EXPECT_TRUE(result.ok());
  std::vector<std::string> routed = RouteScene::Names(scene.routed());
  ASSERT_EQ(routed.size(), 2u);
  std::string fresh = routed[0] == name ? routed[1] : routed[0];
  EXPECT_EQ(ReadFile(scene.routed() / name), "an older packet of that name, not yet sent");
  EXPECT_EQ(ReadFile(scene.outbound() / "139c04d2.flo"), FlowLine(scene.routed(), fresh));
}

// Appending straight after an unfinished line would join two paths into one, and both entries
// would be lost to the mailer.
TEST(RouteTest, AFlowFileWithoutItsLastLineEndGetsOneFirst) {
  RouteScene scene;
  WriteFile(scene.outbound() / "139c04d2.flo", "^/var/spool/other.pkt");
  std::string line = scene.WriteAndQueue("A", "P", "2:5020/1234");
  ASSERT_TRUE(scene.Route().ok());
  EXPECT_EQ(ReadFile(scene.outbound() / "139c04d2.flo"),
            "^/var/spool/other.pkt\r\n" + FlowLine(scene.routed(), NameOf(line.substr(2))));
}

TEST(RouteTest, AStopEndsTheWaitForAPacketsSerial) {
  RouteScene scene;
  std::string line = scene.WriteAndQueue("A", "N", "2:5020/1234");
  // A clock that stands still, whose serial names a packet already: the
  // router waits for the next reading, which never comes, and a stop comes
  // at its first sleep.
  scene.clock.set_ticking(false);
  std::filesystem::create_directories(scene.routed());
  // Works out the serial from the frozen clock, so that the name the router will try first is
  // already taken and it is forced to wait.
  WriteFile(
      scene.routed() / (fido::SerialText(fido::MsgIdNumber(0, scene.clock.Now())).str() + ".pkt"),
      "taken");
  // The hook runs inside Route, so the stop arrives in the middle of packing and not before the
  // pass begins. One sleep in total shows that the stop is noticed before a second one.
  scene.clock.set_on_sleep([&scene] { scene.console.stop_requested = true; });
  RouteResult result = scene.Route();
  EXPECT_EQ(scene.clock.sleeps(), 1);
  EXPECT_TRUE(result.routed.empty());
  EXPECT_EQ(scene.QueueLines(), std::vector<std::string>{line});
  EXPECT_EQ(RouteScene::Names(scene.hold()), std::vector<std::string>{"1.msg"});
}

// Makes `fs` fail every operation of a kind on paths that end with `end`.
void FailOn(FaultFileSystem& fs, FaultFileSystem::Operation operation, std::string end) {
  // Both values are captured by copy: the rule is consulted during Route, long after this function
  // and its parameters are gone.
  fs.FailWhere([operation, end](const FaultFileSystem::Entry& e) {
    return e.operation == operation && e.path.ends_with(end);
  });
}

// If the flag cannot be synced to disk, the router does not go on without it: it removes the flag,
// reports the problem and leaves queue, HOLD and note as if the pass had not begun. A second pass
// on a healthy file system then routes the line.
TEST(RouteTest, ABusyFlagThatCannotBeMadeDurableIsTakenBackAndTheLinesFail) {
  RouteScene scene;
  std::string line = scene.WriteAndQueue("A", "P", "2:5020/1234");
  FaultFileSystem faulty(platform::HostFileSystem());
  // The sync of the outbound that would make the flag durable.
  FailOn(faulty, FaultFileSystem::Operation::kSyncDirectory,
         "outbound" + std::string(1, RouteScene::kSeparator));
  RouteResult result = scene.Route(faulty);
  EXPECT_FALSE(result.ok());
  EXPECT_TRUE(result.waiting.empty());
  ASSERT_EQ(result.problems.size(), 1u);
  EXPECT_NE(result.problems[0].find("busy flag"), std::string::npos) << result.problems[0];
  // Nothing of the robot's is left in the outbound for the mailer to wait
  // on, and nothing is routed.
  EXPECT_EQ(scene.OutboundFiles(), std::vector<std::string>{});
  EXPECT_EQ(scene.QueueLines(), std::vector<std::string>{line});
  EXPECT_EQ(RouteScene::Names(scene.hold()).size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(scene.robot() / "route.$$$"));

  result = scene.Route();
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(Texts(result.routed), std::vector<std::string>{line});
}

TEST(RouteTest, LinesNamedButNotTakenOutLetTheMailerSendThemAndAreNotSentTwice) {
  RouteScene scene;
  std::string packet = scene.WriteAndQueue("A", "P", "2:5020/1234");
  std::string stored = scene.WriteAndQueue("A", "N", "2:5020/1234");
  FaultFileSystem faulty(platform::HostFileSystem());
  // Only the router sees this fault. The scene queues its lines through the host file system, so
  // queue.dat is already complete.
  FailOn(faulty, FaultFileSystem::Operation::kWrite, "queue.dat");
  RouteResult result = scene.Route(faulty);
  EXPECT_FALSE(result.ok());
  EXPECT_TRUE(result.routed.empty());
  // Taken out in part by the writes that failed half way.
  EXPECT_EQ(scene.QueueLines().size(), 2u);
  // The packets are named, the node is free for the mailer, and the note
  // tells the next pass what was done.
  EXPECT_EQ(scene.OutboundFiles(), std::vector<std::string>{"outbound/139c04d2.flo"});
  EXPECT_TRUE(std::filesystem::exists(scene.robot() / "route.$$$"));
  EXPECT_EQ(RouteScene::Names(scene.hold()), std::vector<std::string>{});

  // The mailer sends them and deletes them, with the flow file.
  for (const std::string& name : RouteScene::Names(scene.routed())) {
    // Names returns a finished list, so deleting files here does not disturb a directory walk in
    // progress.
    std::filesystem::remove(scene.routed() / name);
  }
  std::filesystem::remove(scene.outbound() / "139c04d2.flo");
  result = scene.Route();
  EXPECT_TRUE(result.ok()) << result.problems.front();
  // With packets and flow file gone, the note is the only evidence that both lines were handled.
  // The pass reports them as routed and clears them from the queue, yet creates no new packet or
  // flow entry.
  EXPECT_EQ(Texts(result.routed), (std::vector<std::string>{packet, stored}));
  EXPECT_EQ(scene.QueueLines(), std::vector<std::string>{});
  EXPECT_EQ(scene.OutboundFiles(), std::vector<std::string>{});
  EXPECT_EQ(RouteScene::Names(scene.routed()), std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(scene.robot() / "route.$$$"));
}

// Here the busy flag is kept on purpose after a failed pass. Its text names this robot, so the
// next pass can take it over, finish the job and remove it.
TEST(RouteTest, ANamedMessageStillInHoldKeepsItsNodeBusyUntilTheNextPass) {
  RouteScene scene;
  std::string stored = scene.WriteAndQueue("A", "N", "2:5020/1234");
  FaultFileSystem faulty(platform::HostFileSystem());
  // Neither the message leaves HOLD nor its line queue.dat: a mailer that
  // sent its packet now would leave the next pass nothing to tell it from
  // a message never packed.
  faulty.FailWhere([](const FaultFileSystem::Entry& e) {
    return (e.operation == FaultFileSystem::Operation::kWrite && e.path.ends_with("queue.dat")) ||
           (e.operation == FaultFileSystem::Operation::kRemove && e.path.ends_with(".msg"));
  });
  RouteResult result = scene.Route(faulty);
  EXPECT_FALSE(result.ok());
  std::string flag = (scene.outbound() / "139c04d2.bsy").string();
  EXPECT_TRUE(std::filesystem::exists(flag));
  // Searches the whole list, because the two faults may add problems of their own beside the one
  // about the flag.
  EXPECT_TRUE(std::any_of(result.problems.begin(), result.problems.end(),
                          [&](const std::string& p) { return p.starts_with(flag + ": "); }));

  result = scene.Route();
  EXPECT_TRUE(result.ok()) << result.problems.front();
  EXPECT_EQ(Texts(result.routed), std::vector<std::string>{stored});
  EXPECT_EQ(RouteScene::Names(scene.hold()), std::vector<std::string>{});
  std::vector<std::string> routed = RouteScene::Names(scene.routed());
  // One packet and one flow line show that the second pass did not pack the message again.
  ASSERT_EQ(routed.size(), 1u);
  EXPECT_EQ(scene.OutboundFiles(), std::vector<std::string>{"outbound/139c04d2.flo"});
  EXPECT_EQ(ReadFile(scene.outbound() / "139c04d2.flo"), FlowLine(scene.routed(), routed[0]));
}

// Compared with the test before, the queue line can be taken out here, so the leftover .msg cannot
// be sent again. The pass therefore succeeds, frees the node and lists the file's path in
// left_in_hold.
TEST(RouteTest, ARoutedMessageThatCannotLeaveHoldIsRoutedAndNamedForTheOperator) {
  RouteScene scene;
  std::string stored = scene.WriteAndQueue("A", "N", "2:5020/1234");
  FaultFileSystem faulty(platform::HostFileSystem());
  FailOn(faulty, FaultFileSystem::Operation::kRemove, ".msg");
  RouteResult result = scene.Route(faulty);
  EXPECT_TRUE(result.ok()) << result.problems.front();
  EXPECT_EQ(Texts(result.routed), std::vector<std::string>{stored});
  EXPECT_EQ(result.left_in_hold, std::vector<std::string>{stored.substr(2)});
  EXPECT_EQ(scene.QueueLines(), std::vector<std::string>{});
  EXPECT_EQ(scene.OutboundFiles(), std::vector<std::string>{"outbound/139c04d2.flo"});

  // No line names it any more: the next pass sends nothing again.
  result = scene.Route();
  EXPECT_TRUE(result.routed.empty());
  EXPECT_EQ(RouteScene::Names(scene.hold()), std::vector<std::string>{"1.msg"});
  EXPECT_EQ(RouteScene::Names(scene.routed()).size(), 1u);
}

}  // namespace
}  // namespace quorbel::robot
