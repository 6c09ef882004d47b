#ifndef QUORBEL_FIDO_WRITER_TEST_SUPPORT_H_
#define QUORBEL_FIDO_WRITER_TEST_SUPPORT_H_

// Shared by the writer tests: a request whose texts live with it, a hold
// directory with a section file, and byte helpers for golden files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "fido/message_writer.h"
#include "fido/robot_tree.h"
#include "fido/serial_record.h"
#include "tests/support/fakes.h"

namespace quorbel::fido {

struct RequestTexts {
  std::string own_address_text = "2:100/9";
  std::string own_address = "2:100/9";
  std::string recipient_address = "2:100/1";
  std::string subject = "faq [1/2]";
  std::string to_name = "John Smith";
  std::string from_name = "Night Owl";
  std::string packet_password;
  std::string section_file;
  std::string hold_dir;
  std::string origin_text = "Night Owl's library";

  MessageRequest view() const {
    return {own_address_text, own_address,     recipient_address, subject,  to_name,
            from_name,        packet_password, section_file,      hold_dir, origin_text};
  }
};

// A robot directory in a temporary place with HOLD/ and a section file.
struct WriterScene {
  WriterScene() {
    std::filesystem::create_directories(hold());
    testing::WriteFile(section(), "section 1 of 2 of file faq.txt\r\n\r\nbegin 644 faq.txt\r\n");
    texts.section_file = section().string();
    texts.hold_dir = TreeFolder(dir.dir(), kHoldFolder);
  }
  std::filesystem::path hold() const { return dir.path() / kHoldFolder; }
  std::filesystem::path section() const { return dir.path() / kSectionFileName; }
  MessageRequest request() const { return texts.view(); }

  // The names in the hold directory, sorted; `lastread` and the record of
  // serials left out.
  std::vector<std::string> HoldFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(hold())) {
      std::string name = entry.path().filename().string();
      if (name != "lastread" && name != SerialRecord::kFileName) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Hold(const std::string& name) const { return testing::ReadFile(hold() / name); }

  testing::TempDir dir;
  RequestTexts texts;
};

inline std::string Le16(unsigned value) {
  return std::string{static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

// A header text field of a stored message: text, NUL, blanks.
inline std::string Padded(const std::string& text, std::size_t width) {
  std::string field = text.substr(0, width);
  if (field.size() < width) field += '\0';
  field.resize(width, ' ');
  return field;
}

inline const std::string kPid = "\x01PID Seddick's Hestrum Quorbel v1.00\r";
inline const std::string kTear = "--- Seddick's Hestrum Quorbel v1.00\r";
// The scene's section file as it stands in a message body.
inline const std::string kBody = "section 1 of 2 of file faq.txt\r\rbegin 644 faq.txt\r";

// Checks the bytes at each offset, so that a failure names the field.
struct At {
  std::size_t offset;
  std::string bytes;
  const char* field;
};
inline void ExpectFields(const std::string& file, const std::vector<At>& fields) {
  for (const At& at : fields) {
    ASSERT_LE(at.offset + at.bytes.size(), file.size()) << at.field;
    EXPECT_EQ(file.substr(at.offset, at.bytes.size()), at.bytes)
        << at.field << " at offset " << at.offset;
  }
}

}  // namespace quorbel::fido

#endif  // QUORBEL_FIDO_WRITER_TEST_SUPPORT_H_
