// One block of the song: channels into the buses, send returns, master chain, 16-bit conversion, position.
#pragma once

#include <cstdint>

#include "sequencer/channel_player.h"
#include "song/song.h"

namespace pellowin {

struct BlockMeters;

// Writes `frames` interleaved stereo frames (left, right) of 16-bit samples into
// `output` and advances the song position by `frames`. 1 <= frames. The effects process
// a block of at most kBlockFrames (11028) frames per call, and their per-call state
// steps with it, so a longer request renders as successive blocks of that length followed
// by the rest: exactly what the same calls made one block at a time would give.
// The master bus must hold an effect; without one the block is silent and only
// the position moves. Allocates nothing.
// `engine` chooses how the channels evaluate their voices; both give the same bytes.
// With `meters`, each channel's levels are recorded there, slice by slice, for the last block
// rendered; with `mix_output`, the mix itself goes there too, interleaved as `output`: the floats
// the 16-bit samples are converted from (pcm16_from_mix), for hosts that take floating-point audio.
// The bytes are the same with or without either.
void render_block(Song& song, std::int16_t* output, std::int32_t frames,
                  ChannelEngine engine = ChannelEngine::Runs, BlockMeters* meters = nullptr,
                  float* mix_output = nullptr);

// Moves the position on by `frames` frames through rows, patterns and the order
// list, wrapping to order index 0 after the last entry.
void advance_position(SongPosition& position, const Song& song, std::int32_t frames);

}  // namespace pellowin
