// Reading a song file and writing rendered frames as headerless 16-bit little-endian PCM.
#include "synp/song_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace pellowin::synp {

bool read_whole_file(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::string("cannot open: ") + (errno != 0 ? std::strerror(errno) : "unknown error");
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    error = std::string("cannot read: ") + (errno != 0 ? std::strerror(errno) : "read error");
    return false;
  }
  return true;
}

bool write_whole_file(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error) {
  errno = 0;
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) {
    error = std::string("cannot open for writing: ") + (errno != 0 ? std::strerror(errno) : "unknown error");
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  const int write_errno = errno;
  const bool closed = std::fclose(out) == 0;
  if (!written || !closed) {
    error = std::string("cannot write: ") + std::strerror(write_errno != 0 ? write_errno : errno);
    return false;
  }
  return true;
}

void append_pcm16_le(std::span<const std::int16_t> samples, std::vector<std::uint8_t>& bytes) {
  for (const std::int16_t s : samples) {
    const auto u = static_cast<std::uint16_t>(s);
    bytes.push_back(static_cast<std::uint8_t>(u & 0xff));
    bytes.push_back(static_cast<std::uint8_t>(u >> 8));
  }
}

}  // namespace pellowin::synp
