// RampGate: the input times a gain that moves from p2 to p4 inside every period of p0 samples of a note.
#include <cstdint>

#include "common/float_to_int.h"
#include "common/numeric.h"
#include "units/unit_process.h"

namespace pellowin {

namespace {

// The gate for frame counter value `clock` applied to x.
float ramp_gate(const Unit& u, double x, float clock) {
  const float* p = u.params;
  // Integer sample positions. 64-bit arithmetic keeps the subtractions and the
  // remainder free of overflow whatever the truncations gave.
  const std::int64_t n = truncate_to_int32(clock);  // frame counter since the note started
  const std::int64_t period = truncate_to_int32(p[0]);
  const std::int64_t ramp_start = truncate_to_int32(static_cast<double>(p[0]) * p[1]);
  const std::int64_t ramp_length = truncate_to_int32(static_cast<double>(p[0]) * p[3]) - ramp_start;
  // A period shorter than one sample has no position to ramp in: the gate stays open.
  if (period == 0) return sp(x);
  const std::int64_t r = n % period - ramp_start;
  // A ramp of zero length is a step from p2 to p4 at the ramp start.
  float g;
  if (ramp_length == 0) {
    g = r >= 0 ? 1.0f : 0.0f;
  } else {
    g = sp(static_cast<double>(r) / static_cast<double>(ramp_length));
    if (g < 0.0f) g = 0.0f;
    if (g > 1.0f) g = 1.0f;
  }
  const float w = sp((1 - static_cast<double>(g)) * p[2] + static_cast<double>(g) * p[4]);
  return sp(static_cast<double>(w) * x);
}

}  // namespace

float process_ramp_gate(Unit& u) {
  u.slot = u.input_a->slot;
  u.value = ramp_gate(u, u.input_a->value, u.input_b->value);
  return u.value;
}

// Run kernel: the clock is read from `b`.
void run_ramp_gate(Unit& u, const float* a, const float* b, float* out, std::int32_t n) {
  for (std::int32_t j = 0; j < n; ++j) out[j] = ramp_gate(u, a[j], b[j]);
}

}  // namespace pellowin
