// The stages of the correctly rounded maths: fast estimates, precise estimates and the rounding proof.
#pragma once

#include <bit>
#include <cstdint>

#include "common/double_double.h"
#include "common/std_compat.h"

namespace pellowin::exact_math {

// A value whose exact mathematical counterpart lies within `bound` of it.
struct Estimate {
  double value;
  double bound;
};

// The same with a double-double value hi + lo.
struct PreciseEstimate {
  double hi;
  double lo;
  double bound;
};

// Fast estimates: plain double arithmetic, about 2^-50 relative error.
// Domains: trig any finite x; exp -104 <= x <= 89; log finite x > 0;
// pow finite x > 0 other than 1 and finite y other than 0, with |y ln x| <= 105.
Estimate sin_estimate(double x);
Estimate cos_estimate(double x);
Estimate exp_estimate(double x);
Estimate log_estimate(double x);
Estimate pow_estimate(double x, double y);  // x = 2 goes to exp2_estimate
Estimate exp2_estimate(double y);  // 2^y, -150 < y < 128
// The same from an estimate of ln x; |y ln x| <= 105.
Estimate pow_from_log(Estimate log_x, double y);

// Precise estimates: double-double arithmetic, about 2^-97 relative error
// (2^-88 for pow). Same domains.
PreciseEstimate sin_precise(double x);
PreciseEstimate cos_precise(double x);
PreciseEstimate exp_precise(double x);
PreciseEstimate log_precise(double x);
PreciseEstimate pow_precise(double x, double y);

// Reduces a finite x with |x| >= pi/4 to x = n pi/2 + r, |r| <= pi/4, exactly
// enough for every double: r's relative error stays below 2^-100.
struct ReducedAngle {
  int quadrant;  // n mod 4
  DoubleDouble r;
};
ReducedAngle reduce_angle(double x);

// If every real number within `bound` of hi + lo rounds to the same float,
// stores that float in `out` and returns true; otherwise returns false.
bool round_proven(double hi, double lo, double bound, float& out);

// The quick form for the fast estimates: rounding is monotonic, so when both ends of
// [value - bound, value + bound] (widened for the rounding of the ends themselves)
// give the same float, every value between does. Exact zeros and NaN pass through.
inline bool round_proven_quickly(Estimate e, float& out) {
  const double w = e.bound * (1 + 0x1p-50) + 0x1p-51 * (e.value < 0 ? -e.value : e.value);
  const float lo = static_cast<float>(e.value - w);
  const float hi = static_cast<float>(e.value + w);
  if (pellowin::bit_cast<std::uint32_t>(lo) != pellowin::bit_cast<std::uint32_t>(hi)) return false;
  out = lo;
  return true;
}

// The float nearest to hi + lo exactly (ties to even).
float round_to_float(double hi, double lo);

// The float rounding midpoint nearest to v >= 0 (2^128 - 2^103 above the largest float;
// 0 when v lies below 2^-150, where no midpoint is nearer than zero's).
double nearest_midpoint(double v);

// True if x^y (x > 0) equals the double m exactly; m is a float midpoint.
bool power_equals(double x, double y, double m);

}  // namespace pellowin::exact_math
