#ifndef QUORBEL_JOIN_SECTION_INDEX_H_
#define QUORBEL_JOIN_SECTION_INDEX_H_

#include <compare>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fido/section_list.h"
#include "receive/section_scanner.h"

namespace quorbel::join {

// Where a copy of a section was found: the input (an index into the run's
// table of inputs), the message's place in it and the section line's
// number in its text.
struct Place {
  std::uint32_t input = 0;
  std::uint64_t message = 0;
  std::uint64_t line = 0;
};

// One copy of a section as the index keeps it: where its lines lie and
// what the scan found in them, never the lines themselves.
struct SectionCopy {
  Place place;
  std::uint64_t body_offset = 0;
  std::uint64_t body_end = 0;
  std::uint64_t digest = 0;
  std::uint64_t bytes = 0;
  std::uint64_t damage_holds = 0;
  std::uint32_t copies = 1;  // copies alike, counted once
  std::uint32_t data_lines = 0;
  std::uint32_t last_line_bytes = 0;
  std::uint32_t first_short_line = 0;
  std::uint32_t first_short_bytes = 0;
  std::uint32_t damaged_lines = 0;
  std::uint32_t first_damaged_line = 0;
  std::uint32_t damage_says = 0;
  bool has_begin = false;
  bool has_end = false;
  bool begin_names_other_file = false;
};

// A few copies of a section, the first held in place: nearly every section
// has one, and a run of many thousand sections then costs no allocation
// per section.
class Variants {
 public:
  std::size_t size() const { return others_.size() + (used_ ? 1 : 0); }
  SectionCopy& operator[](std::size_t i) { return i == 0 ? first_ : others_[i - 1]; }
  const SectionCopy& operator[](std::size_t i) const { return i == 0 ? first_ : others_[i - 1]; }
  void push_back(const SectionCopy& copy) {
    if (used_) {
      others_.push_back(copy);
    } else {
      first_ = copy;
      used_ = true;
    }
  }

 private:
  SectionCopy first_;
  bool used_ = false;
  std::vector<SectionCopy> others_;
};

// The different copies of one section: at most kMaxVariants are kept, so
// that any number of inputs costs a bounded amount per section.
struct SectionSlot {
  static constexpr std::size_t kMaxVariants = 4;
  Variants variants;
  std::uint32_t more_variants = 0;  // different copies beyond those kept
};

// A file is told apart by its name and section count and, where the
// messages tell it, by the system that sent it.
struct FileKey {
  std::string name;
  std::uint32_t count = 0;
  std::string sender;
  auto operator<=>(const FileKey&) const = default;
};

struct FileEntry {
  std::string key;         // the request key of the subjects, first seen
  std::string begin_name;  // a begin line's name that differs from the file's
  std::map<std::uint32_t, SectionSlot> sections;
};

// The last part of a name: both '/' and '\' separate (the text helpers'
// FileNamePart; a name from a section line has at most 255 characters).
std::string LastPart(std::string_view name);

// Every section found, grouped by file. Memory grows with the number of
// different sections, never with the data: a copy alike to one kept is
// only counted, and at most kMaxSections different sections are kept.
class SectionIndex {
 public:
  static constexpr std::size_t kMaxSections = 500'000;

  explicit SectionIndex(std::size_t max_sections = kMaxSections) : max_sections_(max_sections) {}

  // False when the section is new and the index is full: it is not kept.
  bool Add(std::uint32_t input, const receive::FoundSection& found);

  // Sections whose messages name no sender join the one file of that name
  // and count that does name a sender, when there is exactly one.
  void MergeUnknownSenders();

  const std::map<FileKey, FileEntry>& files() const { return files_; }
  std::size_t sections() const { return sections_; }
  std::size_t max_sections() const { return max_sections_; }

 private:
  void AddCopy(SectionSlot& slot, const SectionCopy& copy);

  std::map<FileKey, FileEntry> files_;
  std::size_t max_sections_;
  std::size_t sections_ = 0;
};

using fido::SectionRange;

// Why a section cannot be used, or why a file cannot be put together.
struct SectionProblem {
  enum class Kind {
    kDamagedLine,  // line, says, holds
    kNoDataLines,
    kNoBeginLine,
    kBeginLineInLaterSection,
    kBeginNamesOtherFile,
    kNoEndLines,
    kEndLinesTooEarly,
    kShortLine,     // line, bytes
    kLineCount,     // lines, expected
    kTooManyLines,  // lines, expected
    kConflict,      // place, other
  };
  Kind kind = Kind::kDamagedLine;
  std::uint32_t section = 0;
  std::uint64_t line = 0;
  std::uint64_t value = 0;     // bytes said, bytes held, or the lines found
  std::uint64_t expected = 0;  // characters held, or the lines the others hold
  std::uint32_t more = 0;      // further damaged lines in the same copy
  Place place;
  Place other;
};

// What the checks make of one file.
struct Verdict {
  std::uint32_t usable = 0;              // sections with exactly one copy to use
  std::vector<SectionRange> missing;     // sections not found at all
  std::vector<SectionRange> unusable;    // found, but no copy can be used
  std::vector<SectionProblem> problems;  // at most kMaxProblems
  std::uint64_t more_problems = 0;
  bool conflict = false;
  std::uint64_t bytes = 0;                 // when complete
  std::vector<const SectionCopy*> chosen;  // sections 1 to N, when complete

  static constexpr std::size_t kMaxProblems = 10;
  bool complete() const { return missing.empty() && unusable.empty() && !conflict; }
};

// The checks before a byte is written: every section 1 to N present;
// section 1 with the begin line and section N with the end lines; every
// data line valid; every section but the last with the same number of data
// lines, all of 45 bytes; the last with no more lines than the others.
// Among different copies of a section, those that fail a check give way to
// the one that passes; two that pass are a conflict.
Verdict JudgeFile(const FileKey& key, const FileEntry& entry);

}  // namespace quorbel::join

#endif  // QUORBEL_JOIN_SECTION_INDEX_H_
