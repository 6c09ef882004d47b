// unzip.exe for the tests under Wine, which has no archiver of its own: it
// takes the command line that the sample tree's archives.ext gives Info-ZIP's
// unzip.exe ("-C -o -qq ARCHIVE MEMBER..."), finds each member by its name
// ignoring case (-C), inflates it with zlib, checks its size and CRC-32 and
// writes it below the current folder. Exit codes as Info-ZIP's: 0 done,
// 9 archive missing, 11 member not found, 2 a broken archive.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

std::uint32_t Get(const Bytes& data, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | data[at + i];
  return value;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return text;
}

struct Member {
  std::string name;
  std::uint32_t method, crc, packed, size, header;
};

// The central directory, or nothing when the archive is broken.
bool ReadDirectory(const Bytes& zip, std::vector<Member>* members) {
  if (zip.size() < 22) return false;
  std::size_t end = zip.size() - 22;
  while (Get(zip, end, 4) != 0x06054b50) {
    if (end == 0) return false;
    --end;
  }
  std::size_t at = Get(zip, end + 16, 4);
  for (std::uint32_t n = Get(zip, end + 10, 2); n > 0; --n) {
    if (at + 46 > zip.size() || Get(zip, at, 4) != 0x02014b50) return false;
    std::size_t name_size = Get(zip, at + 28, 2);
    if (at + 46 + name_size > zip.size()) return false;
    members->push_back({std::string(zip.begin() + at + 46, zip.begin() + at + 46 + name_size),
                        Get(zip, at + 10, 2), Get(zip, at + 16, 4), Get(zip, at + 20, 4),
                        Get(zip, at + 24, 4), Get(zip, at + 42, 4)});
    at += 46 + name_size + Get(zip, at + 30, 2) + Get(zip, at + 32, 2);
  }
  return true;
}

bool Extract(const Bytes& zip, const Member& member, Bytes* out) {
  std::size_t at = member.header;
  if (at + 30 > zip.size() || Get(zip, at, 4) != 0x04034b50) return false;
  at += 30 + Get(zip, at + 26, 2) + Get(zip, at + 28, 2);
  if (at + member.packed > zip.size()) return false;
  out->resize(member.size);
  if (member.method == 0) {
    if (member.packed != member.size) return false;
    std::copy_n(zip.begin() + at, member.size, out->begin());
  } else if (member.method == 8) {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
    stream.next_in = const_cast<unsigned char*>(zip.data() + at);
    stream.avail_in = member.packed;
    stream.next_out = out->data();
    stream.avail_out = member.size;
    int result = inflate(&stream, Z_FINISH);
    inflateEnd(&stream);
    if (result != Z_STREAM_END || stream.total_out != member.size) return false;
  } else {
    return false;
  }
  return crc32(0, out->data(), member.size) == member.crc;
}

}  // namespace

int main(int argc, char** argv) {
  int i = 1;
  while (i < argc && argv[i][0] == '-') ++i;  // -C -o -qq: what it does anyway
  if (i + 1 >= argc) {
    std::fputs("usage: unzip -C -o -qq ARCHIVE MEMBER...\n", stderr);
    return 10;
  }
  std::ifstream in(argv[i], std::ios::binary);
  if (!in) return 9;
  Bytes zip((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<Member> members;
  if (!ReadDirectory(zip, &members)) return 2;
  for (++i; i < argc; ++i) {
    std::string wanted = Lower(argv[i]);
    std::replace(wanted.begin(), wanted.end(), '\\', '/');
    auto found = std::find_if(members.begin(), members.end(),
                              [&](const Member& m) { return Lower(m.name) == wanted; });
    if (found == members.end()) return 11;
    Bytes content;
    if (!Extract(zip, *found, &content)) return 2;
    std::filesystem::path target(found->name);
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()),
              static_cast<std::streamsize>(content.size()));
    if (!out.flush()) return 50;
  }
  return 0;
}
