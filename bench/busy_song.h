// A dense song for measuring render speed: many channels, overlapping notes, slides, two send chains.
#pragma once

#include <cstdint>
#include <vector>

namespace pellowin::bench {

// SYNP bytes of a song of `order_length` order entries at 120 bpm, speed 2:
// 14 sounding channels over 8 instruments of 4 to 9 units, notes every one to
// three rows with long releases, pitch and volume slides, sends into a
// delay/reverb chain and a flanger/ping-pong/reverb chain, a SoftClip master.
std::vector<std::uint8_t> busy_song_bytes(std::int32_t order_length);

}  // namespace pellowin::bench
