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

}  // namespace pellowin
