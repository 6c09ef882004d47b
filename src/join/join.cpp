#include "join/join.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "encode/uu_line.h"
#include "fido/section_list.h"
#include "join/inputs.h"
#include "join/output_file.h"
#include "join/report_text.h"
#include "join/section_index.h"
#include "platform/ascii.h"
#include "platform/clock.h"
#include "platform/path.h"

namespace quorbel::join {
namespace {

// Names in the progress line are cut so that it stays one line.
constexpr std::size_t kProgressName = 40;

// A request fits a netmail subject, which holds 71 characters: one cut
// short there would ask for other sections than those missing.
constexpr std::size_t kRequestLength = 71;

// The report's lines and, on a terminal, one line of progress that each
// report line first wipes out.
class Reporter {
 public:
  Reporter(platform::Console& console, platform::Clock& clock, std::int64_t quiet_micros)
      : console_(console),
        clock_(clock),
        start_(clock.MonotonicMicros()),
        quiet_micros_(quiet_micros) {}
  ~Reporter() { Clear(); }

  void Line(std::string_view text) {
    Clear();
    console_.WriteLine(text);
  }

  void Progress(const std::string& text) {
    if (!console_.ShowsStatus() || clock_.MonotonicMicros() - start_ < quiet_micros_ ||
        !console_.RepaintDue()) {
      return;
    }
    std::string frame = "\r" + text;
    if (text.size() < shown_) frame += std::string(shown_ - text.size(), ' ');
    console_.Write(frame);
    console_.Flush();
    shown_ = text.size();
  }

  void Clear() {
    if (shown_ == 0) return;
    std::string wipe(shown_ + 2, ' ');
    wipe.front() = '\r';
    wipe.back() = '\r';
    console_.Write(wipe);
    console_.Flush();
    shown_ = 0;
  }

