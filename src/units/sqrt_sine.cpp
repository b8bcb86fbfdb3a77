// SqrtSine oscillator: sine of the square root of the scaled time input, so its pitch falls.
#include <cmath>

#include "common/exact_math.h"
#include "common/exact_sine_batch.h"
#include "units/chain_run.h"
#include "common/numeric.h"
#include "units/unit_process.h"

namespace pellowin {

float process_sqrt_sine(Unit& u) {
  u.slot = u.input_a->slot;
  // `phase` scales time here; `frequency` is not used.
  const double s = sin_to_float(std::sqrt((static_cast<double>(u.phase) + 1) * u.input_a->value));
  u.value = sp(s * u.amplitude);
  return u.value;
}

// Run kernel: the run's square roots, then their sines through the batch sine.
void run_sqrt_sine(Unit& u, const float* a, const float*, float* out, std::int32_t n) {
  const double scale = static_cast<double>(u.phase) + 1;
  double x[kRunFrames];
  float s[kRunFrames];
  if (n <= 0) return;  // a run has at least one frame
  for (std::int32_t j = 0; j < n; ++j) x[j] = std::sqrt(scale * a[j]);
  sin_to_float(x, s, static_cast<std::size_t>(n));
  const double amplitude = u.amplitude;
  for (std::int32_t j = 0; j < n; ++j) out[j] = sp(static_cast<double>(s[j]) * amplitude);
}

}  // namespace pellowin
