/*
 * Gathers the sections found in the inputs by file and decides whether a file can be put together
 * from them. Add files a section under its name, count and sender, and AddCopy keeps copies with
 * different digests side by side. MergeUnknownSenders belongs after the last Add, since a later
 * section could bring in a second sender. JudgeFile then picks one copy for each section or says
 * what is missing or wrong; its verdict points into the entry, which must outlive it unchanged.
 */
#include "join/section_index.h"

#include <algorithm>

#include "encode/uu_line.h"
#include "text/word_helpers.h"

namespace quorbel::join {
namespace {

// Keeps offsets, counts and the digest, not the data itself. Only the last parts of the two names
// are compared, so a begin line "faq.txt" agrees with "docs/faq.txt".
SectionCopy CopyOf(std::uint32_t input, const receive::FoundSection& found) {
  SectionCopy copy;
  copy.place = Place{input, found.message, found.line};
  copy.body_offset = found.body_offset;
  copy.body_end = found.body_end;
  copy.digest = found.digest;
  copy.bytes = found.bytes;
  copy.data_lines = found.data_lines;
  copy.last_line_bytes = found.last_line_bytes;
  copy.first_short_line = found.first_short_line;
  copy.first_short_bytes = found.first_short_bytes;
  copy.damaged_lines = found.damaged_lines;
  copy.first_damaged_line = found.first_damaged_line;
  copy.damage_says = found.first_damage.bytes;
  copy.damage_holds = found.first_damage.characters;
  copy.has_begin = found.has_begin;
  copy.has_end = found.has_end;
  copy.begin_names_other_file =
      found.has_begin && LastPart(found.begin_name) != LastPart(found.name);
  return copy;
}

// Sound in itself, wherever it stands: no damaged line, data, every line
// but the last full.
bool SoundInItself(const SectionCopy& copy) {
  // AddCopy knows neither the section's number nor the count, so begin, end and a short last line
  // are left to Fault.
  return copy.damaged_lines == 0 && copy.data_lines > 0 && copy.first_short_line == 0;
}

// Why the copy cannot be section k of n of a file whose sections hold
// `lines` data lines each (0: not known); false when it can.
bool Fault(const SectionCopy& copy, std::uint32_t k, std::uint32_t n, std::uint32_t lines,
           SectionProblem* problem) {
  using Kind = SectionProblem::Kind;
  *problem = SectionProblem();
  problem->section = k;
  problem->place = copy.place;
  // The first test that holds names the problem, so the order of the branches decides what is
  // reported.
  if (copy.damaged_lines > 0) {
    problem->kind = Kind::kDamagedLine;
    problem->line = copy.first_damaged_line;
    problem->value = copy.damage_says;
    problem->expected = copy.damage_holds;
    problem->more = copy.damaged_lines - 1;
  } else if (copy.data_lines == 0) {
    problem->kind = Kind::kNoDataLines;
  } else if (k == 1 && !copy.has_begin) {
    problem->kind = Kind::kNoBeginLine;
  } else if (k != 1 && copy.has_begin) {
    problem->kind = Kind::kBeginLineInLaterSection;
  } else if (copy.begin_names_other_file) {
    problem->kind = Kind::kBeginNamesOtherFile;
  } else if (k == n && !copy.has_end) {
    problem->kind = Kind::kNoEndLines;
  } else if (k != n && copy.has_end) {
    problem->kind = Kind::kEndLinesTooEarly;
  } else if (copy.first_short_line != 0) {
    problem->kind = Kind::kShortLine;
    problem->line = copy.first_short_line;
    problem->value = copy.first_short_bytes;
  } else if (k != n && copy.last_line_bytes != encode::kBlockBytes) {
    // Only the last section may end in a short line; in an earlier one it means that data were
    // lost or cut.
    problem->kind = Kind::kShortLine;
    problem->line = copy.data_lines;
    problem->value = copy.last_line_bytes;
  } else if (k != n && lines != 0 && copy.data_lines != lines) {
    problem->kind = Kind::kLineCount;
    problem->value = copy.data_lines;
    problem->expected = lines;
  } else if (k == n && n > 1 && lines != 0 && copy.data_lines > lines) {
    // The last section may hold fewer lines than the others, not more: with 100 lines each, 40
    // pass here and 101 do not.
    problem->kind = Kind::kTooManyLines;
    problem->value = copy.data_lines;
    problem->expected = lines;
  } else {
    return false;
  }
  return true;
}

// Needs k in ascending order: 4, 5, 7 become 4 to 5 and 7 to 7.
void AddRange(std::vector<SectionRange>* ranges, std::uint32_t k) {
  if (!ranges->empty() && ranges->back().last + 1 == k) {
    ranges->back().last = k;
  } else {
    ranges->push_back({k, k});
  }
}

void AddProblem(Verdict* verdict, const SectionProblem& problem) {
  if (verdict->problems.size() < Verdict::kMaxProblems) {
    verdict->problems.push_back(problem);
  } else {
    ++verdict->more_problems;
  }
}

}  // namespace

std::string LastPart(std::string_view name) {
  return text::FileNamePart(name).str();
}

// The limit counts distinct section numbers of a file, not copies, so another copy of a known
// section is taken even when the index is full.
bool SectionIndex::Add(std::uint32_t input, const receive::FoundSection& found) {
  FileKey key{found.name, found.count, found.sender};
  auto file = files_.find(key);
  if (file == files_.end() || file->second.sections.count(found.number) == 0) {
    // Checked before anything is inserted, so a refused section leaves no empty file entry behind.
    if (sections_ >= max_sections_) return false;
    ++sections_;
  }
  if (file == files_.end()) file = files_.emplace(std::move(key), FileEntry{}).first;
  FileEntry& entry = file->second;
  if (entry.key.empty()) entry.key = found.key;
  SectionCopy copy = CopyOf(input, found);
  if (copy.begin_names_other_file && entry.begin_name.empty()) entry.begin_name = found.begin_name;
  AddCopy(entry.sections[found.number], copy);
  return true;
}

void SectionIndex::AddCopy(SectionSlot& slot, const SectionCopy& copy) {
  for (std::size_t i = 0; i < slot.variants.size(); ++i) {
    SectionCopy& kept = slot.variants[i];
    // The same data again only raises the count; the place of the copy that came first stays.
    if (kept.digest == copy.digest) {
      kept.copies += copy.copies;
      return;
    }
  }
  if (slot.variants.size() < SectionSlot::kMaxVariants) {
    slot.variants.push_back(copy);
    return;
  }
  // Full: a sound copy takes the place of a damaged one, so that a copy
  // sent again is never lost behind broken ones.
  ++slot.more_variants;
  if (!SoundInItself(copy)) return;
  for (std::size_t i = 0; i < slot.variants.size(); ++i) {
    SectionCopy& kept = slot.variants[i];
    if (!SoundInItself(kept)) {
      kept = copy;
      return;
    }
  }
}

// Sections without a sender join a file of the same name and count only when exactly one known
// sender has one. With two it is open whose they are, and they stay a file of their own.
void SectionIndex::MergeUnknownSenders() {
  for (auto unknown = files_.begin(); unknown != files_.end();) {
    if (!unknown->first.sender.empty()) {
      ++unknown;
      continue;
    }
    // The files of the same name and count follow it in key order.
    auto known = std::next(unknown);
    std::size_t senders = 0;
    for (auto it = known; it != files_.end() && it->first.name == unknown->first.name &&
                          it->first.count == unknown->first.count;
         ++it) {
      ++senders;
    }
    if (senders != 1) {
      ++unknown;
      continue;
    }
    FileEntry& target = known->second;
    for (auto& [number, slot] : unknown->second.sections) {
      // Both files counted this number, and after the merge it is one section. This must come
      // before target.sections[number], which creates the slot.
      if (target.sections.count(number) != 0) --sections_;
      SectionSlot& into = target.sections[number];
      for (std::size_t i = 0; i < slot.variants.size(); ++i) AddCopy(into, slot.variants[i]);
      into.more_variants += slot.more_variants;
    }
    if (target.key.empty()) target.key = unknown->second.key;
    if (target.begin_name.empty()) target.begin_name = unknown->second.begin_name;
    unknown = files_.erase(unknown);
  }
}

// Walks the sections twice, first to learn the usual number of lines, then to judge each copy
// against it. Both walks, and the search for gaps, rely on ascending section numbers.
Verdict JudgeFile(const FileKey& key, const FileEntry& entry) {
  Verdict verdict;
  const std::uint32_t n = key.count;
  // 64 bits wide, so that the step past section 4294967295 does not wrap to 0. With n = 6 and
  // sections 1, 2 and 5 present, the gaps are 3 to 4 and 6 to 6.
  std::uint64_t next = 1;
  for (const auto& [k, slot] : entry.sections) {
    if (k > next) verdict.missing.push_back({static_cast<std::uint32_t>(next), k - 1});
    next = static_cast<std::uint64_t>(k) + 1;
  }
  if (next <= n) verdict.missing.push_back({static_cast<std::uint32_t>(next), n});

  // The lines per section: what most sections but the last hold.
  std::map<std::uint32_t, std::uint32_t> votes;
  SectionProblem ignored;
  for (const auto& [k, slot] : entry.sections) {
    if (k == n) continue;
    std::vector<std::uint32_t> counts;
    for (std::size_t i = 0; i < slot.variants.size(); ++i) {
      const SectionCopy& copy = slot.variants[i];
      // The length is not known yet, so 0 turns its tests off. A section votes once for each
      // different length among its copies, however many share it.
      if (!Fault(copy, k, n, 0, &ignored) &&
          std::find(counts.begin(), counts.end(), copy.data_lines) == counts.end()) {
        counts.push_back(copy.data_lines);
      }
    }
    for (std::uint32_t count : counts) ++votes[count];
  }
  std::uint32_t lines = 0, most = 0;
  for (const auto& [count, voters] : votes) {
    // Counts come in ascending order, so >= gives a tie to the larger: two votes for 90 and two
    // for 100 make it 100. Without votes, lines stays 0 and the length tests stay off.
    if (voters >= most) {
      lines = count;
      most = voters;
    }
  }

  for (const auto& [k, slot] : entry.sections) {
    std::vector<const SectionCopy*> candidates;
    SectionProblem first_fault;
    bool have_fault = false;
    for (std::size_t i = 0; i < slot.variants.size(); ++i) {
      const SectionCopy& copy = slot.variants[i];
      SectionProblem problem;
      if (!Fault(copy, k, n, lines, &problem)) {
        candidates.push_back(&copy);
      } else if (!have_fault) {
        first_fault = problem;
        have_fault = true;
      }
    }
    // One good copy is enough; the fault of the first variant is reported only when no variant
    // fits.
    if (candidates.empty()) {
      AddRange(&verdict.unusable, k);
      AddProblem(&verdict, first_fault);
      continue;
    }
    ++verdict.usable;
    // AddCopy has folded equal digests, so two candidates differ in digest and nothing here tells
    // which is right. The section counts as usable but is not chosen.
    if (candidates.size() > 1) {
      verdict.conflict = true;
      SectionProblem conflict;
      conflict.kind = SectionProblem::Kind::kConflict;
      conflict.section = k;
      conflict.place = candidates[0]->place;
      conflict.other = candidates[1]->place;
      AddProblem(&verdict, conflict);
      continue;
    }
    verdict.chosen.push_back(candidates[0]);
    verdict.bytes += candidates[0]->bytes;
  }
  // A partial choice is dropped, so that chosen never holds a file with gaps.
  if (!verdict.complete()) {
    verdict.chosen.clear();
    verdict.bytes = 0;
  }
  return verdict;
}

}  // namespace quorbel::join
