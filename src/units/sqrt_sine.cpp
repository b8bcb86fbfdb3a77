// SqrtSine oscillator: sine of the square root of the scaled time input, so its pitch falls.
#include <cmath>

#include "common/exact_math.h"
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

}  // namespace pellowin
