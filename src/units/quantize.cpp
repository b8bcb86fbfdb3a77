// Quantize: rounds the input to the nearest multiple of 1/p0, halves rounding up.
#include <cmath>

#include "common/numeric.h"
#include "units/unit_process.h"

namespace pellowin {

float process_quantize(Unit& u) {
  u.slot = u.input_a->slot;
  const float x = u.input_a->value;
  const double steps = u.params[0];
  // Zero steps per unit would divide zero by zero; such a unit passes its input through unchanged.
  if (steps == 0) {
    u.value = x;
    return x;
  }
  u.value = sp(static_cast<double>(sp(std::floor(x * steps + 0.5))) / steps);
  return u.value;
}

// Run kernel: the same arithmetic over the run.
void run_quantize(Unit& u, const float* a, const float*, float* out, std::int32_t n) {
  const double steps = u.params[0];
  for (std::int32_t j = 0; j < n; ++j) {
    const float x = a[j];
    out[j] = steps == 0 ? x : sp(static_cast<double>(sp(std::floor(x * steps + 0.5))) / steps);
  }
}

}  // namespace pellowin
