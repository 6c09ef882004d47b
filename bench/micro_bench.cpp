// Throughput of the steps every data line and every section goes through:
// the UU encoder, the message text, the two writers, the serials and the
// macro expander, and on the requester's side the section scanner and the
// section reader.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "encode/uu_encoder.h"
#include "encode/uu_line_forms.h"
#include "fido/address.h"
#include "fido/message_reader.h"
#include "fido/message_text.h"
#include "fido/message_writer.h"
#include "fido/msgid_serial.h"
#include "fido/packet_writer.h"
#include "fido/robot_tree.h"
#include "fido/serial_record.h"
#include "fido/stored_message_writer.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "receive/section_reader.h"
#include "receive/section_scanner.h"
#include "run/header_template.h"
#include "tests/support/fakes.h"
#include "tests/support/forwarding_file_system.h"
#include "text/text_file.h"

namespace {

using namespace quorbel;

constexpr int kSectionLines = 400;

// A clock that moves on by one hundredth at every reading, so that the
// writers never wait for a fresh serial: the figures are the writers' own
// cost, not the serial's limit of 20 messages per hundredth.
class SteppingClock : public platform::Clock {
 public:
  platform::ClockStamp Now() override {
    platform::ClockStamp stamp;
    stamp.year = 2024;
    stamp.month = 5;
    stamp.day = 17;
    std::uint64_t t = ticks_++;
    stamp.hundredths = static_cast<std::uint16_t>(t % 100);
    stamp.second = static_cast<std::uint16_t>(t / 100 % 60);
    stamp.minute = static_cast<std::uint16_t>(t / 6000 % 60);
    stamp.hour = static_cast<std::uint16_t>(t / 360000 % 24);
    return stamp;
  }
  // Its elapsed time moves only with its sleeps; a reading never waits.
  std::int64_t MonotonicMicros() override { return micros_; }
  void SleepMicros(std::int64_t micros) override { micros_ += micros > 0 ? micros : 0; }

 private:
  std::uint64_t ticks_ = 0;
  std::int64_t micros_ = 0;
};

// Swallows what is written, as /dev/null would, without the system call.
class NullFile : public platform::File {
 public:
  std::int64_t Read(void*, std::size_t, std::string* = nullptr) override { return 0; }
  bool Write(const void*, std::size_t, std::string* = nullptr) override { return true; }
  bool Seek(std::uint64_t) override { return true; }
  std::int64_t ReadAt(std::uint64_t, void*, std::size_t, std::string* = nullptr) override {
    return 0;
  }
  bool WriteAt(std::uint64_t, const void*, std::size_t, std::string* = nullptr) override {
    return true;
  }
  bool Truncate(std::uint64_t) override { return true; }
  bool Size(std::uint64_t* size) override {
    *size = 0;
    return true;
  }
  bool Sync(std::string* = nullptr) override { return true; }
  void StartSync() override {}
  bool Close(std::string* = nullptr) override { return true; }
};

std::vector<std::uint8_t> RandomBytes(std::size_t n) {
  std::mt19937 random(42);
  std::vector<std::uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

// A temporary robot directory with HOLD/ and a section file of 400 data
// lines as a run leaves it for a writer.
class Scene {
 public:
  Scene() {
    // A tmpfs where there is one: the writers sync every message, and on a
    // disk the figure would be the disk's.
    char pattern[] = "/dev/shm/quorbel-bench-XXXXXX";
    char fallback[] = "/tmp/quorbel-bench-XXXXXX";
    root_ = std::filesystem::is_directory("/dev/shm") && mkdtemp(pattern) ? pattern
            : mkdtemp(fallback)                                           ? fallback
                                                                          : "";
    std::filesystem::create_directories(hold());
    section_ = root_ + "/" + std::string(fido::kSectionFileName);
    std::ofstream out(section_, std::ios::binary);
    out << "section 2 of 9 of file data.bin\r\n\r\n";
    encode::UuLineBuffer line;
    std::vector<std::uint8_t> bytes = RandomBytes(kSectionLines * encode::kBlockBytes);
    char text[encode::kMaxDataLineBytes];
    for (int i = 0; i < kSectionLines; ++i) {
      std::copy_n(bytes.data() + i * encode::kBlockBytes, encode::kBlockBytes, line.read_buffer);
      encode::EncodeReadBuffer(&line, encode::kBlockBytes);
      out.write(text, static_cast<std::streamsize>(encode::FormatDataLine(line, text)));
    }
    size_ = static_cast<std::int64_t>(out.tellp());
  }
  ~Scene() { std::filesystem::remove_all(root_); }

  const std::string& section() const { return section_; }
  std::string hold() const { return fido::TreeFolder(root_ + "/", fido::kHoldFolder); }
  std::int64_t size() const { return size_; }

 private:
  std::string root_, section_;
  std::int64_t size_ = 0;
};

void BM_EncodeDataLines(benchmark::State& state) {
  constexpr std::size_t kLines = 1000;
  std::vector<std::uint8_t> source = RandomBytes(kLines * encode::kBlockBytes);
  encode::UuLineBuffer line;
  char text[encode::kMaxDataLineBytes];
  std::size_t written = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kLines; ++i) {
      std::copy_n(source.data() + i * encode::kBlockBytes, encode::kBlockBytes, line.read_buffer);
      encode::EncodeReadBuffer(&line, encode::kBlockBytes);
      written += encode::FormatDataLine(line, text);
      benchmark::DoNotOptimize(text);
    }
  }
  benchmark::DoNotOptimize(written);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_EncodeDataLines);

