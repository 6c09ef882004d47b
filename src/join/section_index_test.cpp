/*
 * The tests hand made-up sections to a SectionIndex and check what JudgeFile makes of the file
 * they form. Sent builds a section that passes the checks, a test spoils the fields it is about,
 * Add files it, and Judge looks the file up again. Key must therefore give the same name, count
 * and sender as Sent, or the lookup fails. No message text is read: offsets, digests and line
 * counts are plain numbers chosen to tell copies apart.
 */
#include "join/section_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorbel::join {
namespace {

using Kind = SectionProblem::Kind;

// Section k of n as the plug-in sends it with `lines` lines per section,
// found in input `input`; the last section holds `last` lines.
receive::FoundSection Sent(std::uint32_t k, std::uint32_t n, std::uint32_t lines = 400,
                           std::uint32_t input = 0) {
  receive::FoundSection s;
  s.name = "big.bin";
  s.number = k;
  s.count = n;
  s.sender = "2:100/9";
  s.key = "big";
  s.line = 6;
  s.body_offset = 1000 * k;
  s.has_begin = k == 1;
  s.begin_name = k == 1 ? "big.bin" : "";
  s.data_lines = lines;
  // With the default 400 lines this makes 18,000 bytes.
  s.bytes = 45ull * lines;
  s.last_line_bytes = 45;
  s.has_end = k == n;
  // The digest stands for the data: equal k and input make copies alike, another input a different
  // copy. Section 2 has 8192 from input 0 and 8260 from input 4. The parameter changes nothing
  // else; the input a Place reports is the one given to Add.
  s.digest = 0x1000 * k + 17 * input;
  return s;
}

FileKey Key(std::uint32_t n) {
  return FileKey{"big.bin", n, "2:100/9"};
}

// at() throws when no file has this key, so a section filed under another key stops the test here.
Verdict Judge(const SectionIndex& index, std::uint32_t n) {
  return JudgeFile(Key(n), index.files().at(Key(n)));
}

TEST(SectionIndexTest, CompleteFileInAnyOrderAndCopiesCountedOnce) {
  SectionIndex index;
  // Five sections arrive out of order, 2 and 3 twice, and make three.
  for (std::uint32_t k : {3u, 1u, 2u, 2u, 3u}) {
    receive::FoundSection s = Sent(k, 3);
    // The last section may be shorter and end in a short line: 11 full lines and one of 20 bytes,
    // 515 in all. Both copies of section 3 get the same change and so stay alike.
    if (k == 3) {
      s.data_lines = 12;
      s.bytes = 11 * 45 + 20;
      s.last_line_bytes = 20;
    }
    ASSERT_TRUE(index.Add(0, s));
  }
  EXPECT_EQ(index.sections(), 3u);
  EXPECT_EQ(index.files().at(Key(3)).sections.at(2).variants.size(), 1u);
  EXPECT_EQ(index.files().at(Key(3)).sections.at(2).variants[0].copies, 2u);
  Verdict verdict = Judge(index, 3);
  EXPECT_TRUE(verdict.complete());
  EXPECT_TRUE(verdict.problems.empty());
  EXPECT_EQ(verdict.usable, 3u);
  EXPECT_EQ(verdict.bytes, 800u * 45 + 11 * 45 + 20);
  ASSERT_EQ(verdict.chosen.size(), 3u);
  EXPECT_EQ(verdict.chosen[0]->body_offset, 1000u);
  EXPECT_EQ(verdict.chosen[2]->body_offset, 3000u);
}

TEST(SectionIndexTest, MissingSectionsAsRanges) {
  SectionIndex index;
  // Of 9 sections 3, 6, 8 and 9 are absent; the neighbours 8 and 9 must come out as one range.
  for (std::uint32_t k : {1u, 2u, 4u, 5u, 7u}) index.Add(0, Sent(k, 9));
  Verdict verdict = Judge(index, 9);
  EXPECT_FALSE(verdict.complete());
  EXPECT_EQ(verdict.usable, 5u);
  ASSERT_EQ(verdict.missing.size(), 3u);
  EXPECT_EQ(verdict.missing[0].first, 3u);
  EXPECT_EQ(verdict.missing[1].first, 6u);
  EXPECT_EQ(verdict.missing[2].first, 8u);
  EXPECT_EQ(verdict.missing[2].last, 9u);
  EXPECT_TRUE(verdict.chosen.empty());
}

// Each fault of one copy makes its section unusable, with the reason.
TEST(SectionIndexTest, WhyASectionCannotBeUsed) {
  // Each case spoils one section of three. The last three numbers are what the problem must carry,
  // 0 where its kind has no use for them.
  static const struct {
    const char* what;
    std::uint32_t k;  // of 3, 400 lines each
    void (*change)(receive::FoundSection*);
    Kind kind;
    std::uint64_t line, value, expected;
  } kCases[] = {
      {"damaged line", 2,
       [](receive::FoundSection* s) {
         // Two damaged lines in one copy still make one problem, which names the first. A UU line
         // that says 45 bytes needs 60 characters of data, so 58 are too few; the problem carries
         // 45 as value and 58 as expected.
         s->damaged_lines = 2;
         s->first_damaged_line = 17;
         s->first_damage = {receive::DataLineKind::kDamaged, 45, 58};
       },
       Kind::kDamagedLine, 17, 45, 58},
      {"no data lines", 2, [](receive::FoundSection* s) { s->data_lines = 0; }, Kind::kNoDataLines,
       0, 0, 0},
      {"no begin line", 1, [](receive::FoundSection* s) { s->has_begin = false; },
       Kind::kNoBeginLine, 0, 0, 0},
      {"begin line later", 2, [](receive::FoundSection* s) { s->has_begin = true; },
       Kind::kBeginLineInLaterSection, 0, 0, 0},
      {"begin line of another file", 1,
       [](receive::FoundSection* s) { s->begin_name = "/etc/passwd"; }, Kind::kBeginNamesOtherFile,
       0, 0, 0},
      {"no end lines", 3, [](receive::FoundSection* s) { s->has_end = false; }, Kind::kNoEndLines,
       0, 0, 0},
      {"end lines too early", 2, [](receive::FoundSection* s) { s->has_end = true; },
       Kind::kEndLinesTooEarly, 0, 0, 0},
      {"short line", 2,
       [](receive::FoundSection* s) {
         s->first_short_line = 9;
         s->first_short_bytes = 44;
       },
       Kind::kShortLine, 9, 44, 0},
      {"short last line", 2, [](receive::FoundSection* s) { s->last_line_bytes = 30; },
       Kind::kShortLine, 400, 30, 0},
      {"a line lost", 2, [](receive::FoundSection* s) { s->data_lines = 399; }, Kind::kLineCount, 0,
       399, 400},
      {"a longer last section", 3, [](receive::FoundSection* s) { s->data_lines = 401; },
       Kind::kTooManyLines, 0, 401, 400},
  };
  // In the lost line case sections 1 and 2 disagree, 400 lines against 399, and the one with fewer
  // must take the blame. A short last line is reported under the section's own line count, 400.
  for (const auto& c : kCases) {
    SectionIndex index;
    for (std::uint32_t k = 1; k <= 3; ++k) {
      receive::FoundSection s = Sent(k, 3);
      if (k == c.k) c.change(&s);
      index.Add(0, s);
    }
    Verdict verdict = Judge(index, 3);
    EXPECT_FALSE(verdict.complete()) << c.what;
    EXPECT_EQ(verdict.usable, 2u) << c.what;
    ASSERT_EQ(verdict.unusable.size(), 1u) << c.what;
    EXPECT_EQ(verdict.unusable[0].first, c.k) << c.what;
    // One fault must give one problem, with no further complaint about the sections beside it.
    ASSERT_EQ(verdict.problems.size(), 1u) << c.what;
    const SectionProblem& p = verdict.problems[0];
    EXPECT_EQ(p.kind, c.kind) << c.what;
    EXPECT_EQ(p.section, c.k) << c.what;
    EXPECT_EQ(p.line, c.line) << c.what;
    EXPECT_EQ(p.value, c.value) << c.what;
    EXPECT_EQ(p.expected, c.expected) << c.what;
  }
}

// The copy sent again after a line was lost on the way, beside the old
// one: the sound copy is used.
TEST(SectionIndexTest, SoundCopyWinsOverBrokenOnes) {
  SectionIndex index;
  for (std::uint32_t k = 1; k <= 3; ++k) index.Add(0, Sent(k, 3));
  // The inputs 1 and 2 change the digest, so section 2 now has three different copies, of which
  // two fail a check.
  receive::FoundSection lost = Sent(2, 3, 399, 1);
  receive::FoundSection damaged = Sent(2, 3, 400, 2);
  damaged.damaged_lines = 1;
  damaged.first_damaged_line = 5;
  index.Add(1, lost);
  index.Add(2, damaged);
  Verdict verdict = Judge(index, 3);
  EXPECT_TRUE(verdict.complete());
  // Once a sound copy is found, the faults of the others are not reported.
  EXPECT_TRUE(verdict.problems.empty());
  EXPECT_EQ(verdict.chosen[1]->place.input, 0u);
}

TEST(SectionIndexTest, TwoSoundCopiesThatDifferAreAConflict) {
  SectionIndex index;
  for (std::uint32_t k = 1; k <= 3; ++k) index.Add(0, Sent(k, 3));
  // This copy differs from the first in its digest but passes the same checks, so nothing decides
  // between the two.
  receive::FoundSection other = Sent(2, 3, 400, 4);
  other.message = 9;
  index.Add(4, other);
  Verdict verdict = Judge(index, 3);
  EXPECT_FALSE(verdict.complete());
  EXPECT_TRUE(verdict.conflict);
  // Section 2 is neither missing nor unusable; the conflict alone keeps the file from being
  // complete.
  EXPECT_TRUE(verdict.missing.empty());
  EXPECT_TRUE(verdict.unusable.empty());
  ASSERT_EQ(verdict.problems.size(), 1u);
  EXPECT_EQ(verdict.problems[0].kind, Kind::kConflict);
  // The copy added first is the place, the later one the other.
  EXPECT_EQ(verdict.problems[0].place.input, 0u);
  EXPECT_EQ(verdict.problems[0].other.input, 4u);
  EXPECT_EQ(verdict.problems[0].other.message, 9u);
}

// Ten thousand different copies of one section cost a few kept ones; a
// sound copy still finds its place among broken ones.
TEST(SectionIndexTest, BoundedWhateverTheInputs) {
  SectionIndex index;
  for (std::uint32_t i = 0; i < 10000; ++i) {
    // Section 1 of 1 is first and last at once, so it carries both the begin line and the end
    // lines.
    receive::FoundSection s = Sent(1, 1, 3);
    // These digests start at 100000, clear of the 4096 that Sent gives the sound copy below.
    s.digest = 100000 + i;
    s.damaged_lines = 1;
    s.first_damaged_line = 1;
    index.Add(i, s);
  }
  // The sound copy comes when all the kept places are taken, so it must displace a damaged one.
  index.Add(77, Sent(1, 1, 3));
  const SectionSlot& slot = index.files().at(Key(1)).sections.at(1);
  EXPECT_EQ(slot.variants.size(), SectionSlot::kMaxVariants);
  // 10,001 different copies less the 4 kept leave 9,997 that are only counted.
  EXPECT_EQ(slot.more_variants, 10001u - SectionSlot::kMaxVariants);
  Verdict verdict = Judge(index, 1);
  EXPECT_TRUE(verdict.complete());
  EXPECT_EQ(verdict.chosen[0]->place.input, 77u);

  SectionIndex small(5);
  for (std::uint32_t k = 1; k <= 5; ++k) EXPECT_TRUE(small.Add(0, Sent(k, 1000)));
  EXPECT_TRUE(small.Add(1, Sent(3, 1000)));  // a copy of one kept
  // The limit of 5 is reached: a copy of section 3 could still be counted, but section 6 is new
  // and is refused.
  EXPECT_FALSE(small.Add(0, Sent(6, 1000)));
  EXPECT_EQ(small.sections(), 5u);
}

TEST(SectionIndexTest, SectionsWithoutSenderJoinTheOneFileThatHasOne) {
  SectionIndex index;
  receive::FoundSection unknown = Sent(2, 3);
  unknown.sender = "";
  index.Add(0, Sent(1, 3));
  index.Add(0, unknown);
  index.Add(0, Sent(3, 3));
  // Section 3 now stands under both keys, with and without a sender. The merge must count it once,
  // as two copies alike and not as two variants.
  receive::FoundSection alike = Sent(3, 3);
  alike.sender = "";
  index.Add(1, alike);
  index.MergeUnknownSenders();
  ASSERT_EQ(index.files().size(), 1u);
  EXPECT_EQ(index.sections(), 3u);
  EXPECT_TRUE(Judge(index, 3).complete());
  EXPECT_EQ(index.files().at(Key(3)).sections.at(3).variants[0].copies, 2u);

  // Two senders of a file of that name: the sections of neither are taken.
  SectionIndex two;
  two.Add(0, Sent(1, 3));
  receive::FoundSection elsewhere = Sent(2, 3);
  elsewhere.sender = "2:5020/1";
  two.Add(0, elsewhere);
  two.Add(0, unknown);
  two.MergeUnknownSenders();
  // Two senders and the unknown one make three keys, and the merge must leave them apart.
  EXPECT_EQ(two.files().size(), 3u);
}

}  // namespace
}  // namespace quorbel::join
