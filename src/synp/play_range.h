// What part of a song to hear: the order positions to start and stop at, and the channels muted or soloed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "song/song.h"

namespace pellowin::synp {

struct PlayRange {
  std::optional<std::int32_t> from;  // first order position; none: 0
  std::optional<std::int32_t> to;    // last order position, included; none: the last
  std::uint32_t mute = 0;            // channels named by --mute
  std::uint32_t solo = 0;            // channels named by --solo; none: every channel may sound
};

// Order positions first..last of a loaded song, both included.
struct Section {
  std::int32_t first = 0;
  std::int32_t last = 0;
};

// "3", "0,5,7", "4-9", "1,3-5": channel numbers 0..31, each bit of `mask` a channel.
// False with the reason in `error`.
bool parse_channel_list(const std::string& text, std::uint32_t& mask, std::string& error);

// An order position: plain decimal digits. False with the reason in `error`.
bool parse_order_position(const std::string& text, std::int32_t& position, std::string& error);

// "A-B": two order positions, A not after B. False with the reason in `error`.
bool parse_order_range(const std::string& text, Section& range, std::string& error);

// The section the range names within the song; false with the reason when a position
// lies beyond the song's order list or `from` comes after `to`.
bool resolve_section(const Song& song, const PlayRange& range, Section& section, std::string& error);

// Frames from the start of `first` to the end of `last`.
std::uint64_t section_frames(const Song& song, const Section& section);

// Frames of one order position.
std::uint64_t position_frames(const Song& song);

}  // namespace pellowin::synp
