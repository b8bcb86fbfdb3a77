// Levels of the frames a stream served last: the master's from the served samples, each channel's from slices recorded while its block rendered.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/numeric.h"
#include "common/stereo_frame.h"
#include "song/song.h"

namespace pellowin {

// A block is rendered whole before its first frame is served, so a channel's levels are kept
// per slice of kMeterSliceFrames frames counted from the block's start (the last slice shorter),
// and a chunk reads the slices it overlaps: its channel levels cover at most a slice more than
// the chunk on each side.
constexpr std::int32_t kMeterSliceFrames = 128;
constexpr std::int32_t kMeterSlices = (kBlockFrames + kMeterSliceFrames - 1) / kMeterSliceFrames;

// The slices of a block in which a channel had a voice playing (audible or muted).
struct SliceMarks {
  std::uint64_t bits[(kMeterSlices + 63) / 64];
};

// Marks the slices that frames [from, from + frames) of the block touch; frames > 0.
inline void mark_slices(SliceMarks& marks, std::int32_t from, std::int32_t frames) {
  const std::int32_t last = (from + frames - 1) / kMeterSliceFrames;
  for (std::int32_t k = from / kMeterSliceFrames; k <= last; ++k) marks.bits[k >> 6] |= std::uint64_t{1} << (k & 63);
}

inline bool slice_marked(const SliceMarks& marks, std::int32_t k) {
  return ((marks.bits[k >> 6] >> (k & 63)) & 1u) != 0;
}

// Recorded while one block renders. A channel's signal is what it adds to the master bus's input
// (its voices after volume and pan, before any effect), taken as the change it makes to that
// input, so that the mix is computed exactly as without meters.
struct BlockMeters {
  std::int32_t frames = 0;  // of the block recorded; 0: none
  float peak[kChannelCount][kMeterSlices];         // largest magnitude, left or right
  float sum_squares[kChannelCount][kMeterSlices];  // of left and right together
  SliceMarks playing[kChannelCount];
  StereoFrame before[kBlockFrames];  // the master input as the previous channel left it
};

// The levels of the frames one render call returned. 1.0 is full scale.
struct ChunkLevels {
  std::uint32_t frames = 0;
  // Left, right: the largest 16-bit sample's magnitude over 32767 (the conversion's full scale,
  // at most 1; 1 means a sample reached full scale or saturated) and the root mean square.
  float master_peak[2] = {0.0f, 0.0f};
  float master_rms[2] = {0.0f, 0.0f};
  // Each channel's signal over the slices the chunk overlaps, left and right taken together.
  float channel_peak[kChannelCount] = {};
  float channel_rms[kChannelCount] = {};
  std::uint32_t channels_playing = 0;  // bit c: a voice of channel c played in those slices
};

// The stream's meters: the current block's slices, the chunk being served and the last one served.
struct StreamMeters {
  BlockMeters block;
  ChunkLevels last;
  // The chunk being served, summed over its blocks.
  std::int32_t master_max[2];
  double master_squares[2];
  double channel_squares[kChannelCount];
  std::int64_t channel_frames;  // the frames of the slices read
  ChunkLevels chunk;
};

// Before a block's channels render into `master_input` (frames of it): every slice empty.
void begin_block_meters(BlockMeters& meters, const StereoFrame* master_input, std::int32_t frames);

// After channel `channel` has rendered into `master_input`: its slices from what it added.
void record_channel_meters(BlockMeters& meters, std::int32_t channel, const StereoFrame* master_input);

// A render call starts: nothing served yet.
void begin_chunk_meters(StreamMeters& meters);

// Frames [from, from + frames) of the current block, `samples` (interleaved, from `from` on),
// have been served in this chunk.
void add_served_frames(StreamMeters& meters, const std::int16_t* samples, std::int32_t from, std::int32_t frames);

// The render call returned `frames` frames: they become the last chunk's levels.
void finish_chunk_meters(StreamMeters& meters, std::size_t frames);

}  // namespace pellowin
