// Reading a song file and writing rendered frames as headerless 16-bit little-endian PCM.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace pellowin::synp {

// The whole file, or false with a one-line reason (from the system) in `error`.
bool read_whole_file(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error);

// Writes (creating or truncating) the file, or false with a one-line reason in `error`.
bool write_whole_file(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error);

// Appends interleaved samples as little-endian bytes, left then right, whatever the host's byte order.
void append_pcm16_le(std::span<const std::int16_t> samples, std::vector<std::uint8_t>& bytes);

}  // namespace pellowin::synp
