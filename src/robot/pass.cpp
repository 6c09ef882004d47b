/*
 * Runs one pass of the robot: under a lock on its directory it reads the netmail, answers the
 * requests it finds, routes the queue and marks the messages it has dealt with. Answer handles one
 * message and hands its requests to List, Choice or Serve, which all add to one reply; Serve runs
 * the plug-in and measures what that queued against the day's limit. Faults gather in the report
 * and change its exit code, while the pass goes on where it can. A dry run goes the same way
 * through the messages, but stops short of plug-ins, replies and routing.
 */
#include "robot/pass.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

#include "fido/queue_line.h"
#include "fido/robot_tree.h"
#include "fido/section_list.h"
#include "platform/ascii.h"
#include "platform/path.h"
#include "robot/libraries.h"
#include "robot/netmail_area.h"
#include "robot/plugin_run.h"
#include "robot/reply.h"
#include "robot/requests.h"
#include "robot/run_mail.h"
#include "robot/send_limit.h"
#include "text/text_file.h"

namespace quorbel::robot {
namespace {

// Lines of one reply message: a long LIST goes out in several.
constexpr std::size_t kReplyLines = 400;

std::string Thousands(std::uint64_t n) {
  // Built front to back: an insert into the digits draws a false
  // -Wrestrict from g++ 12 in an optimised build.
  const std::string digits = std::to_string(n);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the number of digits still to come is a multiple of three, though not
    // at the front: 1234567 gets one at i = 1 (six to come) and at i = 4 (three), which gives
    // 1,234,567.
    if (i != 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::string Plural(std::uint64_t n, std::string_view one, std::string_view many) {
  return Thousands(n) + " " + std::string(n == 1 ? one : many);
}

// A path of robot.cfg: as written when absolute, else in the robot
// directory.
std::string InRobotDir(const std::string& robot_dir, const std::string& path) {
  // ToHostPath serves the test alone: the path goes back in the spelling of robot.cfg. Below, the
  // directory is put in front as it stands, so it has to end with its separator.
  if (platform::IsAbsolutePath(platform::ToHostPath(path))) return path;
  return robot_dir + path;
}

bool IsOneOfTheNames(std::string_view name, const std::vector<std::string>& names) {
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  // Only the message's name has lost its outer spaces by now; a configured name is compared as it
  // is written, with ASCII case ignored.
  return std::any_of(names.begin(), names.end(), [name](const std::string& own) {
    return platform::EqualIgnoringAsciiCase(name, own);
  });
}

// One object serves one pass: its counts, its catalogue cache and its stop flag are never reset.
// The methods talk to each other through these fields, above all report_, stopped_, to_mark_ and
// queued_for_message_.
class Pass {
 public:
  // The options, the configuration, the host and the services are kept by reference and must
  // outlive the object. File names are appended directly to robot_dir, which therefore ends with a
  // separator.
  Pass(const PassOptions& options, const RobotConfig& config, const platform::Host& host,
       PassServices& services)
      : options_(options),
        config_(config),
        host_(host),
        services_(services),
        fs_(host.fs),
        queue_(options.robot_dir + std::string(fido::kQueueFileName)),
        hold_dir_(fido::TreeFolder(options.robot_dir, fido::kHoldFolder)),
        log_(options.robot_dir + std::string(kLogFileName)),
        replies_(host, config, options.robot_dir, options.product) {}

  // The order matters: lock, tree, limits and libraries come before the first message, since
  // Answer relies on them; the queue is synced after the last reply, then routed, and the messages
  // are marked last.
  PassReport Run() {
    if (fs_.KindOfPath(options_.robot_dir) != platform::PathKind::kDirectory) {
      report_.errors.push_back(options_.robot_dir + ": is no folder");
      report_.exit_code = kPassRefused;
      return report_;
    }
    std::unique_ptr<platform::File> lock;
    // The lock lives in this local, so it is held until Run returns. Without it the report goes
    // back as TakeLock left it, with no summary; a failed MakeTree still gets one, with counts of
    // 0.
    if (!options_.dry_run && !TakeLock(&lock)) return report_;
    if (!options_.dry_run && !MakeTree()) return Finish();

    // The day is taken once for the whole pass, while each log entry asks the clock anew.
    limits_.Load(fs_, options_.robot_dir + std::string(kSentFileName), DayText(host_.clock.Now()));
    libraries_ = ListLibraries(fs_, options_.robot_dir, config_.program);
    Addressee robot{config_.address, config_.names};
    AreaRead area = ReadNetmailArea(fs_, config_.netmail_format,
                                    InRobotDir(options_.robot_dir, config_.netmail), robot);
    // A message that could not be read may be a request not answered.
    for (const std::string& problem : area.problems) {
      report_.errors.push_back("netmail area: " + problem);
    }
    // The messages that could be read are answered all the same; only the exit code tells of the
    // others.
    if (!area.readable || !area.problems.empty()) Incomplete();
    // to_mark_ will hold pointers into area.messages, so the vector must not change from here
    // until Mark is done.
    for (const NetmailMessage& message : area.messages) {
      if (Stopped()) break;
      ++messages_;
      Answer(message);
    }
    // A dry run ends here, before the sent bytes, the queue, the marks or the log are touched.
    if (options_.dry_run) return Finish();

    std::string sent_why;
    if (limits_.changed() &&
        !limits_.Save(fs_, options_.robot_dir, std::string(kSentFileName), &sent_why)) {
      report_.errors.push_back(platform::WithReason(options_.robot_dir +
                                                        std::string(kSentFileName) +
                                                        ": the bytes sent today could not be "
                                                        "recorded",
                                                    sent_why));
      Incomplete();
    }
    // Every queue line of this pass on the disk before a message is marked.
    std::string why;
    // A failure here does not keep the queue from being routed below; it only keeps the messages
    // from being marked.
    bool queue_durable = text::SyncTextFile(fs_, queue_, &why);
    if (!queue_durable) {
      report_.errors.push_back(platform::WithReason(queue_ + ": cannot be made durable", why) +
                               "; no message is marked");
      Incomplete();
    }
    Route();
    // A marked message is not answered again. Were it marked while its queue lines could still be
    // lost, a power cut could leave the requester with nothing; left unmarked, it is at worst
    // answered twice.
    if (queue_durable) Mark();
    // The result is dropped: a log that cannot be synced changes neither the errors nor the exit
    // code.
    text::SyncTextFile(fs_, log_);
    return Finish();
  }

 private:
  bool TakeLock(std::unique_ptr<platform::File>* lock) {
    // The three ways to fail leave the switch for the shared end below, which sets the exit code
    // and returns false; only a lock that was taken returns from inside it.
    switch (fs_.LockDirectory(options_.robot_dir, options_.lock_wait_seconds, host_.clock, lock)) {
      case platform::LockResult::kLocked:
        return true;
      case platform::LockResult::kTimedOut:
        report_.errors.push_back("another pass of the robot in " + options_.robot_dir +
                                 " went on for " + std::to_string(options_.lock_wait_seconds) +
                                 " seconds: this pass does nothing");
        break;
      case platform::LockResult::kStopped:
        report_.errors.push_back("stopped while waiting for another pass");
        break;
      case platform::LockResult::kUnlockable:
        report_.errors.push_back(options_.robot_dir + ": cannot be locked for the pass");
        break;
    }
    report_.exit_code = kPassIncomplete;
    return false;
  }

  // HOLD/, PLUGINS/ and queue.dat, which the robot provides and the
  // plug-in never makes; what is made is named durably before anything is
  // written into it, so that a power cut cannot take queued mail with it.
  bool MakeTree() {
    bool made = false;
    for (std::string_view folder : {fido::kHoldFolder, fido::kPluginsFolder}) {
      std::string path = fido::TreeFolder(options_.robot_dir, folder);
      // What is there already is kept, and `made` stays false when nothing was missing, which
      // spares an ordinary pass the directory sync.
      if (fs_.KindOfPath(fs_.Resolve(path)) == platform::PathKind::kDirectory) continue;
      std::string why;
      if (!fs_.MakeDirectory(path, &why)) {
        return TreeFault(platform::WithReason(path + ": cannot be made", why));
      }
      made = true;
    }
    if (!fs_.IsFile(queue_)) {
      std::string why;
      // Opening with create and closing at once leaves an empty queue. The close is checked too,
      // so a file that was not properly written counts as not made.
      std::unique_ptr<platform::File> queue = fs_.OpenLocked(queue_, /*create=*/true, &why);
      if (queue == nullptr || !queue->Close(&why)) {
        return TreeFault(platform::WithReason(queue_ + ": cannot be made", why));
      }
      made = true;
    }
    if (made && !fs_.SyncDirectory(options_.robot_dir)) {
      return TreeFault(options_.robot_dir + ": what the pass made in it cannot be made durable");
    }
    return true;
  }

  // Always false, so that MakeTree can report a fault and give up in one statement.
  bool TreeFault(std::string text) {
    report_.errors.push_back(std::move(text));
    Incomplete();
    return false;
  }

  bool Stopped() {
    // Once set, stopped_ stays set: the console is not asked again, and the error is told a single
    // time however often the loops call this.
    if (!stopped_ && host_.console.StopRequested()) {
      stopped_ = true;
      report_.errors.push_back("stopped: the requests not answered yet wait for the next pass");
      Incomplete();
    }
    return stopped_;
  }

  void Incomplete() {
    // Only a pass still counted as done is lowered to incomplete; any other exit code stays.
    if (report_.exit_code == kPassDone) report_.exit_code = kPassIncomplete;
  }

  void Log(const NetmailMessage& message, std::string_view request, std::string_view result) {
    std::string who = message.from ? fido::AddressText(*message.from, true) : "?";
    // The two leading spaces indent the line in a dry run's summary. In the log one of them is cut
    // off by substr(1), and the other parts the time from the label.
    std::string line = "  " + message.label + " " + who + " " + Shown(message.from_name, 36) +
                       ": " + Shown(request, 80) + ": " + std::string(result);
    if (options_.dry_run) {
      report_.summary.push_back(line);
      return;
    }
    platform::ClockStamp now = host_.clock.Now();
    // The remainders by 100 hold each field to two digits, so the text takes eight characters and
    // its end, well within the buffer.
    char time[16];
    std::snprintf(time, sizeof time, "%02u:%02u:%02u", static_cast<unsigned>(now.hour % 100),
                  static_cast<unsigned>(now.minute % 100), static_cast<unsigned>(now.second % 100));
    std::string entry = DayText(now) + " " + time + line.substr(1);
    std::string why;
    // The append is tried for each entry, even after one has failed; only the first failure is
    // told. It does not make the pass incomplete.
    if (text::AppendTextLine(fs_, log_, Shown(entry, 1000), /*create=*/true, &why) !=
            text::AppendResult::kAppended &&
        !log_failed_) {
      log_failed_ = true;
      report_.errors.push_back(platform::WithReason(log_ + ": cannot be written", why));
    }
  }

  // A message ends in one of three ways: ignored and marked without a reply, answered and marked
  // once something is queued for it, or left unmarked for the next pass.
  void Answer(const NetmailMessage& message) {
    if (!message.from) {
      Log(message, "the message", "ignored: it names no address to answer to");
      ++ignored_;
      to_mark_.push_back(&message);
      return;
    }
    // Answering its own mail would have the robot write to itself without end. Both address and
    // name must match, so another user at the same address is still served.
    if (*message.from == config_.address && IsOneOfTheNames(message.from_name, config_.names)) {
      Log(message, "the message", "ignored: it comes from the robot itself");
      ++ignored_;
      to_mark_.push_back(&message);
      return;
    }
    // Two robots that answered each other's replies would never stop.
    if (message.robot_mail) {
      Log(message, "the message", "ignored: a robot's reply, never answered");
      ++ignored_;
      to_mark_.push_back(&message);
      return;
    }
    Requester requester{message.from_name, *message.from};
    ReplyText reply(config_, requester.name, message.subject);
    // Serve sets this when a request of the message has queued mail, or may have; it has to start
    // afresh here, or one served message would get the later ones marked too.
    queued_for_message_ = false;
    // The requests are not even parsed for such a name, so it never reaches a plug-in's arguments.
    // The sender still gets a reply that says why, and the message can be marked.
    if (platform::HoldsAsciiControl(requester.name)) {
      reply.Result("your name", "holds a control character: nothing is served to it");
      Log(message, "the message", "refused: the sender's name holds a control character");
      ++refused_;
    } else {
      // The parser asks back through these two: whether a word names a served library, and which
      // libraries hold a key that stands alone. The second may read catalogues, by way of Holding
      // and KeysOf.
      ServedLibraries served{[this](std::string_view name) { return ServedLibrary(name) != nullptr; },
                             [this](std::string_view key) { return Holding(key); }};
      RequestList list = ParseRequests(message.subject, message.lines, served);
      for (const Request& request : list.requests) {
        if (Stopped()) return;
        ++requests_;
        switch (request.kind) {
          case RequestKind::kHelp:
            reply.Help(libraries_);
            reply.Result(request.line, "the help follows");
            Log(message, request.line, "help sent");
            ++texts_sent_;
            break;
          case RequestKind::kList:
            List(message, request, &reply);
            break;
          case RequestKind::kLibrary:
            Serve(message, request, requester, &reply);
            if (stopped_) return;
            break;
          case RequestKind::kChoice:
            Choice(message, request, &reply);
            break;
        }
      }
      reply.Leftovers(list);
      // Not counted as a fault: the reply goes out with the leftovers alone.
      if (list.requests.empty()) {
        Log(message, "the message", "no request in it: answered with what was not understood");
      }
    }
    std::vector<ReplyMessage> messages = SplitReply(message.subject, reply.Lines(), kReplyLines);
    if (options_.dry_run) {
      report_.summary.push_back("    would reply in " +
                                Plural(messages.size(), "message", "messages"));
      return;
    }
    std::vector<fido::QueueLine> queued;
    std::string problem;
    // The mark below goes by `queued`, not by this result. A Send that fails after some lines were
    // queued still gets the message marked; one that queued nothing leaves it for the next pass,
    // unless a plug-in's mail is already on its way.
    if (replies_.Send(requester, message.msgid, messages, &queued, &problem)) {
      ++replies_sent_;
    } else {
      report_.errors.push_back(message.label + ": " + problem);
      Incomplete();
    }
    // Whatever went out for it is queued: served again, it would go twice.
    if (!queued.empty() || queued_for_message_) to_mark_.push_back(&message);
  }

  // Null both for an unknown name and for a folder without the plug-in program. Serve calls
  // FindLibrary itself because it answers these two cases differently.
  const Library* ServedLibrary(std::string_view name) const {
    const Library* library = FindLibrary(libraries_, name);
    return library != nullptr && library->has_program ? library : nullptr;
  }

  // The keys of a served library's catalogue, read once a pass; null when
  // it cannot be read (told once).
  const CatalogueKeySet* KeysOf(const Library& library) {
    // An unreadable catalogue is kept in the map as well, and so is neither read nor reported
    // again. The pointer returned stays good for the pass, since a map does not move its entries
    // when others are added.
    auto found = key_sets_.find(library.folder);
    if (found == key_sets_.end()) {
      found =
          key_sets_.emplace(library.folder, ReadCatalogueKeySet(fs_, library.folder + "files.lst"))
              .first;
      if (!found->second.readable) {
        report_.errors.push_back(library.folder + "files.lst: cannot be read");
        Incomplete();
      }
    }
    return found->second.readable ? &found->second : nullptr;
  }

  // The served libraries whose catalogue holds what a word alone asks for.
  std::vector<std::string> Holding(std::string_view key) {
    std::vector<std::string> names;
    for (const Library& library : libraries_) {
      if (!library.has_program) continue;
      const CatalogueKeySet* keys = KeysOf(library);
      // Any reading but kNone counts, so a key that asks for sections finds its library too. A
      // catalogue that cannot be read is passed over as if it held nothing.
      if (keys != nullptr && ReadKeyAgainst(*keys, key) != KeyReading::kNone) {
        names.push_back(library.name);
      }
    }
    return names;
  }

  // Asks the requester to choose instead of picking a library: for X, Y and Z and the key K the
  // text reads "X K, Y K or Z K".
  void Choice(const NetmailMessage& message, const Request& request, ReplyText* reply) {
    std::string ways;
    for (std::size_t i = 0; i < request.libraries.size(); ++i) {
      if (i != 0) ways += i + 1 == request.libraries.size() ? " or " : ", ";
      ways += Shown(request.libraries[i], 20) + " " + Shown(request.key, 40);
    }
    reply->Result(request.line, "several libraries hold it: ask " + ways);
    Log(message, request.line, "held by several libraries: " + ways);
    ++choices_;
  }

  void List(const NetmailMessage& message, const Request& request, ReplyText* reply) {
    // LIST without a library gets the help text, which is given the libraries.
    if (request.library.empty()) {
      reply->Help(libraries_);
      reply->Result(request.line, "the libraries follow");
      Log(message, request.line, "libraries sent");
      ++texts_sent_;
      return;
    }
    const Library* library = FindLibrary(libraries_, request.library);
    // A folder without the program is told as no library at all here, while Serve answers "not in
    // the library" and tells the operator.
    if (library == nullptr || !library->has_program) {
      reply->Result(request.line, "there is no library " + Shown(request.library, 20) + " here");
      Log(message, request.line, "no such library");
      ++unknown_;
      return;
    }
    // Read anew for each LIST, apart from the key sets that KeysOf keeps.
    CatalogueKeys keys = ReadCatalogueKeys(fs_, library->folder + "files.lst");
    if (!keys.readable) {
      reply->Result(request.line, "the list cannot be read now: ask again later");
      Log(message, request.line, "failed: files.lst cannot be read");
      report_.errors.push_back(library->folder + "files.lst: cannot be read");
      ++failed_;
      Incomplete();
      return;
    }
    reply->List(*library, keys);
    reply->Result(request.line, "the list follows");
    Log(message, request.line, "list sent");
    ++texts_sent_;
  }

  // Runs the plug-in for one request. First come the refusals that need no run, then the state of
  // the queue before it, the run, the stock of what it queued, the day's count, and last the
  // answer by outcome.
  void Serve(const NetmailMessage& message, const Request& request, const Requester& requester,
             ReplyText* reply) {
    const Library* library = FindLibrary(libraries_, request.library);
    if (library == nullptr) {
      reply->Result(request.line, "there is no library " + Shown(request.library, 20) + " here");
      Log(message, request.line, "no such library");
      ++unknown_;
      return;
    }
    if (!library->has_program) {
      reply->Result(request.line, "not in the library");
      Log(message, request.line, "not in the library: the folder holds no " + config_.program);
      // The operator is told, but the exit code stays as it is.
      report_.errors.push_back(library->folder + ": holds no plug-in program " + config_.program);
      ++unknown_;
      return;
    }
    std::uint64_t sent = limits_.SentToday(requester.address);
    // A limit of 0 means none. With a limit of 1,000 a requester who was sent 1,000 is refused
    // here, while one at 999 still gets a run, since its size is known only afterwards.
    if (config_.limit > 0 && sent >= config_.limit) {
      reply->Result(request.line, "not sent: you were sent " + Thousands(sent) +
                                      " bytes today, the limit is " + Thousands(config_.limit) +
                                      "; ask again tomorrow");
      Log(message, request.line, "over the limit (" + Thousands(sent) + " bytes today)");
      ++over_limit_;
      return;
    }
    std::vector<std::string> arguments = PluginArguments(*library, request.key, config_, requester);
    // The last point before anything is run or queued: the dry run shows the arguments the plug-in
    // would have got.
    if (options_.dry_run) {
      std::string call;
      for (const std::string& argument : arguments) call += " " + argument;
      Log(message, request.line, "would run" + call);
      ++would_serve_;
      return;
    }
    std::vector<std::string> before;
    std::string why;
    // Has to come before the run: afterwards the plug-in's lines could not be told from those
    // already there. If this read fails the plug-in runs nevertheless, and `why` keeps the reason
    // for the error below.
    bool before_read = ReadQueueTexts(fs_, queue_, &before, &why);
    PluginRun run = RunPlugin(services_.programs, arguments, config_);
    RunMail mail;
    if (before_read) {
      // Tells whether the run's bytes still fit into the day: with a limit of 1,000 and 600 sent,
      // 400 pass and 401 do not.
      mail = TakeStockOfRun(fs_, queue_, hold_dir_, before, [this, sent](std::uint64_t bytes) {
        return config_.limit == 0 || sent + bytes <= config_.limit;
      });
      why = mail.why;
    }
    if (!mail.known) {
      // Whatever it queued may all go out: served again, it would go twice.
      queued_for_message_ = true;
      report_.errors.push_back(platform::WithReason(
          queue_ + ": cannot be read to tell what " + Shown(request.line, 80) + " queued", why));
      Incomplete();
    } else if (!mail.held_back) {
      // Comes before the switch, so mail that a failing plug-in had already queued counts as well.
      // Mail held back is not added: the next request is measured against what was let through.
      if (mail.messages > 0) queued_for_message_ = true;
      limits_.Add(requester.address, mail.bytes);
    }
    for (const std::string& file : mail.left_in_hold) {
      report_.errors.push_back(file +
                               ": held back over the limit, but it could not be removed from "
                               "HOLD: remove it by hand");
    }
    if (mail.hold_failed) {
      report_.errors.push_back(message.label + ": " + Shown(request.line, 80) +
                               ": over the limit, but its lines could not be taken out of " +
                               queue_ + ": they may be sent all the same");
      Incomplete();
    }
    std::string what =
        Plural(mail.messages, "message", "messages") + ", " + Plural(mail.bytes, "byte", "bytes");
    switch (run.outcome) {
      case PluginOutcome::kServed:
        // held_back is asked first, as nothing of the run goes out then; the unknown case must
        // come before the last branch, whose counts would mean nothing.
        if (mail.held_back) {
          reply->Result(request.line, OverLimit(*library, request, mail, sent));
          Log(message, request.line,
              "over the limit: held back " + what + " (" + Thousands(sent) + " bytes today)");
          ++over_limit_;
        } else if (mail.hold_failed) {
          reply->Result(request.line,
                        "over the day's limit, but it could not be held back: it may be sent "
                        "all the same");
          Log(message, request.line, "over the limit, not held back: " + what);
          ++over_limit_;
        } else if (!mail.known) {
          reply->Result(request.line, "sent");
          Log(message, request.line, "served: what it queued cannot be told");
          ++served_;
        } else {
          reply->Result(request.line,
                        mail.messages == 0 ? "served, but with no message" : "sent in " + what);
          Log(message, request.line, "served: " + what);
          ++served_;
        }
        break;
      case PluginOutcome::kNotInLibrary:
        reply->Result(request.line, "not in the library");
        Log(message, request.line, "not in the library");
        ++unknown_;
        break;
      case PluginOutcome::kFailed:
        // An exit code of 0 with nothing queued, for a key that asks for sections, is taken as a
        // request for sections that do not exist. mail.known is needed because a count of 0 could
        // otherwise just mean that the queue was not readable.
        if (run.exit_code == 0 && mail.known && mail.messages == 0 &&
            AsksForSections(*library, request.key)) {
          NoSections(message, request, *library, reply);
          break;
        }
        reply->Result(request.line, "could not be sent, ask again later");
        Log(message, request.line,
            "failed: " + run.detail +
                (mail.messages == 0 ? ""
                                    : "; " + what + " queued before" +
                                          (mail.held_back ? ", held back: over the limit" : "")));
        report_.errors.push_back(message.label + ": " + Shown(request.line, 80) + ": " +
                                 library->program + " " + run.detail);
        ++failed_;
        Incomplete();
        break;
      case PluginOutcome::kStopped:
        Log(message, request.line, "stopped with the robot; the message is answered next pass");
        // Stopped() comes before the assignment: with stopped_ already set it would return at once
        // and never write its error. The flag is then set even if the console reports no stop, so
        // that Answer and Run leave their loops.
        Stopped();
        stopped_ = true;
        Incomplete();
        break;
    }
  }

  // Whether the plug-in reads the key as KEY#LIST, some sections of a file
  // its catalogue holds.
  bool AsksForSections(const Library& library, std::string_view key) {
    // False also when the catalogue cannot be read; Serve then reports a plain failure, and
    // OverLimit goes on as for a whole file.
    const CatalogueKeySet* keys = KeysOf(library);
    return keys != nullptr && ReadKeyAgainst(*keys, key) == KeyReading::kSections;
  }

  // A KEY#LIST request that sent nothing and ended 0, as the plug-in ends
  // when none of the sections listed exists: most likely a requester's
  // slip, and for the operator nothing to do. A real fault of the library
  // ends so too, and shows with every request of the whole file.
  void NoSections(const NetmailMessage& message, const Request& request, const Library& library,
                  ReplyText* reply) {
    std::string_view list_key;
    std::vector<fido::SectionRange> sections;
    // Called only after AsksForSections has said yes to this key, so the split is not checked.
    // Just the key in front of the list is used, to name the whole file in the reply.
    fido::SplitSectionRequest(request.key, &list_key, &sections);
    reply->Result(request.line, "nothing was sent: the sections asked for may not exist (" +
                                    Shown(library.name, 20) + " " + Shown(list_key, 40) +
                                    " asks for the whole file), or ask again later");
    Log(message, request.line,
        "sent nothing: exit 0, nothing queued; the sections asked for may not exist");
    // Counted apart from failed_, with no error and no change to the exit code.
    ++no_sections_;
  }

  // The reply to a request whose messages were held back: how many bytes
  // they take, and what may still come through.
  std::string OverLimit(const Library& library, const Request& request, const RunMail& mail,
                        std::uint64_t sent) {
    std::string text = "not sent: it takes " + Plural(mail.bytes, "byte", "bytes") + " in " +
                       Plural(mail.messages, "message", "messages") + ", ";
    // Small enough for a day of its own: only what was sent earlier today stands in the way, so
    // tomorrow helps. Past this point the whole can never pass in one day.
    if (mail.bytes <= config_.limit) {
      return text + "and you were sent " + Thousands(sent) +
             " bytes today: over the day's limit of " + Thousands(config_.limit) +
             "; ask again tomorrow";
    }
    text += "more than a day's limit of " + Thousands(config_.limit) + " bytes";
    // No choice of sections helps when one message alone is over the limit, so no request is
    // suggested.
    if (mail.largest > config_.limit) {
      return text + ", and one of its sections alone takes " + Thousands(mail.largest);
    }
    if (AsksForSections(library, request.key)) {
      return text + ": ask for fewer of its sections at a time";
    }
    // So many sections fit in a day, whichever they are.
    auto fit = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(config_.limit / mail.largest, mail.messages - 1));
    std::vector<std::string> first =
        fido::SectionRequests(request.key, {{1, fit}}, text::ShortText::kMaxLength);
    return text + ": ask for some of its sections at a time, such as " + Shown(library.name, 20) +
           " " + Shown(first.front(), 60);
  }

  void Route() {
    RouteSettings settings;
    settings.robot_dir = options_.robot_dir;
    settings.outbound = InRobotDir(options_.robot_dir, config_.outbound);
    settings.own = config_.address;
    settings.flavour = config_.flavour;
    settings.passwords = config_.passwords;
    // Routes the whole queue, so lines that earlier passes left there are taken up as well. The
    // counts are kept for Finish.
    RouteResult result = services_.route(settings, host_);
    routed_ = result.routed.size();
    waiting_ = result.waiting.size();
    left_ = result.left.size();
    route_stopped_ = result.stopped;
    for (const std::string& problem : result.problems) {
      report_.errors.push_back("routing: " + problem);
    }
    if (!result.ok()) Incomplete();
    // If the stop was already seen while answering, it has been told; this one speaks only of a
    // stop that came during routing.
    if (result.stopped && !stopped_) {
      report_.errors.push_back("stopped: the lines not routed yet wait in " + queue_ +
                               " for the next pass");
      Incomplete();
    }
    // Its mail went out: the request is served, and only the operator has
    // something left to do.
    for (const std::string& file : result.left_in_hold) {
      report_.errors.push_back("routing: " + file +
                               ": sent, but it could not be removed from HOLD: remove it by hand");
    }
  }

  void Mark() {
    // A message that cannot be marked does not keep the others from it. The whole message is
    // handed over, so that a different one now in its place can be noticed.
    for (const NetmailMessage* message : to_mark_) {
      switch (MarkReceived(fs_, config_.netmail_format, *message)) {
        case MarkResult::kMarked:
          ++marked_;
          break;
        case MarkResult::kChanged:
          report_.errors.push_back(message->label +
                                   ": another message stands in its place: not marked");
          Incomplete();
          break;
        case MarkResult::kFailed:
          report_.errors.push_back(message->label +
                                   ": cannot be marked received; the next pass answers it again");
          Incomplete();
          break;
      }
    }
  }

  // Builds the summary from the counts, such as "3 messages for the robot, 4 requests: 3 served, 1
  // failed". Refused and ignored count messages, the others requests, so the parts need not add up
  // to the requests.
  PassReport Finish() {
    std::string line = (options_.dry_run ? "dry run: " : "") +
                       Plural(messages_, "message", "messages") + " for the robot, " +
                       Plural(requests_, "request", "requests");
    std::vector<std::string> counts;
    auto count = [&counts](std::size_t n, std::string_view what) {
      // Counts of 0 are left out, and with them the colon when none remains.
      if (n > 0) counts.push_back(std::to_string(n) + " " + std::string(what));
    };
    count(served_, "served");
    count(would_serve_, "would be served by a plug-in");
    count(texts_sent_, "answered with help or a list");
    count(unknown_, "not in a library");
    count(choices_, "held by several libraries");
    count(over_limit_, "over the limit");
    count(no_sections_, "for sections that may not exist");
    count(failed_, "failed");
    count(refused_, "refused");
    count(ignored_, "ignored");
    for (std::size_t i = 0; i < counts.size(); ++i) line += (i == 0 ? ": " : ", ") + counts[i];
    // Put in front, because a dry run has already filled the summary with its lines from Log.
    report_.summary.insert(report_.summary.begin(), line);
    if (!options_.dry_run) {
      report_.summary.push_back(Plural(replies_sent_, "reply", "replies") + " written, " +
                                Plural(marked_, "message", "messages") + " marked received");
      std::string queue = "queue.dat: " + Plural(routed_, "line", "lines") + " routed";
      if (waiting_ > 0) queue += ", " + Thousands(waiting_) + " waiting for a busy node";
      if (left_ > 0) {
        queue += ", " + Thousands(left_) + " left for the next pass";
        if (route_stopped_) queue += ": the pass was stopped";
      }
      report_.summary.push_back(queue);
    }
    return report_;
  }

  const PassOptions& options_;
  const RobotConfig& config_;
  const platform::Host& host_;
  PassServices& services_;
  platform::FileSystem& fs_;
  const std::string queue_;
  const std::string hold_dir_;
  const std::string log_;
  ReplyWriter replies_;
  SendLimit limits_;
  std::vector<Library> libraries_;
  std::map<std::string, CatalogueKeySet> key_sets_;  // by the library's folder
  // Points into the messages that Run holds, in the order they were answered; valid only while Run
  // is at work.
  std::vector<const NetmailMessage*> to_mark_;
  PassReport report_;
  bool stopped_ = false;
  bool log_failed_ = false;
  bool queued_for_message_ = false;
  std::size_t messages_ = 0, requests_ = 0, served_ = 0, texts_sent_ = 0, unknown_ = 0;
  std::size_t over_limit_ = 0, choices_ = 0, would_serve_ = 0, no_sections_ = 0;
  std::size_t failed_ = 0, refused_ = 0, ignored_ = 0, replies_sent_ = 0, marked_ = 0;
  std::size_t routed_ = 0, waiting_ = 0, left_ = 0;
  // Kept apart from stopped_, which tells of a stop seen while answering; Finish uses it to say
  // why lines were left.
  bool route_stopped_ = false;
};

}  // namespace

PassReport RunPass(const PassOptions& options, const RobotConfig& config,
                   const platform::Host& host, PassServices& services) {
  // A fresh object for each call, so nothing is carried from one pass to the next except what
  // stands on the disk.
  Pass pass(options, config, host, services);
  return pass.Run();
}

}  // namespace quorbel::robot
