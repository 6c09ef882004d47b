#include "join/inputs.h"

#include <algorithm>
#include <array>
#include <utility>

#include "fido/message_reader.h"
#include "join/report_text.h"
#include "platform/ascii.h"
#include "platform/path.h"

namespace quorbel::join {

// A message base kept in several files of one name: a header file, which
// its reader reads with the text file beside it, and the base's other
// files, which are read through the header file and never as texts of
// their own. Extensions in lower case.
struct BaseFormat {
  const char* name;      // as the report names it
  fido::InputKind kind;  // what the header file is taken for by its content
  std::string_view headers;
  std::string_view texts;
  // Every file of the base but the header file, the text file among them;
  // "" where there are fewer.
  std::array<std::string_view, 3> others;
  void (*read)(platform::File& headers, platform::File& texts, fido::MessageSink& sink);
};

namespace {

// What one input may add to the report; the rest is counted.
constexpr std::size_t kMaxProblemsPerInput = 20;
// What is read to tell the kind of a file.
constexpr std::size_t kHeadSize = 1024;

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = platform::AsciiLower(c);
  return lower;
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = platform::AsciiUpper(c);
  return upper;
}

// The name's extension in lower case (".jhr"), and the name without it.
std::string Extension(const std::string& path) {
  std::size_t part = path.find_last_of("/\\");
  std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (part != std::string::npos && dot < part)) return "";
  return Lower(path.substr(dot));
}

std::string Stem(const std::string& path) {
  return path.substr(0, path.size() - Extension(path).size());
}

constexpr BaseFormat kBaseFormats[] = {
    {"JAM",
     fido::InputKind::kJamHeaders,
     ".jhr",
     ".jdt",
     {".jdt", ".jdx", ".jlr"},
     fido::ReadJamBase},
};

const BaseFormat* FormatOfKind(fido::InputKind kind) {
  for (const BaseFormat& format : kBaseFormats) {
    if (format.kind == kind) return &format;
  }
  return nullptr;
}

const BaseFormat* FormatOfHeaders(std::string_view extension) {
  for (const BaseFormat& format : kBaseFormats) {
    if (format.headers == extension) return &format;
  }
  return nullptr;
}

// The format that a file of this extension is one of the other files of.
const BaseFormat* FormatOfOther(std::string_view extension) {
  for (const BaseFormat& format : kBaseFormats) {
    for (std::string_view other : format.others) {
      if (!other.empty() && other == extension) return &format;
    }
  }
  return nullptr;
}

// The file of the same base as `path` with the extension `extension`,
// spelt in the case of the extension of `path`.
std::string FileOfBase(const std::string& path, std::string_view extension) {
  std::string stem = Stem(path);
  std::string own = path.substr(stem.size());
  std::string wanted(extension);
  if (own != Lower(own)) {
    for (char& c : wanted) c = platform::AsciiUpper(c);
  }
  return stem + wanted;
}

std::string PlaceWords(const Input& input, const Place& place) {
  if (place.message != 0) return " (message " + Grouped(place.message) + ")";
  if (input.places_by_line && place.line != 0) return " (line " + Grouped(place.line) + ")";
  return "";
}

std::string FaultWords(receive::SectionLineFault fault) {
  switch (fault) {
    case receive::SectionLineFault::kNumberZero:
      return "sections are numbered from 1";
    case receive::SectionLineFault::kCountZero:
      return "a file of no sections";
    case receive::SectionLineFault::kNumberPastCount:
      return "a section past the last";
    case receive::SectionLineFault::kNumberTooLarge:
      return "a number past 4,294,967,295";
  }
  return "";
}

// Everything the scanner finds in one input goes into the index, or into
// the report.
class IndexSink : public receive::SectionSink {
 public:
  IndexSink(SectionIndex& index, std::vector<Input>& inputs, std::size_t input,
            std::vector<std::string>& lines, std::uint64_t* dropped, bool* problem)
      : index_(index),
        inputs_(inputs),
        input_(input),
        lines_(lines),
        dropped_(dropped),
        problem_(problem) {}
  ~IndexSink() override {
    if (more_ != 0) {
      lines_.push_back(Printable(inputs_[input_].shown) + ": and " + Grouped(more_) +
                       " more problems");
    }
  }

  void Section(const receive::FoundSection& section) override {
    if (!index_.Add(static_cast<std::uint32_t>(input_), section)) ++*dropped_;
  }

  void BadSectionLine(std::string_view line, std::uint64_t message, std::uint64_t line_number,
                      receive::SectionLineFault fault) override {
    Place place{static_cast<std::uint32_t>(input_), message, line_number};
    Add(Where(inputs_, place) + ": \"" + Printable(line) + "\": " + FaultWords(fault));
  }

