#ifndef QUORBEL_TESTS_SUPPORT_DECODERS_H_
#define QUORBEL_TESTS_SUPPORT_DECODERS_H_

#include <string>
#include <vector>

namespace quorbel::testing {

// What a decoder made of the text: the files it wrote (by name) and what it
// said. Its exit code alone proves nothing: a data line one character short
// decodes to wrong bytes with exit code 0.
struct Decoded {
  int exit_code = -1;
  std::vector<std::string> names;  // the files it wrote, sorted
  std::vector<std::string> files;  // their bytes, in the order of names
  std::string log;                 // standard output and error
};

// GNU uudecode reading the text as one file. It knows nothing of parts:
// whatever stands between the begin and the end line is taken as data.
Decoded Uudecode(const std::string& text);

// One part as a mail reader saves it: a From: and a Subject: line in front
// of the text (uudeview ignores short UU data in a plain file).
struct MailPart {
  std::string subject;
  std::string text;
};

// uudeview reading all parts saved into one mailbox file, one mail each.
Decoded UudeviewMailbox(const std::vector<MailPart>& parts);

// uudeview reading every part as a file of its own, handed over in reverse
// order: it has to put the parts in order itself.
Decoded UudeviewParts(const std::vector<MailPart>& parts);

// Where two byte strings first differ, for a failure message.
std::string FirstDifference(const std::string& expected, const std::string& actual);

}  // namespace quorbel::testing

#endif  // QUORBEL_TESTS_SUPPORT_DECODERS_H_