// Each form of the line encoder alone: 0 plain, 1 scalar, 2 SSSE3.
void BM_EncodeLineForm(benchmark::State& state) {
  const auto form = static_cast<encode::LineForm>(state.range(0));
  if (!encode::LineFormAvailable(form)) {
    state.SkipWithError("not available here");
    return;
  }
  constexpr std::size_t kLines = 1000;
  std::vector<std::uint8_t> source = RandomBytes(kLines * encode::kBlockBytes);
  char text[encode::kLineCharacters];
  for (auto _ : state) {
    for (std::size_t i = 0; i < kLines; ++i) {
      encode::EncodeLineWith(form, source.data() + i * encode::kBlockBytes, text);
      benchmark::DoNotOptimize(text);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_EncodeLineForm)->Arg(0)->Arg(1)->Arg(2);

// The source read and encoded by the encoder, as a run drives it.
void BM_ReadAndEncodeFile(benchmark::State& state) {
  Scene scene;
  std::string path = scene.hold() + "source.bin";
  std::vector<std::uint8_t> bytes = RandomBytes(4 << 20);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  platform::FileSystem& fs = platform::HostFileSystem();
  for (auto _ : state) {
    std::unique_ptr<platform::File> file = fs.OpenRead(path);
    encode::UuEncoder encoder(file.get());
    encoder.Encode([](std::string_view line) {
      benchmark::DoNotOptimize(line.data());
      return true;
    });
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ReadAndEncodeFile);

void BM_WriteMessageText(benchmark::State& state) {
  Scene scene;
  NullFile sink;
  text::BufferedWriter out(&sink);
  fido::FidoAddress origin{2, 100, 9, 0}, destination{2, 100, 1, 5};
  for (auto _ : state) {
    out.Restart();
    bool ok =
        fido::WriteMessageText(out, platform::HostFileSystem(), origin, destination, "2:100/9",
                               "0a93c41e", scene.section(), std::nullopt, "Bench library");
    benchmark::DoNotOptimize(ok);
    out.Flush();
  }
  state.SetBytesProcessed(state.iterations() * scene.size());
}
BENCHMARK(BM_WriteMessageText);

// One 400-line section through a writer into a real hold directory. The
// files written are removed outside the timing, so the directory stays
// small: a run's growing hold directory is measured by bench/vs-peers.
template <typename Writer>
void WriterBenchmark(benchmark::State& state) {
  Scene scene;
  SteppingClock clock;
  platform::FileSystem& fs = platform::HostFileSystem();
  testing::StopFlag stop;
  Writer writer(fs, clock, stop);
  std::string hold = scene.hold();
  fido::MessageRequest request{"2:100/9", "2:100/9",      "2:100/1", "data [2/9]",
                               "Reader",  "Bench",        "",        scene.section(),
                               hold,      "Bench library"};
  for (auto _ : state) {
    std::optional<fido::WrittenMessage> message = writer.Write(request);
    std::optional<std::string> written;
    if (message) written = writer.Name(*message);
    if (!written) {
      state.SkipWithError("the writer failed");
      break;
    }
    state.PauseTiming();
    fs.Remove(*written);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * scene.size());
}

void BM_StoredMessageWriter(benchmark::State& state) {
  WriterBenchmark<fido::StoredMessageWriter>(state);
}
void BM_PacketWriter(benchmark::State& state) {
  WriterBenchmark<fido::PacketWriter>(state);
}
BENCHMARK(BM_StoredMessageWriter);
BENCHMARK(BM_PacketWriter);

// A file whose bytes lie in a string the caller keeps: every opening reads
// and writes that string, and none copies it.
class SharedBytesFile : public platform::File {
 public:
  explicit SharedBytesFile(std::string& bytes) : bytes_(bytes) {}
  std::int64_t Read(void* buffer, std::size_t n, std::string* = nullptr) override {
    std::int64_t got = ReadAt(at_, buffer, n);
    at_ += static_cast<std::uint64_t>(got);
    return got;
  }
  bool Write(const void* data, std::size_t n, std::string* = nullptr) override {
    at_ += n;
    return WriteAt(at_ - n, data, n);
  }
  bool Seek(std::uint64_t offset) override {
    at_ = offset;
    return true;
  }
  std::int64_t ReadAt(std::uint64_t offset, void* buffer, std::size_t n,
                      std::string* = nullptr) override {
    if (offset >= bytes_.size()) return 0;
    n = std::min<std::size_t>(n, bytes_.size() - offset);
    std::copy_n(bytes_.data() + offset, n, static_cast<char*>(buffer));
    return static_cast<std::int64_t>(n);
  }
  bool WriteAt(std::uint64_t offset, const void* data, std::size_t n,
               std::string* = nullptr) override {
    if (bytes_.size() < offset + n) bytes_.resize(offset + n, '\0');
    std::copy_n(static_cast<const char*>(data), n, bytes_.data() + offset);
    return true;
  }
  bool Truncate(std::uint64_t length) override {
    bytes_.resize(length);
    return true;
  }
  bool Size(std::uint64_t* size) override {
    *size = bytes_.size();
    return true;
  }
  bool Sync(std::string* = nullptr) override { return true; }
  void StartSync() override {}
  bool Close(std::string* = nullptr) override { return true; }

 private:
  std::string& bytes_;
  std::uint64_t at_ = 0;
};

// The bytes of a record of serials that holds a year of 10,000 serials a
// day, the last of them from the day before SteppingClock's first reading,
// as a busy robot's record is: made once, in memory.
const std::string& YearsRecord() {
  static const std::string bytes = [] {
    std::string record;
    SteppingClock clock;
    // Only TryOpenLocked() is asked for: the record lives in `record`.
    struct InMemory : testing::ForwardingFileSystem {
      InMemory() : ForwardingFileSystem(platform::HostFileSystem()) {}
      std::string* record = nullptr;
      std::unique_ptr<platform::File> TryOpenLocked(std::string_view, bool* busy,
                                                    std::string*) override {
        *busy = false;
        return std::make_unique<SharedBytesFile>(*record);
      }
    } memory;
    memory.record = &record;
    testing::StopFlag stop;
    fido::SerialRecord filler(memory, clock, stop);
    filler.Take("HOLD/", 1'000'000);
    const std::uint16_t today = fido::DayNumber(clock.Now());
    std::mt19937 random(2026);
    for (int day = 365; day >= 1; --day) {
      for (int i = 0; i < 10000; ++i) {
        filler.Claim(static_cast<std::uint32_t>(random()), static_cast<std::uint16_t>(today - day));
      }
    }
    filler.Release();
    return record;
  }();
  return bytes;
}

// One serial taken by a writer, with the record of serials in a real hold
// directory (range 1: opened, locked, read and written for each serial;
// range 2: the same with a record of a year of 10,000 serials a day, 49 MB)
// or by the writer's own window alone (range 0). The clock steps, so that
// no serial waits for the next hundredth.
void BM_TakeSerial(benchmark::State& state) {
  Scene scene;
  SteppingClock clock;
  if (state.range(0) == 2) {
    std::ofstream(scene.hold() + std::string(fido::SerialRecord::kFileName), std::ios::binary)
        << YearsRecord();
  }
  testing::StopFlag stop;
  std::unique_ptr<fido::SerialSource> serials =
      state.range(0) != 0
          ? std::make_unique<fido::SerialSource>(clock, platform::HostFileSystem(), stop)
          : std::make_unique<fido::SerialSource>(clock, stop);
  std::string hold = scene.hold();
  for (auto _ : state) {
    std::uint32_t serial = 0;
    if (!serials->Next(hold, &serial)) {
      state.SkipWithError("no serial");
      break;
    }
    serials->Written(serial);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TakeSerial)->Arg(0)->Arg(1)->Arg(2);

void BM_ExpandMacros(benchmark::State& state) {
  SteppingClock clock;
  run::MacroValues values{"John Smith", "FAQ", "/robot/PLUGINS/LIB/ARCHIVES/faq.txt", "Night Owl",
                          clock};
  const std::string line =
      "Hello @@@FNAME @@@LNAME, here is @@@SUBJ (@@@FILE) from @@@ROBNAME, "
      "sent @@@@@@DATE at @@@@TIME. Read it at leisure.";
  for (auto _ : state) benchmark::DoNotOptimize(run::ExpandMacros(line, values));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_ExpandMacros);

class KeepSections : public receive::SectionSink {
 public:
  void Section(const receive::FoundSection& section) override { sections.push_back(section); }
  void BadSectionLine(std::string_view, std::uint64_t, std::uint64_t,
                      receive::SectionLineFault) override {}
  void InputProblem(std::string_view) override {}
  std::vector<receive::FoundSection> sections;
};

// Sixteen messages of 400 data lines each, as a mail reader saves them.
std::string SavedSections() {
  std::string text;
  std::vector<std::uint8_t> bytes = RandomBytes(kSectionLines * encode::kBlockBytes);
  encode::UuLineBuffer line;
  char data[encode::kMaxDataLineBytes];
  for (int k = 1; k <= 16; ++k) {
    text += "\x01MSGID: 2:100/9 0a93c41e\r\nsection " + std::to_string(k) +
            " of 99 of file data.bin\r\n\r\n";
    for (int i = 0; i < kSectionLines; ++i) {
      std::copy_n(bytes.data() + i * encode::kBlockBytes, encode::kBlockBytes, line.read_buffer);
      encode::EncodeReadBuffer(&line, encode::kBlockBytes);
      text.append(data, encode::FormatDataLine(line, data));
    }
    text += "\r\n--- Seddick's Hestrum Quorbel v1.00\r\n * Origin: Bench (2:100/9)\r\n";
  }
  return text;
}

void BM_ScanSections(benchmark::State& state) {
  std::string text = SavedSections();
  for (auto _ : state) {
    SharedBytesFile file(text);
    KeepSections sections;
    receive::SectionScanner scanner(sections, 1);
    fido::ReadTextFile(file, scanner);
    benchmark::DoNotOptimize(sections.sections.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ScanSections);

void BM_ReadSection(benchmark::State& state) {
  std::string text = SavedSections();
  KeepSections sections;
  {
    SharedBytesFile file(text);
    receive::SectionScanner scanner(sections, 1);
    fido::ReadTextFile(file, scanner);
  }
  NullFile sink;
  text::BufferedWriter out(&sink);
  for (auto _ : state) {
    SharedBytesFile file(text);
    for (const receive::FoundSection& s : sections.sections) {
      receive::SectionPlace place{s.body_offset, s.body_end, s.has_begin,
                                  s.data_lines,  s.has_end,  s.digest};
      if (receive::ReadSection(file, place, 1, out) != receive::SectionReadResult::kDone) {
        state.SkipWithError("the section did not read back");
      }
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadSection);

}  // namespace

BENCHMARK_MAIN();