 private:
  platform::Console& console_;
  platform::Clock& clock_;
  std::int64_t start_;
  std::int64_t quiet_micros_;
  std::size_t shown_ = 0;
};

std::uint64_t RunSeed(platform::Clock& clock) {
  std::uint64_t seed = static_cast<std::uint64_t>(clock.MonotonicMicros());
  try {
    std::random_device device;
    seed ^= (static_cast<std::uint64_t>(device()) << 32) ^ device();
  } catch (...) {
    // No source of randomness: the clock alone seeds the digest.
  }
  return seed;
}

std::string Sections(std::uint64_t n) {
  return n == 1 ? "1 section" : Grouped(n) + " sections";
}

std::string Bytes(std::uint64_t n) {
  return n == 1 ? "1 byte" : Grouped(n) + " bytes";
}

std::string Describe(const SectionProblem& problem, const std::string& name,
                     const std::string& begin_name, const std::vector<Input>& inputs) {
  using Kind = SectionProblem::Kind;
  std::string section = "section " + Grouped(problem.section);
  switch (problem.kind) {
    case Kind::kDamagedLine: {
      std::string text = section + ", line " + Grouped(problem.line) + " is damaged (says " +
                         Bytes(problem.value) + ", holds " + Grouped(problem.expected) +
                         (problem.expected == 1 ? " character)" : " characters)");
      if (problem.more != 0) {
        text +=
            " and " + Grouped(problem.more) + (problem.more == 1 ? " more line" : " more lines");
      }
      return text;
    }
    case Kind::kNoDataLines:
      return section + " holds no data lines";
    case Kind::kNoBeginLine:
      return section + " lacks the begin line";
    case Kind::kBeginLineInLaterSection:
      return section + " holds a begin line, which only section 1 may";
    case Kind::kBeginNamesOtherFile:
      return section + "'s begin line names " + Printable(begin_name) + ", not " + Printable(name);
    case Kind::kNoEndLines:
      return section + " lacks the end lines (cut short?)";
    case Kind::kEndLinesTooEarly:
      return section + " holds the end lines, but the file has more sections";
    case Kind::kShortLine:
      return section + ", line " + Grouped(problem.line) + " holds " + Bytes(problem.value) +
             " where " + std::to_string(encode::kBlockBytes) + " belong (a line lost?)";
    case Kind::kLineCount:
      return section + " holds " + Grouped(problem.value) + " data lines, the others " +
             Grouped(problem.expected) + " (a line lost?)";
    case Kind::kTooManyLines:
      return section + " holds " + Grouped(problem.value) + " data lines, more than the " +
             Grouped(problem.expected) + " of the others";
    case Kind::kConflict:
      return section + " differs between " + Where(inputs, problem.place) + " and " +
             Where(inputs, problem.other) + ": not written";
  }
  return section;
}

// The words that close the report of an incomplete file: whom to ask and
// the requests, ready to paste, that fetch exactly the sections it lacks.
// A key that a request cannot carry (a blank or control character in a
// subject made elsewhere) gives no request.
std::string AskAgain(const FileKey& key, const FileEntry& entry, const Verdict& verdict) {
  std::string ask = "ask the robot";
  if (!key.sender.empty()) ask += " at " + key.sender;
  ask += " again";
  bool requestable = !entry.key.empty() && !platform::HoldsAsciiControl(entry.key) &&
                     entry.key.find(' ') == std::string::npos;
  if (!requestable) return ask;
  std::vector<SectionRange> wanted = verdict.missing;
  wanted.insert(wanted.end(), verdict.unusable.begin(), verdict.unusable.end());
  std::string requests;
  for (const std::string& request : fido::SectionRequests(
           entry.key, fido::JoinSectionRanges(std::move(wanted)), kRequestLength)) {
    requests += requests.empty() ? ": " : " and ";
    requests += request;
  }
  return ask + requests;
}

// How the report names each file: by its name, and where two files share
// a name, by their section count and sender too.
std::map<FileKey, std::string> Labels(const std::map<FileKey, FileEntry>& files) {
  std::map<std::string, int> names;
  for (const auto& [key, entry] : files) ++names[key.name];
  std::map<FileKey, std::string> labels;
  for (const auto& [key, entry] : files) {
    std::string label = Printable(key.name);
    if (names[key.name] > 1) {
      label += " (" + Sections(key.count);
      if (!key.sender.empty()) label += " from " + key.sender;
      label += ")";
    }
    labels[key] = label;
  }
  return labels;
}

// What becomes of a complete file once every file has claimed its name.
struct Claim {
  enum class Kind {
    kWrite,
    kSendersDiffer,  // complete files of this name came from several senders
    kOtherSender,    // --from chose another sender's file of this name
    kCaseTwin,       // another file's name differs from this one in case only
  };
  Kind kind = Kind::kWrite;
  std::vector<std::string> senders;  // kSendersDiffer
  std::string twin;                  // kCaseTwin: the other file's name
};

// "a", "a and b", "a, b and c".
std::string WordList(const std::vector<std::string>& words) {
  std::string list;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i != 0) list += i + 1 == words.size() ? " and " : ", ";
    list += words[i];
  }
  return list;
}

std::string SenderWords(const std::string& sender) {
  return sender.empty() ? std::string("a sender the messages do not name") : sender;
}

std::string FoldedCase(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = platform::AsciiLower(c);
  return folded;
}

