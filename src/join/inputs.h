#ifndef QUORBEL_JOIN_INPUTS_H_
#define QUORBEL_JOIN_INPUTS_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fido/message_reader.h"
#include "join/section_index.h"
#include "platform/file_system.h"
#include "receive/section_scanner.h"

namespace quorbel::join {

// One input of the run, as the report names it and as its texts are read
// again when a file is written.
struct Input {
  std::string shown;  // as the report names it, and its path
  // The file that holds its texts when that is another (a JAM base's .jdt).
  std::string text_path;
  std::unique_ptr<platform::File> kept;  // a stream's copy, which holds its texts
  bool places_by_line = false;           // a text file: its places are line numbers

  const std::string& texts() const { return text_path.empty() ? shown : text_path; }
};

// Where a copy was found, in words: "in/5.msg", "in/0a93c41e.pkt (message
// 2)", "mail.txt (line 1,234)".
std::string Where(const std::vector<Input>& inputs, const Place& place);

// A message base kept in several files (inputs.cpp holds the formats).
struct BaseFormat;

// Reads the inputs the arguments name into the index: a file by its
// content, a directory one level deep, "-" (standard input) and any stream
// through a temporary copy. Problems go to *lines, one report line each.
class InputReader {
 public:
  InputReader(platform::FileSystem& fs, SectionIndex& index, std::uint64_t seed,
              std::vector<Input>& inputs, std::vector<std::string>& lines)
      : fs_(fs), index_(index), seed_(seed), inputs_(inputs), lines_(lines) {}

  // Called now and then with the inputs read so far and their number.
  void set_progress(std::function<void(std::size_t, std::size_t)> progress) {
    progress_ = std::move(progress);
  }

  void ReadAll(const std::vector<std::string>& arguments);

  // True when at least one input could be read.
  bool any_read() const { return any_read_; }
  // True when some input could not be read whole, or held a fault.
  bool any_problem() const { return any_problem_; }
  // Sections that did not fit into the index.
  std::uint64_t sections_dropped() const { return sections_dropped_; }

 private:
  struct Item {
    std::string path;  // "-" for standard input
    bool stream = false;
  };

  void Expand(const std::string& argument, std::vector<Item>* items);
  void ReadItem(const Item& item);
  void ReadFile(const std::string& path);
  void ReadStream(const std::string& shown, std::unique_ptr<platform::File> stream);
  // A message base of the format, read through its header file, once.
  void ReadBase(const BaseFormat& format, const std::string& headers_path);
  // A file of a kind that is read alone.
  void Scan(std::size_t input, platform::File& file, fido::InputKind kind);
  // A report line: the input, the text and, when one is given, the
  // system's reason.
  void Problem(const std::string& shown, const std::string& text, const std::string& why = "");

  platform::FileSystem& fs_;
  SectionIndex& index_;
  std::uint64_t seed_;
  std::vector<Input>& inputs_;
  std::vector<std::string>& lines_;
  std::function<void(std::size_t, std::size_t)> progress_;
  std::vector<std::string> bases_read_;  // their header files
  bool any_read_ = false;
  bool any_problem_ = false;
  std::uint64_t sections_dropped_ = 0;
};

}  // namespace quorbel::join

#endif  // QUORBEL_JOIN_INPUTS_H_