  void InputProblem(std::string_view text) override {
    Add(Printable(inputs_[input_].shown) + ": " + std::string(text));
  }

 private:
  void Add(std::string line) {
    *problem_ = true;
    if (count_++ < kMaxProblemsPerInput) {
      lines_.push_back(std::move(line));
    } else {
      ++more_;
    }
  }

  SectionIndex& index_;
  std::vector<Input>& inputs_;
  std::size_t input_;
  std::vector<std::string>& lines_;
  std::uint64_t* dropped_;
  bool* problem_;
  std::size_t count_ = 0;
  std::uint64_t more_ = 0;
};

// Up to kHeadSize bytes from the start of the file, which is then sought
// back to its start. *why tells why a read failed.
bool ReadHead(platform::File& file, std::string* head, std::string* why) {
  head->assign(kHeadSize, '\0');
  std::size_t got = 0;
  while (got < kHeadSize) {
    std::int64_t n = file.Read(head->data() + got, kHeadSize - got, why);
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  head->resize(got);
  return file.Seek(0);
}

}  // namespace

std::string Where(const std::vector<Input>& inputs, const Place& place) {
  const Input& input = inputs[place.input];
  return Printable(input.shown) + PlaceWords(input, place);
}

void InputReader::Problem(const std::string& shown, const std::string& text,
                          const std::string& why) {
  any_problem_ = true;
  lines_.push_back(platform::WithReason(Printable(shown) + ": " + text, Printable(why)));
}

void InputReader::ReadAll(const std::vector<std::string>& arguments) {
  std::vector<Item> items;
  for (const std::string& argument : arguments) Expand(argument, &items);
  // One input each: grown at once, never copied into a larger block.
  inputs_.reserve(inputs_.size() + items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (progress_) progress_(i, items.size());
    ReadItem(items[i]);
  }
}

void InputReader::Expand(const std::string& argument, std::vector<Item>* items) {
  if (argument == "-") {
    items->push_back({argument, true});
    return;
  }
  std::string why;
  switch (fs_.KindOfPath(argument, &why)) {
    case platform::PathKind::kMissing:
      // A message base named as tossers and robots name it, without the
      // extension of its files: its header file.
      for (const BaseFormat& format : kBaseFormats) {
        for (const std::string& headers :
             {argument + std::string(format.headers), argument + Upper(format.headers)}) {
          if (fs_.KindOfPath(headers) == platform::PathKind::kFile) {
            items->push_back({headers, false});
            return;
          }
        }
      }
      Problem(argument, "not found");
      return;
    case platform::PathKind::kUnknown:
      Problem(argument, "cannot be accessed", why);
      return;
    case platform::PathKind::kFile:
      items->push_back({argument, false});
      return;
    case platform::PathKind::kOther:
      items->push_back({argument, true});
      return;
    case platform::PathKind::kDirectory:
      break;
  }
  std::vector<std::string> names;
  if (!fs_.ListDirectory(argument, &names, &why)) {
    Problem(argument, "the folder cannot be read", why);
    return;
  }
  any_read_ = true;  // an empty folder is read, and holds nothing
  // A message base is read through its header file; the other files of the
  // base are not read again as texts.
  std::vector<std::pair<const BaseFormat*, std::string>> bases;  // and the stem in lower case
  items->reserve(items->size() + names.size());
  for (const std::string& name : names) {
    if (const BaseFormat* format = FormatOfHeaders(Extension(name))) {
      bases.emplace_back(format, Lower(Stem(name)));
    }
  }
  for (const std::string& name : names) {
    std::string path = platform::JoinPath(argument, name);
    const BaseFormat* format = FormatOfOther(Extension(name));
    if (format != nullptr && std::find(bases.begin(), bases.end(),
                                       std::make_pair(format, Lower(Stem(name)))) != bases.end()) {
      continue;
    }
    // One level deep: folders inside are not entered, and pipes or devices
    // found there are not read.
    switch (fs_.KindOfPath(path, &why)) {
      case platform::PathKind::kFile:
        items->push_back({path, false});
        break;
      case platform::PathKind::kUnknown:
        Problem(path, "cannot be accessed", why);
        break;
      case platform::PathKind::kMissing:  // gone since the folder was read
      case platform::PathKind::kDirectory:
      case platform::PathKind::kOther:
        break;
    }
  }
}

void InputReader::ReadItem(const Item& item) {
  if (!item.stream) {
    ReadFile(item.path);
    return;
  }
  bool standard = item.path == "-";
  std::string why;
  std::unique_ptr<platform::File> stream =
      standard ? fs_.StandardInput() : fs_.OpenRead(item.path, &why);
  if (stream == nullptr) {
    Problem(item.path, "cannot be opened", why);
    return;
  }
  ReadStream(standard ? "standard input" : item.path, std::move(stream));
}

