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

// Run kernels.
namespace {

void run_rational_shape(const float* in, float* out, std::int32_t n, double a) {
  const double a_minus_one = a - 1;
  for (std::int32_t j = 0; j < n; ++j) {
    const double x = in[j];
    const double ax = sp(std::fabs(x));
    out[j] = sp(x * (ax + a) / (1 + (x * x + ax * a_minus_one)));
  }
}

}  // namespace

void run_drive(Unit& u, const float* a, const float*, float* out, std::int32_t n) {
  run_rational_shape(a, out, n, u.drive_curve);
}

void run_waveshaper(Unit& u, const float* a, const float*, float* out, std::int32_t n) {
  run_rational_shape(a, out, n, u.params[0]);
}

}  // namespace pellowin
