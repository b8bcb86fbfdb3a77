// One block of the song: channels into the buses, send returns, master chain, 16-bit conversion, position.
#include "sequencer/render_cycle.h"

#include <algorithm>
#include <cstring>

#include "effects/effect.h"
#include "sequencer/channel_player.h"
#include "sequencer/pcm16.h"
#include "sequencer/song_meters.h"

namespace pellowin {

void advance_position(SongPosition& position, const Song& song, std::int32_t frames) {
  if (song.frames_per_row < 1) return;  // no row could ever end
  position.frame_in_row += frames;
  while (position.frame_in_row >= song.frames_per_row) {
    position.frame_in_row -= song.frames_per_row;
    if (++position.row == kRowsPerPattern) {
      position.row = 0;
      if (++position.order_index >= song.order_length) position.order_index = 0;
    }
  }
}

namespace {

void render_one_block(Song& song, std::int16_t* output, std::int32_t frames, ChannelEngine engine,
                      BlockMeters* meters, float* mix_output) {
  // The master bus is never run as a send bus.
  const std::int32_t send_buses = std::min<std::int32_t>(song.send_bus_count, kMaxSendBuses);
  for (std::int32_t b = 0; b < kBusCount; ++b) {
    if (song.buses[b] != nullptr) clear_chain_head(*song.buses[b], frames, b < send_buses || b == kMasterBus);
  }

  Effect* master = song.buses[kMasterBus];
  if (master == nullptr) {
    if (meters != nullptr) meters->frames = 0;
    std::memset(output, 0, sizeof(std::int16_t) * 2 * static_cast<std::size_t>(frames));
    if (mix_output != nullptr) std::memset(mix_output, 0, sizeof(float) * 2 * static_cast<std::size_t>(frames));
    advance_position(song.position, song, frames);
    return;
  }
  StereoFrame* master_input = master->input;

  // Every channel starts from the same position; only the block's end moves it.
  if (meters == nullptr) {
    for (std::int32_t c = 0; c < kChannelCount; ++c) render_channel(song, c, frames, master_input, engine);
  } else {
    begin_block_meters(*meters, master_input, frames);
    for (std::int32_t c = 0; c < kChannelCount; ++c) {
      render_channel(song, c, frames, master_input, engine, &meters->playing[c]);
      record_channel_meters(*meters, c, master_input);
    }
  }

  for (std::int32_t b = 0; b < send_buses; ++b) {
    if (song.buses[b] == nullptr) continue;
    const Effect* last = run_chain(*song.buses[b], frames);
    return_mix(*last, master_input, frames);
  }

  // The mix is the last effect's output whether or not that effect ran.
  const StereoFrame* mix = run_chain(*master, frames)->output;
  for (std::int32_t i = 0; i < frames; ++i) {
    output[2 * i] = pcm16_from_mix(mix[i].left);
    output[2 * i + 1] = pcm16_from_mix(mix[i].right);
  }
  if (mix_output != nullptr) {
    for (std::int32_t i = 0; i < frames; ++i) {
      mix_output[2 * i] = mix[i].left;
      mix_output[2 * i + 1] = mix[i].right;
    }
  }

  advance_position(song.position, song, frames);
}

}  // namespace

void render_block(Song& song, std::int16_t* output, std::int32_t frames, ChannelEngine engine,
                  BlockMeters* meters, float* mix_output) {
  // The bus buffers hold one block; a longer request is a run of blocks, never an overrun.
  while (frames > kBlockFrames) {
    render_one_block(song, output, kBlockFrames, engine, meters, mix_output);
    output += 2 * static_cast<std::ptrdiff_t>(kBlockFrames);
    if (mix_output != nullptr) mix_output += 2 * static_cast<std::ptrdiff_t>(kBlockFrames);
    frames -= kBlockFrames;
  }
  render_one_block(song, output, frames, engine, meters, mix_output);
}

}  // namespace pellowin
