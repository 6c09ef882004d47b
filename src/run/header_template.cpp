#include "run/header_template.h"

#include <initializer_list>
#include <memory>
#include <string>

#include "text/word_helpers.h"

namespace quorbel::run {
namespace {

enum class Macro { kDate, kTime, kFirstName, kLastName, kSubject, kFile, kRobotName };

// In the order they are tried at each position.
constexpr struct {
  std::string_view token;
  Macro macro;
} kTokens[] = {
    {"@@@@@@DATE", Macro::kDate},      {"@@@@TIME", Macro::kTime},
    {"@@@FNAME", Macro::kFirstName},   {"@@@LNAME", Macro::kLastName},
    {"@@@SUBJ", Macro::kSubject},      {"@@@FILE", Macro::kFile},
    {"@@@ROBNAME", Macro::kRobotName},
};

// The decimal texts of the numbers, each with a '0' in front when it has
// one digit, `separator` between them.
void AppendTwoDigitFields(text::ShortText* text, std::initializer_list<unsigned> numbers,
                          char separator) {
  bool first = true;
  for (unsigned number : numbers) {
    if (!first) *text += separator;
    first = false;
    if (number < 10) *text += '0';
    *text += std::to_string(number);
  }
}

text::ShortText ValueOf(Macro macro, const MacroValues& values) {
  text::ShortText value;
  std::size_t word_end = 0;
  switch (macro) {
    case Macro::kDate: {
      platform::ClockStamp now = values.clock.Now();
      AppendTwoDigitFields(&value, {now.day, now.month}, '/');
      value += '/';
      value += std::to_string(now.year);
      break;
    }
    case Macro::kTime: {
      platform::ClockStamp now = values.clock.Now();
      AppendTwoDigitFields(&value, {now.hour, now.minute, now.second}, ':');
      break;
    }
    case Macro::kFirstName:
      value = text::FirstWord(values.requester_name, &word_end);
      break;
    case Macro::kLastName:
      text::FirstWord(values.requester_name, &word_end);
      value = text::FirstWord(text::RestOfLine(values.requester_name, word_end), &word_end);
      break;
    case Macro::kSubject:
      value = text::FirstWord(values.catalogue_key, &word_end);
      break;
    case Macro::kFile:
      value = text::FileNamePart(values.source_path);
      break;
    case Macro::kRobotName:
      value = values.robot_name;
      break;
  }
  return value;
}

}  // namespace

text::ShortText ExpandMacros(std::string_view given, const MacroValues& values) {
  text::ShortText line(given);
  // Only the bytes of the line given; a value put in later keeps its bytes.
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\x8D') line.Set(i, 'H');
    if (line[i] == '\xE0') line.Set(i, 'p');
  }
  // i counts from 0; the scan runs while the 1-based position i + 1 is less
  // than the current length, so the last character is never a scan start.
  std::size_t i = 0;
  while (i + 1 < line.size()) {
    while (i + 1 < line.size() && line[i] != '@') ++i;
    for (const auto& token : kTokens) {
      if (line.view().substr(i, token.token.size()) != token.token) continue;
      text::ShortText replaced(line.view().substr(0, i));
      replaced += ValueOf(token.macro, values);
      replaced += line.view().substr(i + token.token.size());
      line = replaced;
    }
    ++i;
  }
  return line;
}

bool IsMacroAt(std::string_view text, std::size_t position) {
  if (position > text.size()) return false;
  for (const auto& token : kTokens) {
    if (text.substr(position, token.token.size()) == token.token) return true;
  }
  return false;
}

void WriteTemplateLines(platform::FileSystem& fs, std::string_view plugin_dir,
                        const MacroValues& values, text::BufferedWriter* out) {
  std::string path(plugin_dir);
  path += "header.tpl";
  std::unique_ptr<platform::File> file = fs.OpenRead(path);
  if (file == nullptr) return;
  text::LineReader reader(file.get());
  std::string_view line;
  while (reader.ReadLine(&line)) out->AppendLine(ExpandMacros(line, values));
  file->Close();
}

}  // namespace quorbel::run
