/*
 * Feeds text to the uudecode and uudeview programs and collects what they produce. Each entry
 * point writes its input into a fresh temporary directory and hands a command to RunIn, which runs
 * it and reads all results into memory before that directory is removed.
 */
#include "tests/support/decoders.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "tests/support/fakes.h"
#include "tests/support/robot.h"

namespace quorbel::testing {
namespace {

namespace fs = std::filesystem;

// Runs a decoder with `out` as its current (and output) directory.
Decoded RunIn(const TempDir& work, const std::string& command) {
  // The log, the exit code and the input stay outside this folder, so whatever is found in it came
  // from the decoder.
  fs::path out = work.path() / "out";
  fs::create_directories(out);
  std::string line = "cd " + ShellQuote(out.string()) + " && " + command + " > " +
                     ShellQuote((work.path() / "log").string()) + " 2>&1; echo $? > " +
                     ShellQuote((work.path() / "rc").string());
  if (std::system(line.c_str()) == -1) throw std::runtime_error("cannot start a shell");
  Decoded decoded;
  decoded.exit_code = std::stoi(ReadFile(work.path() / "rc"));
  decoded.log = ReadFile(work.path() / "log");
  for (const auto& entry : fs::directory_iterator(out)) {
    decoded.names.push_back(entry.path().filename().string());
  }
  // Sorted before the files are read, so that files[i] holds the bytes of names[i].
  std::sort(decoded.names.begin(), decoded.names.end());
  for (const std::string& name : decoded.names) decoded.files.push_back(ReadFile(out / name));
  return decoded;
}

std::string SavedMail(const std::string& subject, const std::string& text) {
  return "From: Night Owl <robot@f9.n100.z2.fidonet.org>\nSubject: " + subject + "\n\n" + text;
}

const char kUudeview[] = "uudeview -i -o -q ";

}  // namespace

Decoded Uudecode(const std::string& text) {
  TempDir work;
  WriteFile(work.path() / "parts.uue", text);
  return RunIn(work, "uudecode " + ShellQuote((work.path() / "parts.uue").string()));
}

Decoded UudeviewMailbox(const std::vector<MailPart>& parts) {
  TempDir work;
  std::string mailbox;
  for (const MailPart& part : parts) {
    // In a mailbox a "From " line without a colon starts each mail; the one in SavedMail is an
    // ordinary header.
    mailbox += "From robot@f9.n100.z2.fidonet.org Thu Mar  7 09:05:00 2024\n" +
               SavedMail(part.subject, part.text) + "\n";
  }
  WriteFile(work.path() / "mailbox", mailbox);
  return RunIn(work, kUudeview + ShellQuote((work.path() / "mailbox").string()));
}

Decoded UudeviewParts(const std::vector<MailPart>& parts) {
  TempDir work;
  std::string files;
  // Counts down without wrapping the unsigned index: three parts give part3, part2, part1.
  for (std::size_t i = parts.size(); i-- > 0;) {
    fs::path part = work.path() / ("part" + std::to_string(i + 1) + ".txt");
    WriteFile(part, SavedMail(parts[i].subject, parts[i].text));
    files += " " + ShellQuote(part.string());
  }
  // Drops the leading blank, as kUudeview ends with one. At least one part is needed, for
  // substr(1) throws on an empty string.
  return RunIn(work, kUudeview + files.substr(1));
}

std::string FirstDifference(const std::string& expected, const std::string& actual) {
  // Stops at the end of the shorter string: "abc" against "abcd" differs at offset 3.
  auto [e, a] = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
  if (e == expected.end() && a == actual.end()) return "the same bytes";
  return std::to_string(expected.size()) + " bytes expected, " + std::to_string(actual.size()) +
         " decoded, first difference at offset " + std::to_string(e - expected.begin());
}

}  // namespace quorbel::testing
