/*
 * Reads settings one line at a time into a RunState, where a later line replaces the origin or
 * password of an earlier one but logging can only be switched on.
 */
#include "run/configuration.h"

#include "text/text_file.h"
#include "text/word_helpers.h"

namespace quorbel::run {

ConfigurationEffect ApplyConfigurationLine(std::string_view text, RunState* state) {
  ConfigurationEffect effect;
  text::ShortText line(text);
  std::size_t word_end = 0;
  // The tests are not alternatives, so one line can set several values: "ORIGIN PASW pw rest"
  // gives the origin "PASW pw rest" and then the password pw.
  if (text::UpperCase(text::FirstWord(line, &word_end)) == "ORIGIN") {
    line = text::RestOfLine(line, word_end);
    state->origin_text = text::TrimBlanks(line);
    effect.origin = true;
  }
  if (text::UpperCase(text::FirstWord(line, &word_end)) == "PASW") {
    line = text::RestOfLine(line, word_end);
    state->packet_password = text::FirstWord(line, &word_end);
    effect.password = true;
  }
  if (text::UpperCase(text::FirstWord(line, &word_end)) == "LOG") {
    line = text::RestOfLine(line, word_end);
    if (text::UpperCase(text::FirstWord(line, &word_end)) == "YES") {
      state->log_enabled = true;
      effect.log = true;
    }
  }
  return effect;
}

void ReadConfiguration(platform::FileSystem& fs, std::string_view path, RunState* state) {
  std::unique_ptr<platform::File> file = fs.OpenRead(path);
  if (file == nullptr) return;
  text::LineReader reader(file.get());
  std::string_view line;
  while (reader.ReadLine(&line)) ApplyConfigurationLine(line, state);
}

}  // namespace quorbel::run
