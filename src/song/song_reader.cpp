// Bounds-checked little-endian cursor over song data; the first failure is kept with its byte offset.
#include "song/song_reader.h"

#include <cstring>

#include "common/std_compat.h"

namespace pellowin {

// Walks the song data with one cursor that moves only after take has found enough bytes left, so
// it never passes the end and the subtraction here cannot wrap. The signed and float reads
// reinterpret what read_u32 returns. Once a failure is recorded, take refuses and the cursor stays
// put.
bool SongReader::take(std::size_t n, const char* what) {
  if (failed_) return false;
  if (data_.size() - pos_ < n) {
    fail_at(pos_, LoadCode::Truncated,
            std::string("song data ends early: ") + what + " needs " + std::to_string(n) + (n == 1 ? " byte, " : " bytes, ") +
                std::to_string(data_.size() - pos_) + " left");
    return false;
  }
  return true;
}

// Keeping only the first failure lets a caller report a follow-up fault without hiding the cause.
void SongReader::fail_at(std::size_t offset, LoadCode code, const std::string& message) {
  if (failed_) return;
  failed_ = true;
  code_ = code;
  error_ = message;
  error_offset_ = offset;
}

std::uint8_t SongReader::read_u8(const char* what) {
  if (!take(1, what)) return 0;
  return data_[pos_++];
}

std::uint32_t SongReader::read_u32(const char* what) {
  if (!take(4, what)) return 0;
  const std::uint8_t* p = data_.data() + pos_;
  pos_ += 4;
  // Shifting the bytes gives the same value on any host: 120, 0, 0, 0 makes 120.
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::int32_t SongReader::read_i32(const char* what) { return static_cast<std::int32_t>(read_u32(what)); }

float SongReader::read_f32(const char* what) { return bit_cast<float>(read_u32(what)); }

bool SongReader::read_tag(const char* what, const char* compare_with) {
  if (!take(4, what)) return false;
  const bool equal = compare_with != nullptr && std::memcmp(data_.data() + pos_, compare_with, 4) == 0;
  // The tag is consumed whether or not it matched.
  pos_ += 4;
  return equal;
}

}  // namespace pellowin
