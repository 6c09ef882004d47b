#include "robot/flavour.h"

#include <gtest/gtest.h>

#include <string>

#include "robot/outbound.h"

namespace quorbel::robot {
namespace {

// Each flavour spelt the three ways, and each spelling read back.
TEST(FlavourTest, EachSpellingNamesItsFlavourAlone) {
  static const struct {
    Flavour flavour;
    const char* word;
    char tag;
    const char* flow;
  } cases[] = {
      {Flavour::kNormal, "normal", 'N', ".flo"},       {Flavour::kCrash, "Crash", 'C', ".clo"},
      {Flavour::kHold, "HOLD", 'H', ".hlo"},           {Flavour::kDirect, "direct", 'D', ".dlo"},
      {Flavour::kImmediate, "immediate", 'I', ".ilo"},
  };
  ASSERT_EQ(std::size(cases), std::size(kFlavours));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(QueueTagLetter(c.flavour), c.tag);
    EXPECT_EQ(FlowExtension(c.flavour), c.flow);
    // Read into, or given as the default, a flavour other than its own.
    const Flavour other = c.flavour == Flavour::kNormal ? Flavour::kCrash : Flavour::kNormal;
    Flavour parsed = other;
    EXPECT_TRUE(ParseFlavour(c.word, &parsed));
    EXPECT_EQ(parsed, c.flavour);
    EXPECT_EQ(FlavourOfTag(std::string(1, c.tag), other), c.flavour);
    EXPECT_EQ(FlavourOfTag(std::string(1, static_cast<char>(c.tag - 'A' + 'a')) + "x", other),
              c.flavour);
  }
  // The flow letter is no tag letter of normal mail, nor a word.
  EXPECT_EQ(FlavourOfTag("F", Flavour::kDirect), Flavour::kDirect);
  EXPECT_EQ(FlavourOfTag("", Flavour::kCrash), Flavour::kCrash);
  Flavour untouched = Flavour::kHold;
  EXPECT_FALSE(ParseFlavour("flo", &untouched));
  EXPECT_FALSE(ParseFlavour("", &untouched));
  EXPECT_EQ(untouched, Flavour::kHold);
}

}  // namespace
}  // namespace quorbel::robot
