// Levels of the frames a stream served last: the master's from the served samples, each channel's from slices recorded while its block rendered.
#include "sequencer/song_meters.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace pellowin {

namespace {

constexpr double kFullScale = 32767.0;

bool plays_in_block(const SliceMarks& marks) {
  for (const std::uint64_t word : marks.bits) {
    if (word != 0) return true;
  }
  return false;
}

// The channel's share of one slice: what it added to each frame since `before`, which then
// takes the input's present values.
void record_slice(const StereoFrame* input, StereoFrame* before, std::int32_t frames, float& peak, float& squares) {
  float most = 0.0f;
  float sum = 0.0f;
  for (std::int32_t i = 0; i < frames; ++i) {
    const float left = input[i].left - before[i].left;
    const float right = input[i].right - before[i].right;
    before[i] = input[i];
    most = std::max(most, std::max(std::fabs(left), std::fabs(right)));
    sum += left * left + right * right;
  }
  peak = most;
  squares = sum;
}

std::int32_t slice_frames(std::int32_t block_frames, std::int32_t k) {
  return std::min(kMeterSliceFrames, block_frames - k * kMeterSliceFrames);
}

}  // namespace

void begin_block_meters(BlockMeters& meters, const StereoFrame* master_input, std::int32_t frames) {
  meters.frames = frames;
  std::memcpy(meters.before, master_input, sizeof(StereoFrame) * static_cast<std::size_t>(frames));
  std::memset(meters.playing, 0, sizeof meters.playing);
}

void record_channel_meters(BlockMeters& meters, std::int32_t channel, const StereoFrame* master_input) {
  const std::int32_t slices = (meters.frames + kMeterSliceFrames - 1) / kMeterSliceFrames;
  float* const peak = meters.peak[channel];
  float* const squares = meters.sum_squares[channel];
  // A channel none of whose voices played added nothing: the input is as the one before left it.
  if (!plays_in_block(meters.playing[channel])) {
    std::fill(peak, peak + slices, 0.0f);
    std::fill(squares, squares + slices, 0.0f);
    return;
  }
  for (std::int32_t k = 0; k < slices; ++k) {
    const std::int32_t at = k * kMeterSliceFrames;
    record_slice(master_input + at, meters.before + at, slice_frames(meters.frames, k), peak[k], squares[k]);
  }
}

void begin_chunk_meters(StreamMeters& meters) {
  meters.master_max[0] = meters.master_max[1] = 0;
  meters.master_squares[0] = meters.master_squares[1] = 0.0;
  std::fill(std::begin(meters.channel_squares), std::end(meters.channel_squares), 0.0);
  meters.channel_frames = 0;
  meters.chunk = ChunkLevels{};
}

void add_served_frames(StreamMeters& meters, const std::int16_t* samples, std::int32_t from, std::int32_t frames) {
  for (std::int32_t i = 0; i < frames; ++i) {
    for (int side = 0; side < 2; ++side) {
      const std::int32_t s = samples[2 * i + side];
      meters.master_max[side] = std::max(meters.master_max[side], std::abs(s));
      meters.master_squares[side] += static_cast<double>(s * s);
    }
  }
  const BlockMeters& block = meters.block;
  if (block.frames == 0) return;
  ChunkLevels& chunk = meters.chunk;
  const std::int32_t last = (from + frames - 1) / kMeterSliceFrames;
  for (std::int32_t k = from / kMeterSliceFrames; k <= last; ++k) {
    meters.channel_frames += slice_frames(block.frames, k);
    for (std::int32_t c = 0; c < kChannelCount; ++c) {
      chunk.channel_peak[c] = std::max(chunk.channel_peak[c], block.peak[c][k]);
      meters.channel_squares[c] += static_cast<double>(block.sum_squares[c][k]);
      if (slice_marked(block.playing[c], k)) chunk.channels_playing |= 1u << c;
    }
  }
}

void finish_chunk_meters(StreamMeters& meters, std::size_t frames) {
  ChunkLevels& chunk = meters.chunk;
  chunk.frames = static_cast<std::uint32_t>(frames);
  if (frames > 0) {
    for (int side = 0; side < 2; ++side) {
      chunk.master_peak[side] = static_cast<float>(std::min(1.0, meters.master_max[side] / kFullScale));
      chunk.master_rms[side] =
          static_cast<float>(std::sqrt(meters.master_squares[side] / static_cast<double>(frames)) / kFullScale);
    }
  }
  if (meters.channel_frames > 0) {
    // Left and right together: twice the frames' samples.
    const double samples = 2.0 * static_cast<double>(meters.channel_frames);
    for (std::int32_t c = 0; c < kChannelCount; ++c) {
      chunk.channel_rms[c] = static_cast<float>(std::sqrt(meters.channel_squares[c] / samples));
    }
  }
  meters.last = chunk;
}

}  // namespace pellowin
