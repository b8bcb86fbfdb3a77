// Sine, cosine, exponential, logarithm and power rounded correctly to float: fast estimate, proof, precise fallback.
#include "common/exact_math.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "common/exact_math_parts.h"
#include "common/std_compat.h"

namespace pellowin {

namespace exact_math {

namespace {

// pi/2 = C1 + C2 + C3 + (below 2^-122): C1 and C2 hold 33 bits, so k C1 and k C2
// are exact for |k| < 2^20.
constexpr double kHalfPi1 = 0x1.921fb54400000p+0;
constexpr double kHalfPi2 = 0x1.0b4611a600000p-34;
constexpr double kHalfPi3 = 0x1.3198a2e037073p-69;
constexpr double kQuarterPi = 0x1.921fb54442d18p-1;  // just below pi/4
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
constexpr double kCodyWaiteLimit = 0x1p20;

// ln 2 = L1 + L2 + L3 + (below 2^-157); L1 holds 42 bits, so k L1 is exact for |k| < 2^11.
constexpr double kLn2_1 = 0x1.62e42fefa3800p-1;
constexpr double kLn2_2 = 0x1.ef35793c76730p-45;
constexpr double kLn2_3 = 0x1.f97b57a079a19p-103;
constexpr double kInvLn2 = 0x1.71547652b82fep+0;
constexpr double kSqrt2 = 0x1.6a09e667f3bcdp+0;

// Adding and subtracting 1.5 2^52 rounds a double below 2^51 in magnitude to an integer.
constexpr double kRoundingShifter = 0x1.8p52;
double nearest_integer(double v) { return (v + kRoundingShifter) - kRoundingShifter; }

// 1/n! as double-doubles, n = 0..30.
constexpr DoubleDouble kInverseFactorial[31] = {
    {0x1.0000000000000p+0, 0x0.0p+0},
    {0x1.0000000000000p+0, 0x0.0p+0},
    {0x1.0000000000000p-1, 0x0.0p+0},
    {0x1.5555555555555p-3, 0x1.5555555555555p-57},
    {0x1.5555555555555p-5, 0x1.5555555555555p-59},
    {0x1.1111111111111p-7, 0x1.1111111111111p-63},
    {0x1.6c16c16c16c17p-10, -0x1.f49f49f49f49fp-65},
    {0x1.a01a01a01a01ap-13, 0x1.a01a01a01a01ap-73},
    {0x1.a01a01a01a01ap-16, 0x1.a01a01a01a01ap-76},
    {0x1.71de3a556c734p-19, -0x1.c154f8ddc6c00p-73},
    {0x1.27e4fb7789f5cp-22, 0x1.cbbc05b4fa99ap-76},
    {0x1.ae64567f544e4p-26, -0x1.c062e06d1f209p-80},
    {0x1.1eed8eff8d898p-29, -0x1.2aec959e14c06p-83},
    {0x1.6124613a86d09p-33, 0x1.f28e0cc748ebep-87},
    {0x1.93974a8c07c9dp-37, 0x1.05d6f8a2efd1fp-92},
    {0x1.ae7f3e733b81fp-41, 0x1.1d8656b0ee8cbp-97},
    {0x1.ae7f3e733b81fp-45, 0x1.1d8656b0ee8cbp-101},
    {0x1.952c77030ad4ap-49, 0x1.ac981465ddc6cp-103},
    {0x1.6827863b97d97p-53, 0x1.eec01221a8b0bp-107},
    {0x1.2f49b46814157p-57, 0x1.2650f61dbdcb4p-112},
    {0x1.e542ba4020225p-62, 0x1.ea72b4afe3c2fp-120},
    {0x1.71b8ef6dcf572p-66, -0x1.d043ae40c4647p-120},
    {0x1.0ce396db7f853p-70, -0x1.aebcdbd20331cp-124},
    {0x1.761b41316381ap-75, -0x1.3423c7d91404fp-130},
    {0x1.f2cf01972f578p-80, -0x1.9ada5fcc1ab14p-135},
    {0x1.3f3ccdd165fa9p-84, -0x1.58ddadf344487p-139},
    {0x1.88e85fc6a4e5ap-89, -0x1.71c37ebd16540p-143},
    {0x1.d1ab1c2dccea3p-94, 0x1.054d0c78aea14p-149},
    {0x1.0a18a2635085dp-98, 0x1.b9e2e28e1aa54p-153},
    {0x1.259f98b4358adp-103, 0x1.eaf8c39dd9bc5p-157},
    {0x1.3932c5047d60ep-108, 0x1.832b7b530a627p-162},
};

// 1/(2j + 1) as double-doubles, j = 0..22.
constexpr DoubleDouble kInverseOdd[23] = {
    {0x1.0000000000000p+0, 0x0.0p+0},
    {0x1.5555555555555p-2, 0x1.5555555555555p-56},
    {0x1.999999999999ap-3, -0x1.999999999999ap-57},
    {0x1.2492492492492p-3, 0x1.2492492492492p-57},
    {0x1.c71c71c71c71cp-4, 0x1.c71c71c71c71cp-58},
    {0x1.745d1745d1746p-4, -0x1.745d1745d1746p-59},
    {0x1.3b13b13b13b14p-4, -0x1.3b13b13b13b14p-58},
    {0x1.1111111111111p-4, 0x1.1111111111111p-60},
    {0x1.e1e1e1e1e1e1ep-5, 0x1.e1e1e1e1e1e1ep-61},
    {0x1.af286bca1af28p-5, 0x1.af286bca1af28p-59},
    {0x1.8618618618618p-5, 0x1.8618618618618p-59},
    {0x1.642c8590b2164p-5, 0x1.642c8590b2164p-60},
    {0x1.47ae147ae147bp-5, -0x1.eb851eb851eb8p-61},
    {0x1.2f684bda12f68p-5, 0x1.2f684bda12f68p-59},
    {0x1.1a7b9611a7b96p-5, 0x1.1a7b9611a7b96p-61},
    {0x1.0842108421084p-5, 0x1.0842108421084p-60},
    {0x1.f07c1f07c1f08p-6, -0x1.f07c1f07c1f08p-61},
    {0x1.d41d41d41d41dp-6, 0x1.0750750750750p-60},
    {0x1.bacf914c1bad0p-6, -0x1.bacf914c1bad0p-60},
    {0x1.a41a41a41a41ap-6, 0x1.0690690690690p-60},
    {0x1.8f9c18f9c18fap-6, -0x1.f3831f3831f38p-61},
    {0x1.7d05f417d05f4p-6, 0x1.7d05f417d05f4p-62},
    {0x1.6c16c16c16c17p-6, -0x1.f49f49f49f49fp-61},
};

double power_of_two(int k) {  // a normal double: -1022 <= k <= 1023
  return pellowin::bit_cast<double>(static_cast<std::uint64_t>(k + 1023) << 52);
}

// ---- Fast estimates -------------------------------------------------------------

// Reduction for the fast path: x = n pi/2 + r, with |r - exact| <= r_bound.
struct FastAngle {
  int quadrant;
  double r;
  double r_bound;
};

FastAngle fast_angle(double x) {
  const double ax = std::fabs(x);
  if (ax <= kQuarterPi) return {0, x, 0.0};
  if (ax < kCodyWaiteLimit) {
    // k < 2^20: k C1 and k C2 are exact, and x - k C1 is exact (the two are within
    // a factor 2). Errors: u and v rounded (2^-53 |u|, 2^-53 |v| < 2^-101), r rounded
    // (2^-53 |r|), C1 + C2 + C3 off pi/2 by 2^-122 (k times that < 2^-102).
    const double k = nearest_integer(x * kTwoOverPi);
    const double t = x - k * kHalfPi1;
    const double u = t - k * kHalfPi2;
    const double v = k * kHalfPi3;
    const double r = u - v;
    const int quadrant = static_cast<int>(static_cast<std::int64_t>(k) & 3);
    return {quadrant, r, 0x1p-53 * (std::fabs(u) + std::fabs(r)) + 0x1p-100};
  }
  const ReducedAngle reduced = reduce_angle(x);
  const double r = reduced.r.hi + reduced.r.lo;
  return {reduced.quadrant, r, 0x1p-52 * std::fabs(r)};
}

// Taylor polynomials for |r| <= pi/4 (+ a little), the sine to r^13/13!, the cosine to
// r^12/12!: long enough that the estimate nearly always proves its rounding to single, and no
// longer. Truncation: the first term left out bounds it (the series alternate with falling
// terms), r^15/15! <= 2^-45 |sin r| (sin r >= 0.9 r there) and r^14/14! <= 2^-40.7 |cos r|
// (cos r >= 0.7). Evaluated by Estrin's scheme (short dependency chains; the same operations
// in every lane of a vector), with an error of about 2^-52 |v|. The bound below, 2^-40,
// covers both, and a reduction error dr adds at most dr (both derivatives are at most 1).
constexpr double c(int n) { return kInverseFactorial[n].hi; }
constexpr double kTrigPolynomialBound = 0x1p-40;

double sin_polynomial(double r) {
  const double z = r * r;
  const double z2 = z * z;
  const double z4 = z2 * z2;
  // 1/3! - z/5! + z^2/7! - ... - z^5/13!
  const double p01 = c(3) - z * c(5);
  const double p23 = c(7) - z * c(9);
  const double p45 = c(11) - z * c(13);
  const double p = (p01 + z2 * p23) + z4 * p45;
  return r - r * (z * p);
}

double cos_polynomial(double r) {
  const double z = r * r;
  const double z2 = z * z;
  const double z4 = z2 * z2;
  // 1/2! - z/4! + z^2/6! - ... - z^5/12!
  const double p01 = c(2) - z * c(4);
  const double p23 = c(6) - z * c(8);
  const double p45 = c(10) - z * c(12);
  const double p = (p01 + z2 * p23) + z4 * p45;
  return 1 - z * p;
}

Estimate trig_estimate(double x, int quadrant_offset) {
  const FastAngle a = fast_angle(x);
  const int q = (a.quadrant + quadrant_offset) & 3;
  double v = (q & 1) ? cos_polynomial(a.r) : sin_polynomial(a.r);
  if (q & 2) v = -v;
  return {v, kTrigPolynomialBound * std::fabs(v) + a.r_bound};
}

}  // namespace

Estimate sin_estimate(double x) { return trig_estimate(x, 0); }
Estimate cos_estimate(double x) { return trig_estimate(x, 1); }

namespace {

// ln2/64 = M1 + M2 + (below 2^-99); M1 holds 36 bits, so k M1 is exact for |k| < 2^17.
constexpr double kLn2By64_1 = 0x1.62e42fefa0000p-7;
constexpr double kLn2By64_2 = 0x1.cf79abc9e3b3ap-46;
constexpr double kSixtyfourByLn2 = 0x1.71547652b82fep+6;

}  // namespace

// exp(x) = 2^(k/64) exp(r), r = x - k ln2/64, |r| <= ln2/128 (+ rounding of k), |k| < 2^14.
// x - k M1 is exact; r = that - k M2 errs by 2^-53 (|k M2| + |r|) + k 2^-99. The degree-6
// Taylor polynomial truncates below 2^-62; with the table's, the polynomial's and the
// products' roundings the result errs below 2^-51, bounded here by 2^-50.
Estimate exp_estimate(double x) {
  const double k = nearest_integer(x * kSixtyfourByLn2);
  const auto ki = static_cast<std::int64_t>(k);
  const double r_hi = x - k * kLn2By64_1;
  const double k_m2 = k * kLn2By64_2;
  const double r = r_hi - k_m2;
  const double r2 = r * r;
  const double p = (1 + r) + r2 * ((c(2) + r * c(3)) + r2 * ((c(4) + r * c(5)) + r2 * c(6)));
  const double scale = power_of_two(static_cast<int>(ki >> 6));  // floor division by 64
  const double y = (kExp2Sixtyfourths[ki & 63] * p) * scale;
  const double r_bound = 0x1p-53 * (std::fabs(k_m2) + std::fabs(r)) + 0x1p-84;
  return {y, y * (0x1p-50 + r_bound * 1.01)};
}

// 2^y = 2^(k/64) 2^r, k = nearest(64 y), r = y - k/64 exact (|r| <= 1/128, a multiple of
// y's spacing), |k| < 2^14. 2^r = exp(r ln 2): the product errs by 2^-52 of itself, below
// 2^-59; then the same polynomial, table and bound as exp.
Estimate exp2_estimate(double y) {
  const double k = nearest_integer(y * 64);
  const auto ki = static_cast<std::int64_t>(k);
  const double r = (y - k * 0x1p-6) * 0x1.62e42fefa39efp-1;
  const double r2 = r * r;
  const double p = (1 + r) + r2 * ((c(2) + r * c(3)) + r2 * ((c(4) + r * c(5)) + r2 * c(6)));
  const double scale = power_of_two(static_cast<int>(ki >> 6));
  const double v = (kExp2Sixtyfourths[ki & 63] * p) * scale;
  return {v, v * (0x1p-50 + 0x1p-58)};
}

namespace {

// x = 2^e m with m in [sqrt(1/2), sqrt(2)).
struct LogSplit {
  int e;
  double m;
};

LogSplit log_split(double x) {
  int adjust = 0;
  if (x < 0x1p-1022) {  // subnormal: scale into the normal range first
    x *= 0x1p54;
    adjust = -54;
  }
  const std::uint64_t bits = pellowin::bit_cast<std::uint64_t>(x);
  int e = static_cast<int>(bits >> 52) - 1023 + adjust;
  double m = pellowin::bit_cast<double>((bits & 0xfffffffffffffull) | 0x3ff0000000000000ull);
  if (m > kSqrt2) {
    m *= 0.5;
    ++e;
  }
  return {e, m};
}

}  // namespace

// ln x = e ln 2 + ln m, ln m = 2 atanh(s) = 2 (s + s^3/3 + s^5/5 + ...), s = (m - 1)/(m + 1),
// |s| <= 0.1716. m - 1 is exact; s carries 2^-51.9 relative error, which ln m inherits
// (ln m >= 2 s in magnitude); the series truncates below 2^-60 relative.
Estimate log_estimate(double x) {
  const LogSplit split = log_split(x);
  const double f = split.m - 1;
  const double s = f / (split.m + 1);
  const double z = s * s;
  const double z2 = z * z;
  const double z4 = z2 * z2;
  const auto o = [](int j) { return kInverseOdd[j].hi; };
  // 1/3 + z/5 + ... + z^9/21, by Estrin's scheme.
  const double p = ((o(1) + z * o(2)) + z2 * (o(3) + z * o(4))) +
                   z4 * (((o(5) + z * o(6)) + z2 * (o(7) + z * o(8))) + z4 * (o(9) + z * o(10)));
  const double two_s = 2 * s;
  const double log_m = two_s + two_s * (z * p);
  const double e = split.e;
  const double hi = e * kLn2_1;  // exact
  const double lo = e * kLn2_2 + log_m;
  const double y = hi + lo;
  const double bound = 0x1p-51 * std::fabs(log_m) + 0x1p-53 * (std::fabs(lo) + std::fabs(y)) +
                       std::fabs(e) * 0x1p-96;
  return {y, bound};
}

// x^y = exp(t), t = y ln x: an error dt in t becomes a relative error of about dt.
Estimate pow_from_log(Estimate l, double y) {
  const double t = y * l.value;
  const double t_bound = std::fabs(y) * l.bound + 0x1p-53 * std::fabs(t);
  const Estimate e = exp_estimate(t);
  return {e.value, e.bound + e.value * t_bound * 1.01};
}

Estimate pow_estimate(double x, double y) {
  return x == 2 ? exp2_estimate(y) : pow_from_log(log_estimate(x), y);
}

// ---- Precise estimates -------------------------------------------------------------

namespace {

// c_first - c_(first+2) z + c_(first+4) z^2 - ... up to c_last, c_n = 1/n!, in double-double.
DoubleDouble alternating_factorial_series(DoubleDouble z, int first, int last) {
  DoubleDouble p = kInverseFactorial[last];
  for (int n = last - 2; n >= first; n -= 2) p = dd_add(kInverseFactorial[n], dd_neg(dd_mul(z, p)));
  return p;
}

// |r| <= pi/4: Taylor to r^29 and r^28, truncation below 2^-108 relative; the
// double-double evaluation stays well inside 2^-100.
DoubleDouble sin_dd(DoubleDouble r) {
  const DoubleDouble z = dd_mul(r, r);
  const DoubleDouble p = alternating_factorial_series(z, 3, 29);  // 1/3! - z/5! + ...
  return dd_add(r, dd_neg(dd_mul(r, dd_mul(z, p))));
}

DoubleDouble cos_dd(DoubleDouble r) {
  const DoubleDouble z = dd_mul(r, r);
  const DoubleDouble p = alternating_factorial_series(z, 2, 28);  // 1/2! - z/4! + ...
  return dd_add(DoubleDouble{1.0, 0.0}, dd_neg(dd_mul(z, p)));
}

PreciseEstimate trig_precise(double x, int quadrant_offset) {
  ReducedAngle a{0, {x, 0.0}};
  if (std::fabs(x) > kQuarterPi) a = reduce_angle(x);
  const int q = (a.quadrant + quadrant_offset) & 3;
  DoubleDouble v = (q & 1) ? cos_dd(a.r) : sin_dd(a.r);
  if (q & 2) v = dd_neg(v);
  return {v.hi, v.lo, 0x1p-97 * std::fabs(v.hi)};
}

// exp(a) for a double-double a whose own error is a_bound, -105 <= a <= 90.
PreciseEstimate exp_dd(DoubleDouble a, double a_bound) {
  const double k = nearest_integer(a.hi * kInvLn2);
  DoubleDouble r = {a.hi - k * kLn2_1, 0.0};  // exact
  r = dd_add(r, dd_neg(two_prod(k, kLn2_2)));
  r = dd_add(r, a.lo);
  r = dd_add(r, -k * kLn2_3);
  // |r| <= 0.35: Taylor to r^24 truncates below 2^-115.
  DoubleDouble p = kInverseFactorial[24];
  for (int n = 23; n >= 0; --n) p = dd_add(kInverseFactorial[n], dd_mul(r, p));
  const double scale = power_of_two(static_cast<int>(k));
  const DoubleDouble y = {p.hi * scale, p.lo * scale};
  return {y.hi, y.lo, std::fabs(y.hi) * (0x1p-97 + a_bound * 1.01)};
}

// ln x as a double-double and its error bound.
struct PreciseLog {
  DoubleDouble value;
  double bound;
};

PreciseLog log_dd(double x) {
  const LogSplit split = log_split(x);
  const DoubleDouble f = {split.m - 1, 0.0};  // exact
  const DoubleDouble s = dd_div(f, two_sum(split.m, 1.0));
  const DoubleDouble z = dd_mul(s, s);
  // sum of z^j / (2j + 1), j = 0..22: truncation below 2^-117 relative.
  DoubleDouble p = kInverseOdd[22];
  for (int j = 21; j >= 0; --j) p = dd_add(kInverseOdd[j], dd_mul(z, p));
  DoubleDouble log_m = dd_mul(s, p);
  log_m = {2 * log_m.hi, 2 * log_m.lo};
  const double e = split.e;
  DoubleDouble e_ln2 = dd_add(DoubleDouble{e * kLn2_1, 0.0}, two_prod(e, kLn2_2));
  e_ln2 = dd_add(e_ln2, e * kLn2_3);
  const DoubleDouble y = dd_add(e_ln2, log_m);
  return {y, 0x1p-98 * (std::fabs(log_m.hi) + std::fabs(y.hi))};
}

}  // namespace

PreciseEstimate sin_precise(double x) { return trig_precise(x, 0); }
PreciseEstimate cos_precise(double x) { return trig_precise(x, 1); }
PreciseEstimate exp_precise(double x) { return exp_dd({x, 0.0}, 0.0); }

PreciseEstimate log_precise(double x) {
  const PreciseLog l = log_dd(x);
  return {l.value.hi, l.value.lo, l.bound};
}

PreciseEstimate pow_precise(double x, double y) {
  const PreciseLog l = log_dd(x);
  const DoubleDouble t = dd_mul(l.value, y);
  const double t_bound = std::fabs(y) * l.bound + 0x1p-102 * std::fabs(t.hi);
  return exp_dd(t, t_bound);
}

}  // namespace exact_math

// ---- Correctly rounded results --------------------------------------------------------

namespace {

using exact_math::Estimate;
using exact_math::PreciseEstimate;

// The fast estimate proves the float almost always; the precise one is certain in
// every case seen, and its nearest float is the answer should even that not prove it.
template <typename Fast, typename Precise>
float settle(Fast fast, Precise precise) {
  float out;
  if (exact_math::round_proven_quickly(fast(), out)) return out;
  const PreciseEstimate p = precise();
  if (exact_math::round_proven(p.hi, p.lo, p.bound, out)) return out;
  return exact_math::round_to_float(p.hi, p.lo);
}

// For |x| < 2^-26, sin x = x - x^3/6 differs from x by less than a double's spacing
// there, so it rounds as x does unless x is itself halfway between two floats; then
// the exact value, slightly nearer zero, takes the float nearer zero.
float sin_of_tiny(double x) {
  const float a = static_cast<float>(x);
  if (static_cast<double>(a) == x) return a;
  const float toward = std::nextafter(a, x > a ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity());
  if (x != (static_cast<double>(a) + toward) * 0.5) return a;
  return std::fabs(a) < std::fabs(toward) ? a : toward;
}

float pow_of_positive(double x, double y) {
  float out;
  if (x == 2) {  // the pitch of every note: 2^(n/12)
    // 2^128 overflows; 2^-150 is the tie between 0 and the smallest subnormal, going to 0.
    if (y >= 128) return std::numeric_limits<float>::infinity();
    if (y <= -150) return 0.0f;
    if (exact_math::round_proven_quickly(exact_math::exp2_estimate(y), out)) return out;
  } else {
    // t = y ln x decides overflow and underflow with wide margins: the estimate of t
    // errs by 2^-48 |t| at most, and exp(t) overflows float from t = 88.73 and
    // rounds to 0 below t = -103.98.
    const Estimate l = exact_math::log_estimate(x);
    const double t = y * l.value;
    if (t > 90) return std::numeric_limits<float>::infinity();
    if (t < -105) return 0.0f;
    if (exact_math::round_proven_quickly(exact_math::pow_from_log(l, y), out)) return out;
  }
  const PreciseEstimate p = exact_math::pow_precise(x, y);
  if (exact_math::round_proven(p.hi, p.lo, p.bound, out)) return out;
  // Still undecided: x^y may be exactly the midpoint between two floats (a square, a
  // square root, x itself ...); then ties go to even.
  const double m = exact_math::nearest_midpoint(p.hi + p.lo);
  if (m > 0 && exact_math::power_equals(x, y, m)) return static_cast<float>(m);
  return exact_math::round_to_float(p.hi, p.lo);
}

bool is_odd_integer(double y) { return std::fabs(y) < 0x1p53 && std::fmod(y, 2.0) != 0 && y == std::trunc(y); }

}  // namespace

float sin_to_float(double x) {
  if (!std::isfinite(x)) return static_cast<float>(x - x);  // NaN, as the C library gives
  if (std::fabs(x) < 0x1p-26) return sin_of_tiny(x);
  return settle([x] { return exact_math::sin_estimate(x); }, [x] { return exact_math::sin_precise(x); });
}

float cos_to_float(double x) {
  if (!std::isfinite(x)) return static_cast<float>(x - x);
  return settle([x] { return exact_math::cos_estimate(x); }, [x] { return exact_math::cos_precise(x); });
}

float exp_to_float(double x) {
  if (std::isnan(x)) return static_cast<float>(x);
  // e^89 > 2^128 and e^-104 < 2^-150, half the smallest subnormal float.
  if (x > 89) return std::numeric_limits<float>::infinity();
  if (x < -104) return 0.0f;
  return settle([x] { return exact_math::exp_estimate(x); }, [x] { return exact_math::exp_precise(x); });
}

float log_to_float(double x) {
  if (std::isnan(x)) return static_cast<float>(x);
  if (x < 0) return static_cast<float>((x - x) / (x - x));  // NaN
  if (x == 0) return -std::numeric_limits<float>::infinity();
  if (std::isinf(x)) return static_cast<float>(x);
  return settle([x] { return exact_math::log_estimate(x); }, [x] { return exact_math::log_precise(x); });
}

float pow_to_float(double x, double y) {
  constexpr float kInfF = std::numeric_limits<float>::infinity();
  constexpr double kInfD = std::numeric_limits<double>::infinity();
  if (y == 0 || x == 1) return 1.0f;  // even for a NaN in the other argument
  if (std::isnan(x) || std::isnan(y)) return static_cast<float>(x + y);
  if (x > 0 && x < kInfD && std::fabs(y) < kInfD) return pow_of_positive(x, y);  // the usual case
  const double ax = std::fabs(x);
  if (std::isinf(y)) {
    if (ax == 1) return 1.0f;
    return (ax < 1) == (y < 0) ? kInfF : 0.0f;
  }
  const bool odd = is_odd_integer(y);
  const bool negative = std::signbit(x) && odd;
  if (x == 0 || std::isinf(x)) {
    const bool huge = (x == 0) == (y < 0);  // 0^negative and inf^positive
    const float magnitude = huge ? kInfF : 0.0f;
    return negative ? -magnitude : magnitude;
  }
  if (x < 0 && y != std::trunc(y)) return static_cast<float>((x - x) / (x - x));  // NaN
  const float r = pow_of_positive(ax, y);
  return negative ? -r : r;
}

}  // namespace pellowin
