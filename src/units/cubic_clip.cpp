// CubicClip: gain (1 + p0) and bias p1, then the cubic 1.5y - 0.5y^3, which is not limited beyond |y| = 1.
#include "common/numeric.h"
#include "units/unit_process.h"

namespace pellowin {

float process_cubic_clip(Unit& u) {
  u.slot = u.input_a->slot;
  const double y =
      sp(static_cast<double>(sp(static_cast<double>(u.params[0]) + 1)) * u.input_a->value + u.params[1]);
  u.value = sp(1.5 * y - y * (0.5 * y * y));
  return u.value;
}

// Run kernel: the same arithmetic over the run.
void run_cubic_clip(Unit& u, const float* a, const float*, float* out, std::int32_t n) {
  const double gain = sp(static_cast<double>(u.params[0]) + 1);
  const double bias = u.params[1];
  for (std::int32_t j = 0; j < n; ++j) {
    const double y = sp(gain * a[j] + bias);
    out[j] = sp(1.5 * y - y * (0.5 * y * y));
  }
}

}  // namespace pellowin
