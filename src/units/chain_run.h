// An instrument's chain over a run of frames of one voice: unit by unit, each unit's outputs in a small buffer.
#pragma once

#include <cstdint>

#include "units/instrument.h"
#include "units/unit.h"

namespace pellowin {

// Frames of one run at most. Runs are cut at row starts, where events arrive, and at this length.
constexpr std::int32_t kRunFrames = 128;

// What the channel player writes into the instrument's source units, frame by frame.
struct ChainRunSources {
  const float* phase;    // source 0, the chain head: the note's phase in cycles
  const float* frame_counts;  // source 1: the voice's frame counter as a float
  const float* filter;   // source 2: the voice's filter envelope value
  std::int32_t slot;     // the voice slot, the same for every frame of a run
};

// Gives out[j] = what evaluate_chain would return for frame j, for j < n (1 <= n <= kRunFrames),
// after the sources had been written with frame j's values, for n frames in a row of one voice.
// Each unit runs over all n frames before the next unit starts. That is exact because a unit
// reads only the values of its inputs, which stand in the input's buffer, and keeps its state
// per voice slot, so no other voice's evaluations may come between two frames of this one as
// long as no other voice of the same run holds the same slot of the same instrument (the
// channel player checks that). Afterwards every unit's `value` and `slot` are what the n-th
// evaluate_chain would have left.
void evaluate_chain_run(Instrument& instrument, const ChainRunSources& sources, float* out, std::int32_t n);

// One voice's chain over its run, for evaluate_chain_run_pair.
struct ChainRunJob {
  Instrument* instrument;
  ChainRunSources sources;
  float* out;
  std::int32_t n;
};

// The two voices' runs exactly as evaluate_chain_run gives them one after the other (the
// second's marks left in the units), their filters run side by side where both chains reach
// one over runs of the same length. The two may be voices of different instruments, or of one
// instrument in different slots.
void evaluate_chain_run_pair(const ChainRunJob& first, const ChainRunJob& second);

// The same outputs, frame after frame through evaluate_chain: the reference the run must equal,
// and the way of a chain too deep for the run's buffers.
void evaluate_chain_frames(Instrument& instrument, const ChainRunSources& sources, float* out, std::int32_t first,
                           std::int32_t n);

}  // namespace pellowin