// Decides for each complete file (by its index in `keys`) whether it is
// written. Its output name is the last part of its name, and names that
// differ only in the case of a-z are one name, since a disk that ignores
// case keeps one file for both: of the files that claim a name, the first
// is written and the others are not. When they came from several senders
// none is, unless `from` names one of them: otherwise a forger's file
// could win by the order of its sender's address.
std::map<std::size_t, Claim> ClaimNames(const std::vector<const FileKey*>& keys,
                                        const std::vector<std::size_t>& complete,
                                        const std::string& from) {
  std::map<std::string, std::vector<std::size_t>> by_name;
  std::vector<std::string> order;
  for (std::size_t i : complete) {
    std::string folded = FoldedCase(LastPart(keys[i]->name));
    auto& claimants = by_name[folded];
    if (claimants.empty()) order.push_back(folded);
    claimants.push_back(i);
  }
  std::map<std::size_t, Claim> claims;
  for (const std::string& folded : order) {
    const std::vector<std::size_t>& claimants = by_name[folded];
    std::vector<std::string> senders;
    for (std::size_t i : claimants) {
      if (std::find(senders.begin(), senders.end(), keys[i]->sender) == senders.end()) {
        senders.push_back(keys[i]->sender);
      }
    }
    bool chosen = senders.size() > 1 && !from.empty() &&
                  std::find(senders.begin(), senders.end(), from) != senders.end();
    std::string first_name;
    for (std::size_t i : claimants) {
      Claim& claim = claims[i];
      if (senders.size() > 1 && !chosen) {
        claim.kind = Claim::Kind::kSendersDiffer;
        claim.senders = senders;
        continue;
      }
      if (chosen && keys[i]->sender != from) {
        claim.kind = Claim::Kind::kOtherSender;
        continue;
      }
      std::string name = LastPart(keys[i]->name);
      if (first_name.empty()) {
        first_name = name;
      } else if (name != first_name) {
        claim.kind = Claim::Kind::kCaseTwin;
        claim.twin = first_name;
      }
    }
  }
  return claims;
}

}  // namespace

