// ParabolicShaper: the arch 4x(1 - |x|) mixed with the dry input by p0.
#include <cmath>

#include "common/numeric.h"
#include "units/unit_process.h"

namespace pellowin {

float process_parabolic_shaper(Unit& u) {
  u.slot = u.input_a->slot;
  const double x = u.input_a->value;
  const double dry = u.params[0];
  const double q = sp(1 - static_cast<double>(sp(std::fabs(x))));
  u.value = sp(((q * x) * (1 - dry)) * 4 + dry * x);
  return u.value;
}

// Run kernel: the same arithmetic over the run.
void run_parabolic_shaper(Unit& u, const float* a, const float*, float* out, std::int32_t n) {
  const double dry = u.params[0];
  for (std::int32_t j = 0; j < n; ++j) {
    const double x = a[j];
    const double q = sp(1 - static_cast<double>(sp(std::fabs(x))));
    out[j] = sp(((q * x) * (1 - dry)) * 4 + dry * x);
  }
}

}  // namespace pellowin
