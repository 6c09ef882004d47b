/*
 * Pins how JudgeExtraction turns the end of an archiver's command into a verdict. Exit statuses 0
 * and 1 count as extracted; the other listed statuses, a command that did not start and a killed
 * one count as failed. A stop keeps a result of its own, on which RunPlugin ends the run as
 * stopped.
 */
#include "run/extraction.h"

#include <gtest/gtest.h>

namespace quorbel::run {
namespace {

using End = platform::CommandOutcome::End;
using platform::CommandOutcome;

TEST(ExtractionTest, JudgeExtraction) {
  static const struct {
    CommandOutcome outcome;
    ExtractionResult result;
    const char* what;
  } kCases[] = {
      {CommandOutcome::Exited(0), ExtractionResult::kExtracted, "all went well"},
      {CommandOutcome::Exited(1), ExtractionResult::kExtracted, "a warning, the file whole"},
      {CommandOutcome::Exited(2), ExtractionResult::kFailed, "an error"},
      {CommandOutcome::Exited(11), ExtractionResult::kFailed, "unzip: no such member"},
      {CommandOutcome::Exited(50), ExtractionResult::kFailed, "unzip: disk full"},
      {CommandOutcome::Exited(127), ExtractionResult::kFailed, "sh: no such archiver"},
      {CommandOutcome::Exited(255), ExtractionResult::kFailed, "the highest POSIX status"},
      {CommandOutcome::Exited(0xC0000005u), ExtractionResult::kFailed, "Windows: a crash"},
      {CommandOutcome::Ending(End::kNotStarted), ExtractionResult::kFailed, "nothing ran"},
      {CommandOutcome::Ending(End::kKilled), ExtractionResult::kFailed, "killed"},
      {CommandOutcome::Ending(End::kStopped), ExtractionResult::kStopped, "Ctrl-C"},
  };
  for (const auto& c : kCases) {
    // Adds the row's text to a failure, as one EXPECT line serves the whole table.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(JudgeExtraction(c.outcome), c.result);
  }
}

}  // namespace
}  // namespace quorbel::run
