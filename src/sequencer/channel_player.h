// One tracker channel over one block: row events, voices, slides and the mix into master and send inputs.
#pragma once

#include <cstdint>

#include "common/stereo_frame.h"
#include "song/song.h"

namespace pellowin {

// Pattern event commands.
enum EventCommand : std::int32_t {
  kCommandNote = 1,       // note >= 0 starts a note, note -1 retriggers the current voice
  kCommandNoteOff = 2,
  kCommandPitchUp = 3,
  kCommandPitchDown = 4,
  kCommandVolumeUp = 5,
  kCommandVolumeDown = 6,
  kCommandVolumeTo = 7,
  kCommandPanTo = 8,
};

// Parameter of commands 3 to 8: bits 0-5 length in rows, bits 6-9 amount k.
constexpr std::int32_t slide_rows(std::int32_t parameter) { return parameter & 63; }
constexpr std::int32_t slide_amount(std::int32_t parameter) { return (parameter >> 6) & 15; }

// The channel's four gains, each a 32-bit float: equal-power master gains that
// include the volume, linear send gains that do not.
struct ChannelGains {
  float left;
  float right;
  float send_left;
  float send_right;
};

ChannelGains channel_gains(const Channel& channel);

// The phase frequency of a note: single(440 * single(2^(note/12))).
float note_frequency(std::int32_t note);

// Plays channel `channel_index` for `frames` frames from the song's position, adding
// into master_input[0..frames) and into the same frames of its send bus's first
// input. The song's position is read, not moved. A channel muted in the song's
// muted_channels adds nothing, but otherwise plays on unchanged. Allocates nothing.
// Runs (the default) evaluates each voice's chain unit by unit over the frames between two row
// starts; Frames is the plain frame-by-frame evaluator that the runs must equal byte for byte,
// kept as their reference.
// With `playing`, marks there the slices of the block (song_meters.h) in which a voice of the
// channel played.
enum class ChannelEngine : std::uint8_t { Runs, Frames };
struct SliceMarks;
void render_channel(Song& song, std::int32_t channel_index, std::int32_t frames, StereoFrame* master_input,
                    ChannelEngine engine = ChannelEngine::Runs, SliceMarks* playing = nullptr);

// Applies `event` to channel `channel_index` exactly as the channel does when the event starts its
// row: a note start takes the next voice of the ring (stealing it when all eight play), a key-off
// releases the current voice. For notes played outside the patterns, between blocks. Allocates nothing.
void strike_channel_event(Song& song, std::int32_t channel_index, const PatternEvent& event);

// Releases voice `voice_index` (0..7, playing) of channel `channel_index` as a key-off event releases
// the channel's current voice. Allocates nothing.
void release_channel_voice(Song& song, std::int32_t channel_index, std::int32_t voice_index);

}  // namespace pellowin
