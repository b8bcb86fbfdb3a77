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

}  // namespace pellowin
