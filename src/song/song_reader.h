// Bounds-checked little-endian cursor over song data; the first failure is kept with its byte offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace pellowin {

// What kind of fault stops a song from loading, so that callers can tell them apart without
// reading the message.
enum class LoadCode : std::uint8_t {
  None,            // nothing is wrong
  Truncated,       // the data ends inside a value
  BadTempo,        // speed below 1, bpm below speed, or rows shorter than one frame
  BadCount,        // a count outside its limits: instruments, send buses, patterns, channels, order length
  BadUnit,         // a unit type outside 1 to 37, a unit without its inputs, or a tree nested too deep
  BadEffect,       // an effect type outside 0 to 16, or params the effect cannot take
  BadReference,    // a send bus, event row, note-on instrument or order entry naming nothing that exists
  NoMasterEffect,  // the master bus holds no effect
  OutOfMemory,     // memory ran out while building the song
};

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

  // Records the first failure: its kind and what is wrong, at the offset where the value starts.
  void fail_at(std::size_t offset, LoadCode code, const std::string& message);

  bool failed() const { return failed_; }
  std::size_t offset() const { return pos_; }
  std::size_t size() const { return data_.size(); }
  LoadCode error_code() const { return code_; }
  const std::string& error() const { return error_; }
  std::size_t error_offset() const { return error_offset_; }

 private:
  bool take(std::size_t n, const char* what);

  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
  bool failed_ = false;
  LoadCode code_ = LoadCode::None;
  std::string error_;
  std::size_t error_offset_ = 0;
};

}  // namespace pellowin
