// Proving the float rounding of an approximation with a known error, and exact powers at rounding midpoints.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "common/exact_math_parts.h"
#include "common/std_compat.h"

namespace pellowin::exact_math {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr float kMaxFloat = std::numeric_limits<float>::max();
// Rounding treats 2^128 as the float after the largest: values from the midpoint
// (2^128 - 2^103) up become infinity.
constexpr double kAfterMaxFloat = 0x1p128;

// Neighbours of a float a >= 0 as doubles.
double float_above(float a) {
  if (std::isinf(a)) return kInf;
  if (a == kMaxFloat) return kAfterMaxFloat;
  return pellowin::bit_cast<float>(pellowin::bit_cast<std::uint32_t>(a) + 1);
}

double float_below(float a) {  // a > 0
  if (std::isinf(a)) return kMaxFloat;
  return pellowin::bit_cast<float>(pellowin::bit_cast<std::uint32_t>(a) - 1);
}

// Midpoints around a float a >= 0: below (0 for a = 0, the sign boundary) and above.
double value_of(float a) { return std::isinf(a) ? kAfterMaxFloat : static_cast<double>(a); }
double midpoint_below(float a) { return a == 0 ? 0.0 : (value_of(a) + float_below(a)) * 0.5; }
double midpoint_above(float a) {
  return std::isinf(a) ? kInf : (static_cast<double>(a) + float_above(a)) * 0.5;
}

// Sign of hi + lo - m, exactly enough: -1, 0 (too close to tell) or +1, with a
// margin `bound` that must be cleared. hi - m is exact when hi is near m
// (within a factor 2); otherwise |hi - m| dominates everything else.
int side(double hi, double lo, double bound, double m) {
  const double d = hi - m;
  const double s = d + lo;
  const double slack = (std::fabs(d) + std::fabs(lo) + bound) * 0x1p-50;
  if (s - bound > slack) return 1;
  if (s + bound < -slack) return -1;
  return 0;
}

struct OddPart {
  std::uint64_t odd;
  std::int64_t exponent;
};

// x = odd 2^exponent for a finite nonzero double |x|.
OddPart odd_part(double x) {
  const std::uint64_t bits = pellowin::bit_cast<std::uint64_t>(std::fabs(x));
  const int field = static_cast<int>(bits >> 52);
  std::uint64_t mant = bits & 0xfffffffffffffull;
  std::int64_t e = field == 0 ? -1074 : field - 1075;
  if (field != 0) mant |= 0x10000000000000ull;
  const int zeros = std::countr_zero(mant);
  return {mant >> zeros, e + zeros};
}

std::uint64_t exact_sqrt_or_zero(std::uint64_t v) {
  // A first guess that the loops below correct. Converted as a signed integer (halved above
  // 2^63), which 32-bit x86 loads without x87 arithmetic.
  const double approx = v < (1ull << 63) ? static_cast<double>(static_cast<std::int64_t>(v))
                                         : 2.0 * static_cast<double>(static_cast<std::int64_t>(v >> 1));
  std::uint64_t s = static_cast<std::uint64_t>(std::sqrt(approx));
  while (s * s > v) --s;
  while ((s + 1) * (s + 1) <= v) ++s;
  return s * s == v ? s : 0;
}

}  // namespace

bool round_proven(double hi, double lo, double bound, float& out) {
  if (std::isnan(hi)) {
    out = static_cast<float>(hi);
    return true;
  }
  if (bound == 0 && lo == 0) {  // exact double: the conversion rounds it correctly
    out = static_cast<float>(hi);
    return true;
  }
  // Rounding to nearest is symmetric: work on the non-negative side.
  const bool negative = hi < 0 || (hi == 0 && lo < 0);
  if (negative) {
    hi = -hi;
    lo = -lo;
  }
  // The candidate: the float nearest to hi + lo itself (hi alone can be a midpoint).
  const float a = round_to_float(hi, lo);
  if (side(hi, lo, bound, midpoint_below(a)) != 1) return false;
  const double above = midpoint_above(a);
  if (!std::isinf(above) && side(hi, lo, bound, above) != -1) return false;
  out = negative ? -a : a;
  return true;
}

float round_to_float(double hi, double lo) {
  const float a = static_cast<float>(hi);
  if (lo == 0 || !std::isfinite(hi) || static_cast<double>(a) == hi) return a;
  // hi is the double nearest to hi + lo, so only a midpoint hi itself can round
  // differently from hi + lo: then lo says on which side the exact value lies.
  const double ahi = std::fabs(hi);
  const float aa = std::fabs(a);
  const double aa_value = value_of(aa);
  const bool toward_above = ahi > aa_value;
  const double neighbour = toward_above ? float_above(aa) : float_below(aa);
  if (ahi != (aa_value + neighbour) * 0.5) return a;
  const float other = neighbour >= kAfterMaxFloat ? std::numeric_limits<float>::infinity()
                                                  : static_cast<float>(neighbour);
  const bool outward = (lo > 0) == (hi > 0);  // the exact value lies beyond hi, away from 0
  const float pick = outward ? std::fmax(aa, other) : std::fmin(aa, other);
  return hi < 0 ? -pick : pick;
}

double nearest_midpoint(double v) {
  const float a = static_cast<float>(v);
  const double below = midpoint_below(a);
  const double above = midpoint_above(a);
  return v - below <= above - v ? below : above;
}

bool power_equals(double x, double y, double m) {
  // x = ox 2^ex and m = om 2^em with odd ox and om. x^y = m exactly means
  // ox^y = om and ex y = em, since odd and power-of-two parts factor uniquely.
  const OddPart xo = odd_part(x);
  const OddPart mo = odd_part(m);
  const OddPart yo = odd_part(y);
  // ex y = ex oy 2^ey, compared with em exactly. |em| is below 200, so with ex != 0
  // only small oy and ey can match, and the products below stay far inside 64 bits.
  std::int64_t v = 0;
  if (xo.exponent != 0) {
    if (yo.odd > (1u << 20)) return false;
    const auto oy = static_cast<std::int64_t>(yo.odd) * (y < 0 ? -1 : 1);
    if (yo.exponent >= 0) {
      if (yo.exponent > 20) return false;
      v = xo.exponent * oy * (std::int64_t{1} << yo.exponent);
    } else {
      // oy is odd, so ex itself must carry the 2^-ey.
      const std::int64_t k = -yo.exponent;
      if (k > 20 || xo.exponent % (std::int64_t{1} << k) != 0) return false;
      v = xo.exponent / (std::int64_t{1} << k) * oy;
    }
  }
  if (v != mo.exponent) return false;
  if (xo.odd == 1) return mo.odd == 1;
  // ox >= 3: ox^y is an odd integer only for y > 0, y = n / 2^k with ox a 2^k-th power r^(2^k),
  // and then it is r^n, which must fit the midpoint's 25 bits.
  if (y < 0) return false;
  std::uint64_t r = xo.odd;
  if (yo.exponent < 0) {
    if (yo.exponent < -6) return false;  // 3^64 > 2^53
    for (std::int64_t i = 0; i < -yo.exponent; ++i) {
      r = exact_sqrt_or_zero(r);
      if (r == 0) return false;
    }
  }
  if (yo.exponent > 5) return false;
  const std::uint64_t n = yo.odd << (yo.exponent > 0 ? yo.exponent : 0);
  if (n > 32) return false;  // 3^32 > 2^50
  std::uint64_t p = 1;
  for (std::uint64_t i = 0; i < n; ++i) {
    p *= r;
    if (p > (1ull << 26)) return false;
  }
  return p == mo.odd;
}

}  // namespace pellowin::exact_math