void InputReader::ReadStream(const std::string& shown, std::unique_ptr<platform::File> stream) {
  // A stream is read once; its texts are needed twice, so it is copied to
  // a temporary file that disappears with the run.
  std::string directory = fs_.TemporaryDirectory();
  std::string why;
  std::unique_ptr<platform::File> copy = fs_.CreateUnnamed(directory, &why);
  if (copy == nullptr) {
    Problem(shown, "cannot be copied into " + Printable(directory), why);
    return;
  }
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    std::int64_t got = stream->Read(buffer.data(), buffer.size(), &why);
    if (got < 0) {
      Problem(shown, "cannot be read to its end", why);
      return;
    }
    if (got == 0) break;
    if (!copy->Write(buffer.data(), static_cast<std::size_t>(got), &why)) {
      Problem(shown, "cannot be copied into " + Printable(directory), why);
      return;
    }
  }
  stream->Close();
  std::string head;
  std::uint64_t size = 0;
  if (!copy->Seek(0) || !copy->Size(&size) || !ReadHead(*copy, &head, &why)) {
    Problem(shown, "cannot be read back from " + Printable(directory), why);
    return;
  }
  any_read_ = true;
  std::size_t input = inputs_.size();
  inputs_.push_back(Input{shown, "", std::move(copy), false});
  fido::InputKind kind = fido::DetectInputKind(head, size, "");
  if (const BaseFormat* format = FormatOfKind(kind)) {
    Problem(shown, std::string("a ") + format->name + " base is read from its files, not from a " +
                       "stream");
    return;
  }
  Scan(input, *inputs_[input].kept, kind);
}

void InputReader::ReadFile(const std::string& path) {
  if (const BaseFormat* format = FormatOfOther(Extension(path))) {
    std::string headers = FileOfBase(path, format->headers);
    if (fs_.IsFile(headers)) {
      ReadBase(*format, headers);
      return;
    }
  }
  std::string why;
  std::unique_ptr<platform::File> file = fs_.OpenRead(path, &why);
  std::string head;
  std::uint64_t size = 0;
  if (file == nullptr || !file->Size(&size) || !ReadHead(*file, &head, &why)) {
    Problem(path, "cannot be read", why);
    return;
  }
  fido::InputKind kind = fido::DetectInputKind(head, size, path);
  if (const BaseFormat* format = FormatOfKind(kind)) {
    ReadBase(*format, path);
    return;
  }
  any_read_ = true;
  std::size_t input = inputs_.size();
  inputs_.push_back(Input{path, "", nullptr, false});
  Scan(input, *file, kind);
}

void InputReader::ReadBase(const BaseFormat& format, const std::string& headers_path) {
  if (std::find(bases_read_.begin(), bases_read_.end(), headers_path) != bases_read_.end()) {
    return;
  }
  bases_read_.push_back(headers_path);
  std::string why;
  std::unique_ptr<platform::File> headers = fs_.OpenRead(headers_path, &why);
  if (headers == nullptr) {
    Problem(headers_path, "cannot be read", why);
    return;
  }
  // Opened on its own even where it is the header file: the reader reads
  // the two at their own offsets.
  std::string texts_path = FileOfBase(headers_path, format.texts);
  std::unique_ptr<platform::File> texts = fs_.OpenRead(texts_path, &why);
  if (texts == nullptr) {
    Problem(headers_path, "its text file " + Printable(texts_path) + " cannot be read", why);
    return;
  }
  any_read_ = true;
  std::size_t input = inputs_.size();
  inputs_.push_back(Input{headers_path, texts_path, nullptr, false});
  IndexSink sink(index_, inputs_, input, lines_, &sections_dropped_, &any_problem_);
  receive::SectionScanner scanner(sink, seed_);
  format.read(*headers, *texts, scanner);
}

void InputReader::Scan(std::size_t input, platform::File& file, fido::InputKind kind) {
  IndexSink sink(index_, inputs_, input, lines_, &sections_dropped_, &any_problem_);
  receive::SectionScanner scanner(sink, seed_);
  switch (kind) {
    case fido::InputKind::kStoredMessage:
      fido::ReadStoredMessage(file, scanner);
      break;
    case fido::InputKind::kPacket:
      fido::ReadPacket(file, scanner);
      break;
    case fido::InputKind::kText:
      inputs_[input].places_by_line = true;
      fido::ReadTextFile(file, scanner);
      break;
    case fido::InputKind::kJamHeaders:
      break;  // a message base: read by its format's reader (ReadBase)
  }
}

}  // namespace quorbel::join
