// The player's run from banner to exit status: load the song, stream it once, wait for the last block, release.
#pragma once

#include <cstdint>
#include <span>

namespace pellowin {

inline constexpr const char kBanner[] = "\n Pellowin\n Darvek / Tollmire\n Quorvale 2010\n";

struct PlayerTiming {
  std::uint32_t look_interval_ms = 1000;  // how often the end wait looks at the done marks
  std::uint32_t stall_margin_ms = 3000;   // beyond the queued audio's own time, before a device counts as stalled
};

// Plays `song_data` once on the default output device. 0 when the last block has
// been played; 1 when the song does not load, the device does not open or the
// device stops playing, each reported by one line on standard error.
int run_player(std::span<const std::uint8_t> song_data, const PlayerTiming& timing = {});

}  // namespace pellowin
