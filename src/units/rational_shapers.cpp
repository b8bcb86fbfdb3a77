// The rational waveshapers Drive and Waveshaper: slope a at zero, through +-1 at +-1, tending to +-1.
#include <cmath>

#include "common/numeric.h"
#include "units/unit_process.h"

namespace pellowin {

namespace {

float rational_shape(Unit& u, double a) {
  u.slot = u.input_a->slot;
  const double x = u.input_a->value;
  const double ax = sp(std::fabs(x));
  u.value = sp(x * (ax + a) / (1 + (x * x + ax * (a - 1))));
  return u.value;
}

}  // namespace

// p0 is the drive, mapped to the steep curve factor 100 p0^10 + 1 (computed once by init_unit).
float process_drive(Unit& u) { return rational_shape(u, u.drive_curve); }

// p0 is the curve factor itself.
float process_waveshaper(Unit& u) { return rational_shape(u, u.params[0]); }

}  // namespace pellowin
