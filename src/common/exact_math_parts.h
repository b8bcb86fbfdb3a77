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

// 2^(j/64), j = 0..63, each rounded to double (2^-53 relative).
inline constexpr double kExp2Sixtyfourths[64] = {
    0x1.0000000000000p+0, 0x1.02c9a3e778061p+0, 0x1.059b0d3158574p+0, 0x1.0874518759bc8p+0,
    0x1.0b5586cf9890fp+0, 0x1.0e3ec32d3d1a2p+0, 0x1.11301d0125b51p+0, 0x1.1429aaea92de0p+0,
    0x1.172b83c7d517bp+0, 0x1.1a35beb6fcb75p+0, 0x1.1d4873168b9aap+0, 0x1.2063b88628cd6p+0,
    0x1.2387a6e756238p+0, 0x1.26b4565e27cddp+0, 0x1.29e9df51fdee1p+0, 0x1.2d285a6e4030bp+0,
    0x1.306fe0a31b715p+0, 0x1.33c08b26416ffp+0, 0x1.371a7373aa9cbp+0, 0x1.3a7db34e59ff7p+0,
    0x1.3dea64c123422p+0, 0x1.4160a21f72e2ap+0, 0x1.44e086061892dp+0, 0x1.486a2b5c13cd0p+0,
    0x1.4bfdad5362a27p+0, 0x1.4f9b2769d2ca7p+0, 0x1.5342b569d4f82p+0, 0x1.56f4736b527dap+0,
    0x1.5ab07dd485429p+0, 0x1.5e76f15ad2148p+0, 0x1.6247eb03a5585p+0, 0x1.6623882552225p+0,
    0x1.6a09e667f3bcdp+0, 0x1.6dfb23c651a2fp+0, 0x1.71f75e8ec5f74p+0, 0x1.75feb564267c9p+0,
    0x1.7a11473eb0187p+0, 0x1.7e2f336cf4e62p+0, 0x1.82589994cce13p+0, 0x1.868d99b4492edp+0,
    0x1.8ace5422aa0dbp+0, 0x1.8f1ae99157736p+0, 0x1.93737b0cdc5e5p+0, 0x1.97d829fde4e50p+0,
    0x1.9c49182a3f090p+0, 0x1.a0c667b5de565p+0, 0x1.a5503b23e255dp+0, 0x1.a9e6b5579fdbfp+0,
    0x1.ae89f995ad3adp+0, 0x1.b33a2b84f15fbp+0, 0x1.b7f76f2fb5e47p+0, 0x1.bcc1e904bc1d2p+0,
    0x1.c199bdd85529cp+0, 0x1.c67f12e57d14bp+0, 0x1.cb720dcef9069p+0, 0x1.d072d4a07897cp+0,
    0x1.d5818dcfba487p+0, 0x1.da9e603db3285p+0, 0x1.dfc97337b9b5fp+0, 0x1.e502ee78b3ff6p+0,
    0x1.ea4afa2a490dap+0, 0x1.efa1bee615a27p+0, 0x1.f50765b6e4540p+0, 0x1.fa7c1819e90d8p+0,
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
