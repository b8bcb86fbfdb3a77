// A filter unit's plan for a run of one slot: each frame's coefficients, from the slot's last design, the designs by the note's frame, the table of recent designs, or designed.
#pragma once

#include <cstdint>

#include "dsp/biquad.h"
#include "units/chain_run.h"
#include "units/unit.h"

namespace pellowin {

// A filter's coefficients for a run of one slot, frame by frame.
struct FilterRunPlan {
  // Frame j's coefficients: source[stretch_of[j]], where source is `wide` or a stretch of the
  // designs by frame.
  const WideCoefficients* source;
  WideCoefficients wide[kRunFrames];
  std::uint8_t stretch_of[kRunFrames];
  BiquadCoefficients last;  // the last frame's, which the sections keep
};

// The plan of slot `slot` of filter unit u for the modulations b[0 .. n): the coefficients that
// the frame-by-frame process would design for each frame. Leaves the slot's design cache with
// the last frame's design, and its frame count moved on by n.
void plan_filter_run(Unit& u, std::int32_t slot, const float* b, std::int32_t n, FilterRunPlan& plan);

}  // namespace pellowin
