/*
 * Keeps the spellings of each flavour in one table and answers both directions from it by linear
 * search. QueueTagLetter() and FlowFileLetter() go from flavour to letter, FlavourOfTag() and
 * ParseFlavour() from text to flavour.
 */
#include "robot/flavour.h"

#include "platform/ascii.h"

namespace quorbel::robot {
namespace {

struct Spelling {
  Flavour flavour;
  std::string_view word;
  char tag_letter;
  char flow_letter;
};

constexpr Spelling kSpellings[] = {
    {Flavour::kNormal, "normal", 'N', 'f'},       {Flavour::kCrash, "crash", 'C', 'c'},
    {Flavour::kHold, "hold", 'H', 'h'},           {Flavour::kDirect, "direct", 'D', 'd'},
    {Flavour::kImmediate, "immediate", 'I', 'i'},
};

const Spelling& SpellingOf(Flavour flavour) {
  for (const Spelling& spelling : kSpellings) {
    if (spelling.flavour == flavour) return spelling;
  }
  // A value without a row is spelt as normal mail, so the normal row must stay first.
  return kSpellings[0];
}

}  // namespace

char QueueTagLetter(Flavour flavour) {
  return SpellingOf(flavour).tag_letter;
}

Flavour FlavourOfTag(std::string_view tag, Flavour otherwise) {
  // tag[0] may not be read from an empty view.
  if (tag.empty()) return otherwise;
  for (const Spelling& spelling : kSpellings) {
    if (platform::AsciiUpper(tag[0]) == spelling.tag_letter) return spelling.flavour;
  }
  return otherwise;
}

char FlowFileLetter(Flavour flavour) {
  return SpellingOf(flavour).flow_letter;
}

bool ParseFlavour(std::string_view word, Flavour* flavour) {
  for (const Spelling& spelling : kSpellings) {
    if (platform::EqualIgnoringAsciiCase(word, spelling.word)) {
      *flavour = spelling.flavour;
      return true;
    }
  }
  return false;
}

}  // namespace quorbel::robot
