// The live player's display: position, meters, channel activity and the playing pattern, fitted to the terminal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sequencer/song_meters.h"
#include "song/song.h"

namespace pellowin::synp {

// What one rendered block sounded like, kept until the block has been heard.
struct BlockMeter {
  std::uint64_t stream_frame = 0;  // where the block starts among all frames queued on the device
  std::int32_t frames = 0;
  SongPosition start{};            // the song's position at the block's first frame
  float peak[2] = {0.0f, 0.0f};    // the output's largest magnitude, left and right (1.0: full scale)
  bool clipped = false;            // some sample reached full scale: the mix was at or beyond it
  // Per channel, 0..1: the peak of what it added to the mix, before the effects.
  float activity[kChannelCount] = {};
};

// The levels of the block that render_session has just returned, as the session's meters give them.
void take_levels(const ChunkLevels& levels, BlockMeter& meter);

// The key that mutes or unmutes channel c (0..31): 1-9, then the letters without l, q and s.
char channel_key(std::int32_t channel);
// The channel of a key, or -1.
std::int32_t channel_of_key(char key);

// Everything the display shows at one moment.
struct ScreenState {
  const Song* song = nullptr;
  const BlockMeter* heard = nullptr;  // the block being heard; none before the first
  SongPosition position{};            // the position being heard
  std::uint64_t song_frame = 0;       // the same as frames from the song's start
  std::uint64_t song_frames = 0;      // the song's whole length
  float held_peak[2] = {0.0f, 0.0f};
  bool clip_lit = false;
  std::uint32_t muted = 0;            // --mute and the mute keys
  std::uint32_t solo = 0;             // --solo and s + key
  bool paused = false;
  bool looping = false;
  std::int32_t loop_first = 0;
  std::int32_t loop_last = 0;
  bool watching = false;
  bool show_pattern = false;
  bool show_keys = false;
  std::string message;                // the last compile error or switch, shown in the status area
  int columns = 80;                   // the terminal's width
  int rows = 0;                       // the terminal's height; 0 when unknown
};

// The display's lines, none wider than the terminal and, when its height is known, fewer
// than its rows. The message is wrapped to the width, never cut; the pattern shows as many
// rows as the height leaves room for (8 when it is unknown) and, when its channels do not
// all fit the width, says how many are hidden.
std::vector<std::string> screen_lines(const ScreenState& state);

// The text broken at spaces into lines of at most `width` columns, each starting with
// `indent`; a word longer than a line is broken where the line ends.
std::vector<std::string> wrap_text(const std::string& text, std::size_t width, const std::string& indent);

// "-12.3" dBFS of a peak, "-inf" for silence.
std::string format_decibels(float peak);

// The help the `?` key shows, also printed by --help.
extern const char* const kPlayKeysHelp;

}  // namespace pellowin::synp
