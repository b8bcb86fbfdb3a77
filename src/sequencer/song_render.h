// The whole song as the player streams it: blocks of 11028 frames, the last one shorter.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "sequencer/channel_player.h"
#include "song/song.h"

namespace pellowin {

// The player's block: the longest block the bus buffers hold.
constexpr std::int32_t kBlockFrames = kMaxBlockFrames;

// frames_per_row * order_length * 64: the song once through its order list.
std::uint64_t song_length_frames(const Song& song);

// Receives each rendered block (interleaved left/right); returning false stops the render.
using BlockSink = std::function<bool(std::span<const std::int16_t> samples)>;

// Renders min(frames, song length) frames from the song's current position in
// blocks of kBlockFrames, the last one shorter. Returns the frames rendered.
std::uint64_t render_song(Song& song, std::uint64_t frames, const BlockSink& sink,
                          ChannelEngine engine = ChannelEngine::Runs);

}  // namespace pellowin