int JoinFiles(const JoinOptions& options, platform::FileSystem& fs, platform::Clock& clock,
              platform::Console& console) {
  Reporter reporter(console, clock, options.progress_after_micros);
  std::uint64_t seed = RunSeed(clock);
  SectionIndex index;
  std::vector<Input> inputs;
  std::vector<std::string> lines;
  InputReader reader(fs, index, seed, inputs, lines);
  reader.set_progress([&reporter](std::size_t done, std::size_t all) {
    reporter.Progress("reading " + Grouped(done + 1) + " of " + Grouped(all));
  });
  reader.ReadAll(options.inputs);
  for (const std::string& line : lines) reporter.Line(line);
  if (!reader.any_read()) return kJoinUnusable;
  bool all_done = !reader.any_problem();
  if (reader.sections_dropped() != 0) {
    reporter.Line("quorbel-join: more than " + Grouped(index.max_sections()) +
                  " different sections; " + Grouped(reader.sections_dropped()) +
                  " more were not kept: join fewer inputs at a time");
    all_done = false;
  }

  index.MergeUnknownSenders();
  std::map<FileKey, std::string> labels = Labels(index.files());
  // Every file judged first, so that the complete ones claim their names
  // before any is written.
  std::vector<const FileKey*> keys;
  std::vector<const FileEntry*> entries;
  std::vector<Verdict> verdicts;
  std::vector<std::size_t> complete;
  for (const auto& [key, entry] : index.files()) {
    keys.push_back(&key);
    entries.push_back(&entry);
    verdicts.push_back(JudgeFile(key, entry));
    if (verdicts.back().complete() && RefusedName(LastPart(key.name)).empty()) {
      complete.push_back(keys.size() - 1);
    }
  }
  std::map<std::size_t, Claim> claims = ClaimNames(keys, complete, options.from);

  std::set<std::string> written;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const FileKey& key = *keys[i];
    const FileEntry& entry = *entries[i];
    const Verdict& verdict = verdicts[i];
    const std::string& label = labels[key];
    for (const SectionProblem& problem : verdict.problems) {
      reporter.Line(label + ": " + Describe(problem, key.name, entry.begin_name, inputs));
    }
    if (verdict.more_problems != 0) {
      reporter.Line(label + ": and " + Grouped(verdict.more_problems) + " more problems");
    }
    std::string counts = Grouped(verdict.usable) + " of " + Sections(key.count);
    if (!verdict.missing.empty() || !verdict.unusable.empty()) {
      std::string which;
      if (!verdict.missing.empty()) which = "missing " + SectionList(verdict.missing);
      if (!verdict.unusable.empty()) {
        if (!which.empty()) which += ", ";
        which += "unusable " + SectionList(verdict.unusable);
      }
      reporter.Line(label + ": " + counts + "; " + which + ": " + AskAgain(key, entry, verdict));
      all_done = false;
      continue;
    }
    if (verdict.conflict) {
      all_done = false;
      continue;
    }
    std::string name = LastPart(key.name);
    std::string refused = RefusedName(name);
    if (!refused.empty()) {
      reporter.Line(label + ": not written: " + refused);
      all_done = false;
      continue;
    }
    std::string done = label + ": " + counts + ", " + Bytes(verdict.bytes);
    const Claim& claim = claims[i];
    switch (claim.kind) {
      case Claim::Kind::kWrite:
        break;
      case Claim::Kind::kSendersDiffer: {
        std::vector<std::string> senders;
        for (const std::string& sender : claim.senders) senders.push_back(SenderWords(sender));
        reporter.Line(done + ", not written: " + WordList(senders) +
                      " each sent a file of this name (--from ADDRESS writes the one "
                      "ADDRESS sent)");
        all_done = false;
        continue;
      }
      case Claim::Kind::kOtherSender:
        // The requester chose between the senders: passing this one over is
        // what was asked.
        reporter.Line(done + ", not written: sent by " + SenderWords(key.sender) + ", not by " +
                      options.from + " (--from)");
        continue;
      case Claim::Kind::kCaseTwin:
        reporter.Line(done + ", not written: its name and " + Printable(claim.twin) +
                      "'s differ only in case, and a disk that ignores case holds one file "
                      "for both");
        all_done = false;
        continue;
    }
    if (options.list) {
      reporter.Line(done + ", complete");
      continue;
    }
    std::string path = platform::JoinPath(options.output_dir, name);
    std::string shown = Printable(path);
    if (written.count(path) != 0) {
      reporter.Line(label + ": not written, " + shown + " was written from another file's " +
                    "sections just now");
      all_done = false;
      continue;
    }
    WriteRequest request{path, options.output_dir, name, options.force, verdict.bytes, seed};
    std::size_t input = 0;
    std::string progress_name = Printable(name).substr(0, kProgressName);
    std::string of_count = " of " + Grouped(key.count);
    std::string why;
    WriteResult result = WriteOutputFile(
        fs, request, verdict.chosen, inputs, &input,
        [&](std::size_t k) {
          reporter.Progress("writing " + progress_name + ": section " + Grouped(k) + of_count);
        },
        &why);
    switch (result) {
      case WriteResult::kWritten:
        written.insert(path);
        reporter.Line(done + ", written to " + shown);
        continue;
      case WriteResult::kAlreadyThere:
        written.insert(path);
        reporter.Line(done + ", already there as " + shown);
        continue;
      case WriteResult::kNotDurable:
        written.insert(path);
        reporter.Line(done + ", written to " + shown +
                      ", but its folder could not be synced: a power failure may lose it");
        break;
      case WriteResult::kExists:
        reporter.Line(label + ": not written, " + shown +
                      (options.force ? " is a folder or another entry that is no file"
                                     : " exists (--force replaces it)"));
        break;
      case WriteResult::kCannotCreate:
        reporter.Line(platform::WithReason(
            label + ": not written: no file can be made in " + Printable(options.output_dir),
            Printable(why)));
        break;
      case WriteResult::kWriteFailed:
        reporter.Line(platform::WithReason(label + ": not written: writing " + shown + " failed",
                                           Printable(why)));
        break;
      case WriteResult::kCloseFailed:
        written.insert(path);
        reporter.Line(platform::WithReason(
            done + ", written to " + shown + ", but closing it failed", Printable(why)));
        break;
      case WriteResult::kInputUnreadable:
        reporter.Line(platform::WithReason(
            label + ": not written: " + Printable(inputs[input].shown) + " cannot be read again",
            Printable(why)));
        break;
      case WriteResult::kInputChanged:
        reporter.Line(label + ": not written: " + Printable(inputs[input].shown) +
                      " changed while it was read");
        break;
    }
    all_done = false;
  }
  // Nothing rebuilt is no success, as grep finds nothing.
  if (index.files().empty()) {
    reporter.Line("quorbel-join: no section of a file found");
    return kJoinIncomplete;
  }
  return all_done ? kJoinDone : kJoinIncomplete;
}

}  // namespace quorbel::join
