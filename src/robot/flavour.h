#ifndef QUORBEL_ROBOT_FLAVOUR_H_
#define QUORBEL_ROBOT_FLAVOUR_H_

// How the mailer is asked to send what is routed to a node, and the three
// ways it is spelt: a word in robot.cfg, a letter in a queue line's tag
// (which a plug-in is given as its queue tag), and the first letter of a
// flow file's extension (FTS-5005). The tag letter and the flow letter
// differ for normal mail alone: N in a tag, .flo for its flow file.

#include <string_view>

namespace quorbel::robot {

enum class Flavour { kNormal, kCrash, kHold, kDirect, kImmediate };

// Every flavour, normal first.
inline constexpr Flavour kFlavours[] = {Flavour::kNormal, Flavour::kCrash, Flavour::kHold,
                                        Flavour::kDirect, Flavour::kImmediate};

// The flavour's letter in a queue tag: N, C, H, D or I.
char QueueTagLetter(Flavour flavour);

// The flavour a queue tag names by its first letter, in either case, or
// `otherwise` for a tag that is no flavour letter (the A of the plug-in's
// own default, an empty tag).
Flavour FlavourOfTag(std::string_view tag, Flavour otherwise);

// The first letter of the flavour's flow file extension: f (.flo), c, h,
// d or i.
char FlowFileLetter(Flavour flavour);

// The flavour a robot.cfg word names: normal, crash, hold, direct or
// immediate, in any case. False, *flavour untouched, for any other word.
bool ParseFlavour(std::string_view word, Flavour* flavour);

}  // namespace quorbel::robot

#endif  // QUORBEL_ROBOT_FLAVOUR_H_
