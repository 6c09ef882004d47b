#include "run/configuration.h"

#include "run/text_file.h"
#include "run/text_helpers.h"

namespace quorbel::run {

ConfigurationEffect ApplyConfigurationLine(std::string_view text, RunState* state) {
  ConfigurationEffect effect;
  ShortText line(text);
  std::size_t word_end = 0;
  if (UpperCase(FirstWord(line, &word_end)) == "ORIGIN") {
    line = RestOfLine(line, word_end);
    state->origin_text = TrimBlanks(line);
    effect.origin = true;
  }
  if (UpperCase(FirstWord(line, &word_end)) == "PASW") {
    line = RestOfLine(line, word_end);
    state->packet_password = FirstWord(line, &word_end);
    effect.password = true;
  }
  if (UpperCase(FirstWord(line, &word_end)) == "LOG") {
    line = RestOfLine(line, word_end);
    if (UpperCase(FirstWord(line, &word_end)) == "YES") {
      state->log_enabled = true;
      effect.log = true;
    }
  }
  return effect;
}

void ReadConfiguration(platform::FileSystem& fs, std::string_view path, RunState* state) {
  std::unique_ptr<platform::File> file = fs.OpenRead(path);
  if (file == nullptr) return;
  LineReader reader(file.get());
  std::string_view line;
  while (reader.ReadLine(&line)) ApplyConfigurationLine(line, state);
}

}  // namespace quorbel::run
