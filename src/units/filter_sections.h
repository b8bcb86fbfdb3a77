// A filter unit's two sections over a run: their history in registers, the second section a few frames behind the first in the other lane of the same vectors.
#pragma once

#include <cmath>
#include <cstdint>

#include "common/numeric.h"
#include "dsp/biquad.h"
#include "units/unit.h"

namespace pellowin {

// Below this magnitude a double rounds to a denormal float or to zero: half a last place under
// 2^-126, where the tie goes to 2^-126 itself (even), a normal value.
constexpr double kRoundsBelowNormal = 1.1754942807573643e-38;  // 2^-126 - 2^-150
static_assert(kRoundsBelowNormal == 0x1p-126 - 0x1p-150);

// One section's step with its history in locals: the arithmetic of biquad_step. The history
// holds the floats' values widened to double, so that the recursion's path from one output to
// the next is the multiply, the two subtractions and the rounding only: the denormal flush is
// decided from the unrounded sum alongside the rounding (a sum rounds to a denormal or zero
// exactly when its magnitude is below kRoundsBelowNormal) and gives +0, as flush_denormal does.
struct SectionState {
  double gain;
  double x0, x1, x2, y0, y1, y2;

  double step(const WideCoefficients& c, double x) {
    x2 = x1;
    x1 = x0;
    y2 = y1;
    y1 = y0;
    x0 = sp(gain * x);
    const double y = c.b0 * x0 + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
    const double rounded = sp(y);
    y0 = std::fabs(y) < kRoundsBelowNormal ? 0.0 : rounded;
    return y0;
  }
};

inline SectionState load_section(const Biquad& s) { return {s.gain, s.x0, s.x1, s.x2, s.y0, s.y1, s.y2}; }

inline void store_section(Biquad& s, const SectionState& h, const BiquadCoefficients& c) {
  set_coefficients(s, c);
  s.x0 = static_cast<float>(h.x0);
  s.x1 = static_cast<float>(h.x1);
  s.x2 = static_cast<float>(h.x2);
  s.y0 = static_cast<float>(h.y0);
  s.y1 = static_cast<float>(h.y1);
  s.y2 = static_cast<float>(h.y2);
  s.out = s.y0;
}

// One filter's run as run_sections steps it: its two sections' history, frame j's coefficients
// wide[stretch_of[j]], the mix, the input a and the output.
struct SectionsRun {
  SectionState one;
  SectionState two;
  const WideCoefficients* wide;
  const std::uint8_t* stretch_of;
  double mix;
  const float* a;
  float* out;
};

// Both sections and the mix over frames 0 .. n - 1 of one filter's run, leaving the sections'
// history in `run`.
void run_sections(SectionsRun& run, std::int32_t n);

// The same for two filters side by side (two voices' units, or one unit's two slots): their
// recursions are independent, so the processor overlaps one's latency with the other's.
void run_sections_pair(SectionsRun (&runs)[2], std::int32_t n);

}  // namespace pellowin
