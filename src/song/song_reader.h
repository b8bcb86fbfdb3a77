// Bounds-checked little-endian cursor over song data; the first failure is kept with its byte offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace pellowin {

class SongReader {
 public:
  explicit SongReader(std::span<const std::uint8_t> data) : data_(data) {}

  // Each read returns 0 once the reader has failed; reading past the end fails it.
  std::uint8_t read_u8(const char* what);
  std::int32_t read_i32(const char* what);
  std::uint32_t read_u32(const char* what);
  float read_f32(const char* what);
  // Reads four bytes of a tag; returns true when they equal `compare_with`.
  bool read_tag(const char* what, const char* compare_with = nullptr);

  // Records the first failure: what is wrong, at the offset where the value starts.
  void fail_at(std::size_t offset, const std::string& message);

  bool failed() const { return failed_; }
  std::size_t offset() const { return pos_; }
  std::size_t size() const { return data_.size(); }
  const std::string& error() const { return error_; }
  std::size_t error_offset() const { return error_offset_; }

 private:
  bool take(std::size_t n, const char* what);

  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
  bool failed_ = false;
  std::string error_;
  std::size_t error_offset_ = 0;
};

}  // namespace pellowin
