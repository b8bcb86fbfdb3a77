// Levels of the frames a stream served last: the master's from the served samples, each channel's from slices recorded while its block rendered.
#include "sequencer/song_meters.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/vector_lanes.h"

namespace pellowin {

namespace {

constexpr double kFullScale = 32767.0;

// The channel's share of one slice: what it added to each frame since `before`, which then
// takes the input's present values. Two frames' left and right in four lanes at a time.
void record_slice(const StereoFrame* input, StereoFrame* before, std::int32_t frames, float& peak, float& squares) {
  using V4f = FourLanes::Floats;
  V4f most{};
  V4f sum{};
  std::int32_t i = 0;
  for (; i + 1 < frames; i += 2) {
    V4f now;
    V4f was;
    load_lanes(&input[i].left, now);
    load_lanes(&before[i].left, was);
    store_lanes(&before[i].left, now);
    const V4f added = now - was;
    const V4f size = added < 0.0f ? -added : added;
    most = size > most ? size : most;
    sum += added * added;
  }
  float top = std::max(std::max(most[0], most[1]), std::max(most[2], most[3]));
  float total = (sum[0] + sum[1]) + (sum[2] + sum[3]);
  if (i < frames) {
    const float left = input[i].left - before[i].left;
    const float right = input[i].right - before[i].right;
    before[i] = input[i];
    top = std::max(top, std::max(std::fabs(left), std::fabs(right)));
    total += left * left + right * right;
  }
  peak = top;
  squares = total;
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
  const SliceMarks& playing = meters.playing[channel];
  for (std::int32_t k = 0; k < slices; ++k) {
    // In a slice where none of its voices played the channel added nothing: the input there is
    // as the channel before left it, and so is `before`.
    if (!slice_marked(playing, k)) {
      peak[k] = squares[k] = 0.0f;
      continue;
    }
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
  // Whole-number sums: exact, and a block's stay far below 2^63.
  std::int32_t most[2] = {meters.master_max[0], meters.master_max[1]};
  std::int64_t squares[2] = {0, 0};
  for (std::int32_t i = 0; i < frames; ++i) {
    for (int side = 0; side < 2; ++side) {
      const std::int32_t s = samples[2 * i + side];
      most[side] = std::max(most[side], std::abs(s));
      squares[side] += s * s;
    }
  }
  for (int side = 0; side < 2; ++side) {
    meters.master_max[side] = most[side];
    meters.master_squares[side] += static_cast<double>(squares[side]);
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
