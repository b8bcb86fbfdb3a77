// The single-precision maths against MPFR: special values, exact ties, hard arguments, error bounds, random sweeps.
#include "common/exact_math.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <algorithm>
#include <limits>
#include <vector>

#include "common/exact_math_parts.h"
#include "common/exact_exp_batch.h"
#include "common/exact_sine_batch.h"
#include "common/math_arguments.h"
#include "common/mpfr_reference.h"

namespace pellowin {
namespace {

using testing::ArgumentKind;
using testing::ArgumentSource;
using testing::MathArguments;
using testing::MathFunction;
using testing::mpfr_to_float;

// Checks the single-precision functions for bit-exact results. ours() picks the function under
// test, mpfr_to_float supplies the correctly rounded value and same_float compares the two, over
// hand-written tables and over pseudo-random arguments from ArgumentSource. Two tests look inside
// the computation: one probes the rounding decision, the other measures the fast and precise
// estimates against the bounds they report. The array forms are compared with the one-argument
// functions rather than with MPFR, so their correctness rests on the sweep over those functions.
// Seeds are fixed, so a failure repeats.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kInfF = std::numeric_limits<float>::infinity();

#ifdef PELLOWIN_SANITIZED_BUILD
// Divides the argument counts of the random tests only: the sweep drops from 2,000,000 to 40,000
// per function and the bounds check from 100,000 to 2,000. The tables run in full in either build.
constexpr int kSweepScale = 50;  // the sanitizers slow everything down some 20 times
#else
constexpr int kSweepScale = 1;
#endif

// y reaches pow alone; the other functions ignore it. The switch has no default, so a compiler can
// warn when an enumerator is added without a case, and the final return serves only values outside
// the enum.
float ours(MathFunction f, double x, double y) {
  switch (f) {
    case MathFunction::Sin: return sin_to_float(x);
    case MathFunction::Cos: return cos_to_float(x);
    case MathFunction::Exp: return exp_to_float(x);
    case MathFunction::Log: return log_to_float(x);
    case MathFunction::Pow: return pow_to_float(x, y);
  }
  return 0;
}

// Same bits, or both NaN.
::testing::AssertionResult same_float(float got, float want) {
  // Comparing bits tells -0.0f from 0.0f, which == would call equal, and the tables depend on
  // that. NaNs are matched by class because their sign and payload may differ between the two
  // sides.
  if ((std::isnan(got) && std::isnan(want)) || std::bit_cast<std::uint32_t>(got) == std::bit_cast<std::uint32_t>(want)) {
    return ::testing::AssertionSuccess();
  }
  // Hexfloat prints the exact value, so a difference in the last bit stays visible where the
  // default decimal output would show two equal numbers.
  return ::testing::AssertionFailure() << "got " << std::hexfloat << got << ", want " << want;
}

// One table row. y matters for Pow only, and tables that take their expected value from MPFR fill
// want with an unread 0.
struct Case {
  MathFunction f;
  double x;
  double y;
  float want;
};

// C99's special values (pow after Annex F.9.4.4), signed zeros, overflow and underflow.
TEST(ExactMath, SpecialValuesFollowTheCLibrary) {
  // 2^-1074, far below 2^-150, half the smallest float subnormal. Its sine therefore rounds to
  // zero, and the row with -min_sub checks that the sign survives.
  const double min_sub = std::numeric_limits<double>::denorm_min();
  // Several rows straddle a limit. e^-103.9 is about 0.54 of 2^-149, so it rounds up to that
  // subnormal, while e^-104 is under half of it and becomes 0. For a base of -0.0 the sign of the
  // result depends on the exponent being an odd integer: -3 gives -infinity, but -2 and -0.5 give
  // +infinity. 2^60 is even, so -1 raised to it is +1.
  const Case cases[] = {
      {MathFunction::Sin, 0.0, 0, 0.0f},        {MathFunction::Sin, -0.0, 0, -0.0f},
      {MathFunction::Sin, kInf, 0, NAN},        {MathFunction::Sin, -kInf, 0, NAN},
      {MathFunction::Sin, kNaN, 0, NAN},        {MathFunction::Sin, -min_sub, 0, -0.0f},
      {MathFunction::Cos, -0.0, 0, 1.0f},       {MathFunction::Cos, kInf, 0, NAN},
      {MathFunction::Cos, kNaN, 0, NAN},        {MathFunction::Exp, 0.0, 0, 1.0f},
      {MathFunction::Exp, -0.0, 0, 1.0f},       {MathFunction::Exp, kInf, 0, kInfF},
      {MathFunction::Exp, -kInf, 0, 0.0f},      {MathFunction::Exp, kNaN, 0, NAN},
      {MathFunction::Exp, 1000, 0, kInfF},      {MathFunction::Exp, -1000, 0, 0.0f},
      {MathFunction::Exp, 88.8, 0, kInfF},      {MathFunction::Exp, -103.9, 0, 0x1p-149f},
      {MathFunction::Exp, -104.0, 0, 0.0f},     {MathFunction::Log, 1.0, 0, 0.0f},
      {MathFunction::Log, 0.0, 0, -kInfF},      {MathFunction::Log, -0.0, 0, -kInfF},
      {MathFunction::Log, -1.0, 0, NAN},        {MathFunction::Log, -kInf, 0, NAN},
      {MathFunction::Log, kInf, 0, kInfF},      {MathFunction::Log, kNaN, 0, NAN},
      {MathFunction::Pow, kNaN, 0.0, 1.0f},     {MathFunction::Pow, 1.0, kNaN, 1.0f},
      {MathFunction::Pow, 2.0, kNaN, NAN},      {MathFunction::Pow, kNaN, 2.0, NAN},
      {MathFunction::Pow, -0.0, -3, -kInfF},    {MathFunction::Pow, 0.0, -3, kInfF},
      {MathFunction::Pow, -0.0, -2, kInfF},     {MathFunction::Pow, -0.0, -0.5, kInfF},
      {MathFunction::Pow, -0.0, 3, -0.0f},      {MathFunction::Pow, -0.0, 2, 0.0f},
      {MathFunction::Pow, -0.0, 0.5, 0.0f},     {MathFunction::Pow, 0.0, -kInf, kInfF},
      {MathFunction::Pow, -1.0, kInf, 1.0f},    {MathFunction::Pow, -1.0, -kInf, 1.0f},
      {MathFunction::Pow, 0.5, -kInf, kInfF},   {MathFunction::Pow, 2.0, -kInf, 0.0f},
      {MathFunction::Pow, 0.5, kInf, 0.0f},     {MathFunction::Pow, -2.0, kInf, kInfF},
      {MathFunction::Pow, -kInf, -3, -0.0f},    {MathFunction::Pow, -kInf, -2, 0.0f},
      {MathFunction::Pow, -kInf, 3, -kInfF},    {MathFunction::Pow, -kInf, 2.5, kInfF},
      {MathFunction::Pow, kInf, -1, 0.0f},      {MathFunction::Pow, kInf, 0.5, kInfF},
      {MathFunction::Pow, -2.0, 0.5, NAN},      {MathFunction::Pow, -2.0, 3, -8.0f},
      {MathFunction::Pow, -2.0, -2, 0.25f},     {MathFunction::Pow, -1.0, 0x1p60, 1.0f},
      {MathFunction::Pow, 10.0, 39, kInfF},     {MathFunction::Pow, 10.0, -46, 0.0f},
      {MathFunction::Pow, 2.0, 1e300, kInfF},   {MathFunction::Pow, 0.5, 1e300, 0.0f},
  };
  for (const Case& c : cases) {
    // The expectations sit in a loop and share one source line, so the trace is what tells which
    // row failed.
    SCOPED_TRACE(::testing::Message() << name_of(c.f) << "(" << c.x << ", " << c.y << ")");
    EXPECT_TRUE(same_float(ours(c.f, c.x, c.y), c.want));
    EXPECT_TRUE(same_float(mpfr_to_float(c.f, c.x, c.y), c.want));  // the table itself
  }
}

// Results exactly halfway between two floats: only pow can land there (x^y rational),
// and then the tie goes to the even float. sin(x) of a tiny midpoint x lies just inside it.
TEST(ExactMath, ExactMidpointsRoundToEvenAndNearMissesDoNot) {
  // Floats in [1, 2) are 2^-23 apart, so m lies half a step above 1 + 2^-11. (1 + 2^-12)^2 is
  // exactly m. m needs 25 bits, so m * m fits a double without rounding and its square root is
  // exactly m again. Adding 2^-52 to the base 1 + 2^-12 lifts the square just past the tie, and
  // the result rounds up instead.
  const double m = 1 + 0x1p-11 + 0x1p-24;  // a midpoint; its even neighbour is 1 + 2^-11
  // The arguments computed here must be exact in double, or the tie would be lost before the
  // function is called: 2^-75 * 2^-75 is exactly 2^-150, and the largest float plus 2^103 is
  // exactly half a step above it. Adding only 2^102, a quarter step, must still give the largest
  // float.
  const Case cases[] = {
      {MathFunction::Pow, 1 + 0x1p-12, 2, static_cast<float>(1 + 0x1p-11)},
      {MathFunction::Pow, m * m, 0.5, static_cast<float>(1 + 0x1p-11)},
      {MathFunction::Pow, m, 1, static_cast<float>(1 + 0x1p-11)},
      {MathFunction::Pow, 1 + 0x1p-12 + 0x1p-52, 2, static_cast<float>(1 + 0x1p-11 + 0x1p-23)},
      {MathFunction::Pow, 2.0, -150, 0.0f},          // 2^-150: between 0 and the smallest subnormal
      {MathFunction::Pow, 2.0, -149, 0x1p-149f},
      {MathFunction::Pow, 3 * 0x1p-50, 3, 0x1.cp-146f},  // 13.5 2^-149, a subnormal tie: 14 2^-149
      {MathFunction::Pow, 3 * 0x1p-150, 1, 0x1p-148f},    // 1.5 2^-149: 2 2^-149
      {MathFunction::Pow, 0x1.fffffep+127 + 0x1p103, 1, kInfF},  // the midpoint above the largest float
      {MathFunction::Pow, 0x1.fffffep+127 + 0x1p102, 1, 0x1.fffffep+127f},
      {MathFunction::Pow, 0x1p-75 * 0x1p-75, 1, 0.0f},
      {MathFunction::Pow, 3.0, 0.5 * 4, 9.0f},
      {MathFunction::Pow, 81.0, 0.25, 3.0f},
      {MathFunction::Sin, m * 0x1p-40, 0, static_cast<float>((1 + 0x1p-11) * 0x1p-40)},
      {MathFunction::Sin, -m * 0x1p-140, 0, static_cast<float>(-(1 + 0x1p-11) * 0x1p-140)},
      {MathFunction::Sin, 0x1p-150, 0, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << name_of(c.f) << "(" << std::hexfloat << c.x << ", " << c.y << ")");
    // Ours is held to the reference and the reference to the table, so a failure shows whether the
    // function or the expected column is off.
    const float reference = mpfr_to_float(c.f, c.x, c.y);
    EXPECT_TRUE(same_float(ours(c.f, c.x, c.y), reference));
    EXPECT_TRUE(same_float(reference, c.want));
  }
}

// Arguments that stress one stage or another: the double nearest a multiple of pi/2
// (Kahan and McDonald's), the largest doubles, the chorus's huge phases, thresholds of exp,
// logarithms next to 1, subnormals, and powers with large exponents.
TEST(ExactMath, HardArgumentsAgreeWithMpfr) {
  const double max = std::numeric_limits<double>::max();
  // The last column is unread; MPFR alone decides. The two exp arguments near 88.7228 lie on
  // opposite sides of the point where rounding reaches infinity, about 88.72283908: the first
  // stays finite and the second overflows. (1 + 2^-52)^(2^58) is about e^64, so any error in the
  // logarithm is multiplied by 2^58 before the exponential.
  const Case cases[] = {
      {MathFunction::Sin, 0x1.6ac5b262ca1ffp+849, 0, 0},
      {MathFunction::Cos, 0x1.6ac5b262ca1ffp+849, 0, 0},
      {MathFunction::Sin, -0x1.6ac5b262ca1ffp+849, 0, 0},
      {MathFunction::Sin, 0x1.921fb54442d18p+0, 0, 0},
      {MathFunction::Cos, 0x1.921fb54442d18p+0, 0, 0},
      {MathFunction::Sin, 0x1.921fb54442d18p+1, 0, 0},
      {MathFunction::Cos, 0x1.921fb54442d18p+19, 0, 0},
      {MathFunction::Sin, 0x1.921fb54442d18p+20, 0, 0},
      {MathFunction::Sin, 0x1.921fb54442d18p-1, 0, 0},
      {MathFunction::Sin, max, 0, 0},
      {MathFunction::Cos, max, 0, 0},
      {MathFunction::Sin, 0x1p1023, 0, 0},
      {MathFunction::Sin, 1e11, 0, 0},
      {MathFunction::Sin, 88200000000.0, 0, 0},
      {MathFunction::Sin, 0x1p-26, 0, 0},
      {MathFunction::Sin, 0x1.fffffffffffffp-27, 0, 0},
      {MathFunction::Cos, 0x1p-13, 0, 0},
      {MathFunction::Exp, 0x1.62e42fefa39efp+6, 0, 0},  // ln(DBL_MAX) neighbourhood
      {MathFunction::Exp, 88.72283905206835, 0, 0},      // the float overflow threshold
      {MathFunction::Exp, 88.72283935546875, 0, 0},
      {MathFunction::Exp, -103.97207708399179, 0, 0},    // ln(2^-150)
      {MathFunction::Exp, -87.33654475055310, 0, 0},     // ln(2^-126)
      {MathFunction::Exp, 0x1p-60, 0, 0},
      {MathFunction::Exp, -0x1p-25, 0, 0},
      {MathFunction::Log, 1 + 0x1p-52, 0, 0},
      {MathFunction::Log, 1 - 0x1p-53, 0, 0},
      {MathFunction::Log, std::numeric_limits<double>::denorm_min(), 0, 0},
      {MathFunction::Log, max, 0, 0},
      {MathFunction::Log, 0x1.6a09e667f3bcdp+0, 0, 0},
      {MathFunction::Log, 10.0, 0, 0},
      {MathFunction::Pow, 1 + 0x1p-52, 0x1p58, 0},
      {MathFunction::Pow, 1 - 0x1p-53, -0x1p60, 0},
      {MathFunction::Pow, 2.0, 127.99999999, 0},
      {MathFunction::Pow, 2.0, -149.5, 0},
      {MathFunction::Pow, 10.0, 38.5318394191, 0},
      {MathFunction::Pow, 0x1.fffffffffffffp-1, 1e17, 0},
      {MathFunction::Pow, std::numeric_limits<double>::denorm_min(), 0.1, 0},
      {MathFunction::Pow, max, -0.08, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << name_of(c.f) << "(" << std::hexfloat << c.x << ", " << c.y << ")");
    EXPECT_TRUE(same_float(ours(c.f, c.x, c.y), mpfr_to_float(c.f, c.x, c.y)));
  }
}

// The rounding proof must accept a safe interval, refuse one holding a midpoint, and
// handle the midpoint above the largest float and the boundary at zero.
TEST(ExactMath, RoundingProofRefusesIntervalsHoldingAMidpoint) {
  const double mid = 1 + 0x1p-24;  // between 1 and 1 + 2^-23
  // The true value is taken to lie within bound of hi + lo. At mid + 2^-60 a bound of 2^-61 keeps
  // the interval above the midpoint, so 1 + 2^-23 is proven; a bound of 2^-59 reaches across it
  // and must be refused. Around 1.0 a bound of 2^-24 just touches the midpoint, which is also a
  // refusal, while a zero bound means the value is exact and a tie can be settled.
  struct Probe {
    double hi, lo, bound;
    bool proven;
    float out;
  } probes[] = {
      {mid, 0x1p-60, 0x1p-61, true, 1 + 0x1p-23f},
      {mid, -0x1p-60, 0x1p-61, true, 1.0f},
      {mid, 0x1p-60, 0x1p-59, false, 0},
      {mid, 0.0, 0.0, true, 1.0f},  // exact: ties to even
      {1.0, 0.0, 0x1p-26, true, 1.0f},
      {1.0, 0.0, 0x1p-24, false, 0},
      {0x1.fffffep+127 + 0x1p103, 0x1p60, 0x1p59, true, kInfF},
      {0x1.fffffep+127 + 0x1p103, -0x1p60, 0x1p59, true, 0x1.fffffep+127f},
      {0x1p-151, 0.0, 0x1p-152, true, 0.0f},
      {-0x1p-151, 0.0, 0x1p-152, true, -0.0f},
      {0x1p-151, 0.0, 0x1p-150, false, 0},  // could be either sign
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(::testing::Message() << std::hexfloat << p.hi << " + " << p.lo << " +- " << p.bound);
    // A recognisable start value. It is compared only after a proof, so the test leaves open what
    // a refused call stores in out.
    float out = 12345;
    EXPECT_EQ(exact_math::round_proven(p.hi, p.lo, p.bound, out), p.proven);
    if (p.proven) {
      EXPECT_TRUE(same_float(out, p.out));
    }
  }
}

// Both estimates must hold their stated bounds; MPFR measures the actual error.
void check_bounds(MathFunction f, int count) {
  // The function's number is part of the seed, so each function gets its own repeatable stream.
  ArgumentSource source(1000 + static_cast<int>(f));
  // Counts the arguments that pass the domain filters below; both the fast and the precise
  // estimate are checked for each of them.
  int fast_checked = 0;
  for (int i = 0; i < count; ++i) {
    const ArgumentKind kind = i % 3 == 0 ? ArgumentKind::NearMidpoint : (i % 3 == 1 ? ArgumentKind::Synth : ArgumentKind::Wide);
    const MathArguments a = source.next(f, kind);
    const double x = a.x, y = a.y;
    exact_math::Estimate e{};
    exact_math::PreciseEstimate p{};
    switch (f) {
      case MathFunction::Sin: e = exact_math::sin_estimate(x), p = exact_math::sin_precise(x); break;
      case MathFunction::Cos: e = exact_math::cos_estimate(x), p = exact_math::cos_precise(x); break;
      case MathFunction::Exp:
        // The continue belongs to the for loop, so a rejected argument is neither measured nor
        // counted. The kept range reaches just past both ends of the float results, about -103.97
        // and 88.72. Written as a negated range test, it would reject NaN as well.
        if (!(x >= -104 && x <= 89)) continue;
        e = exact_math::exp_estimate(x), p = exact_math::exp_precise(x);
        break;
      case MathFunction::Log:
        // Zero can occur here, from an empty subnormal mantissa for example, and its logarithm is
        // not finite, so there is no error to measure.
        if (!(x > 0)) continue;
        e = exact_math::log_estimate(x), p = exact_math::log_precise(x);
        break;
      case MathFunction::Pow: {
        // A base of 1 or an exponent of 0 makes the power exactly 1; such arguments are left to
        // the comparisons of final results.
        if (!(x > 0) || x == 1 || y == 0) continue;
        // x^y is e^t, so |t| <= 104 keeps roughly the powers a float can hold. For x = 10, y =
        // 38.5 gives t = 88.6 and is kept, while y = 46 gives 105.9 and is dropped. The double
        // logarithm only filters and takes no part in the measured error.
        const double t = y * std::log(x);
        if (!(std::fabs(t) <= 104)) continue;
        e = exact_math::pow_estimate(x, y), p = exact_math::pow_precise(x, y);
        break;
      }
    }
    ++fast_checked;
    // The errors are absolute, like the bounds. The fast estimate is a single double, hence the
    // low part of 0; the precise one is the sum of hi and lo, which must be passed separately
    // because adding them in double would round away the extra precision. mpfr_error_of rounds its
    // result upward, so an excess is not hidden.
    const double fast_error = testing::mpfr_error_of(f, x, y, e.value, 0.0);
    const double precise_error = testing::mpfr_error_of(f, x, y, p.hi, p.lo);
    // A fatal assertion returns from check_bounds only: this function stops at its first excess,
    // and the calling loop goes on to the next function.
    ASSERT_LE(fast_error, e.bound) << name_of(f) << "(" << std::hexfloat << x << ", " << y << ")";
    ASSERT_LE(precise_error, p.bound) << name_of(f) << "(" << std::hexfloat << x << ", " << y << ")";
  }
  // Keeps the test from passing on almost nothing: if the filters dropped half the arguments or
  // more, the bounds would count as unchecked.
  EXPECT_GT(fast_checked, count / 2);
}

TEST(ExactMath, EstimatesHoldTheirErrorBounds) {
  for (MathFunction f : {MathFunction::Sin, MathFunction::Cos, MathFunction::Exp, MathFunction::Log, MathFunction::Pow}) {
    check_bounds(f, 100000 / kSweepScale);
  }
}

// The vector sine, cosine and exponential give the one-argument functions' bits for every
// lane, whether the lane is proven in the vector registers or handed back (out of the fast
// domain, tiny, NaN, infinite): the form this processor runs (eight lanes where it has
// AVX-512, fused where it has FMA), and the four-lane, two-lane and unfused forms that other
// processors run. The lengths leave every size of tail after whole vectors.
TEST(ExactMath, BatchFunctionsMatchTheOneArgumentFunctions) {
  // Pairs an array form with the one-argument function whose bits it must reproduce; f only
  // chooses the arguments and the name in messages.
  struct Case {
    MathFunction f;
    void (*batch)(const double*, float*, std::size_t);
    float (*one)(double);
  };
  // The casts name which overload is meant, since sin_to_float, cos_to_float and exp_to_float each
  // exist for one double and for an array.
  const Case cases[] = {
      {MathFunction::Sin, static_cast<void (*)(const double*, float*, std::size_t)>(sin_to_float),
       static_cast<float (*)(double)>(sin_to_float)},
      {MathFunction::Cos, static_cast<void (*)(const double*, float*, std::size_t)>(cos_to_float),
       static_cast<float (*)(double)>(cos_to_float)},
      {MathFunction::Sin, sin_to_float_two_lanes, static_cast<float (*)(double)>(sin_to_float)},
      {MathFunction::Cos, cos_to_float_two_lanes, static_cast<float (*)(double)>(cos_to_float)},
      {MathFunction::Sin, sin_to_float_four_lanes, static_cast<float (*)(double)>(sin_to_float)},
      {MathFunction::Cos, cos_to_float_four_lanes, static_cast<float (*)(double)>(cos_to_float)},
      {MathFunction::Exp, exp_to_float_four_lanes, static_cast<float (*)(double)>(exp_to_float)},
      {MathFunction::Sin, sin_to_float_unfused, static_cast<float (*)(double)>(sin_to_float)},
      {MathFunction::Cos, cos_to_float_unfused, static_cast<float (*)(double)>(cos_to_float)},
      {MathFunction::Exp, exp_to_float_unfused, static_cast<float (*)(double)>(exp_to_float)},
      {MathFunction::Exp, static_cast<void (*)(const double*, float*, std::size_t)>(exp_to_float),
       static_cast<float (*)(double)>(exp_to_float)},
      {MathFunction::Exp, exp_to_float_two_lanes, static_cast<float (*)(double)>(exp_to_float)},
  };
  for (const Case& c : cases) {
    // The seed is the same for each row, so all forms of one function see identical arguments.
    ArgumentSource source(5);
    std::vector<double> x;
    for (int i = 0; i < 200000 / kSweepScale; ++i) {
      const ArgumentKind kind = i % 3 == 0 ? ArgumentKind::NearMidpoint : (i % 3 == 1 ? ArgumentKind::Synth : ArgumentKind::Wide);
      x.push_back(source.next(c.f, kind).x);
    }
    // Appended last on purpose: the short calls below read from the end and so consist of these
    // values alone. 0x1.6400000000001p+6 is the next double above 89, and -0x1.a000000000001p+6
    // the next below -104, so both sides of those limits are tried.
    for (double special : {0.0, -0.0, kInf, -kInf, kNaN, 0x1p-30, -0x1p-60, 0x1p20, -0x1p20, 0x1.921fb54442d18p-1,
                           0x1.921fb54442d18p+0, 1e11, 89.0, 0x1.6400000000001p+6, 88.72, -104.0,
                           -0x1.a000000000001p+6, -103.97, -87.3, 1000.0, -1000.0}) {
      x.push_back(special);
    }
    std::vector<float> out(x.size());
    // With eight lanes 9 leaves one element over and 14 leaves six; with four lanes 7 leaves
    // three; with two lanes 3 leaves one. 0 must write nothing.
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{5}, std::size_t{7}, std::size_t{9}, std::size_t{14}, x.size()}) {
      // Refilled for each length, so results of an earlier call cannot stand in for elements this
      // call failed to write.
      std::fill(out.begin(), out.end(), 12345.0f);
      // Takes the last n arguments. The starting offset changes with n, so the input does not
      // always begin on a vector boundary.
      c.batch(x.data() + x.size() - n, out.data(), n);
      for (std::size_t i = 0; i < n; ++i) {
        ASSERT_TRUE(same_float(out[i], c.one(x[x.size() - n + i]))) << name_of(c.f) << std::hexfloat << " " << x[x.size() - n + i];
      }
      // The full-length call has no element behind its output to inspect.
      if (n < out.size()) {
        EXPECT_EQ(out[n], 12345.0f);  // nothing written past n
      }
    }
  }
}

// Random sweeps: a tenth of the arguments near midpoints, three tenths from the synth's
// own ranges, the rest over wide ranges. The long run is tests/common/programs/exact_math_sweep.
class ExactMathSweep : public ::testing::TestWithParam<MathFunction> {};

TEST_P(ExactMathSweep, EveryResultMatchesMpfr) {
  const MathFunction f = GetParam();
  // These seeds differ from those of check_bounds, so the two tests draw different arguments.
  ArgumentSource source(77 + static_cast<int>(f));
  const int count = 2000000 / kSweepScale;
  int mismatches = 0;
  for (int i = 0; i < count; ++i) {
    const ArgumentKind kind = i % 10 == 0 ? ArgumentKind::NearMidpoint : (i % 10 < 4 ? ArgumentKind::Synth : ArgumentKind::Wide);
    const MathArguments a = source.next(f, kind);
    const ::testing::AssertionResult same = same_float(ours(f, a.x, a.y), mpfr_to_float(f, a.x, a.y));
    // The counter advances on each mismatch but only the first ten are printed, so a broad failure
    // stays readable while the final expectation still reports the total.
    if (!same && ++mismatches <= 10) ADD_FAILURE() << name_of(f) << "(" << std::hexfloat << a.x << ", " << a.y << "): " << same.message();
  }
  EXPECT_EQ(mismatches, 0);
}

// Makes each function a test of its own, ending in /sin, /cos and so on, which can be filtered and
// run separately. GoogleTest accepts only letters, digits and underscores in such names, and they
// must be unique.
INSTANTIATE_TEST_SUITE_P(AllFunctions, ExactMathSweep,
                         ::testing::Values(MathFunction::Sin, MathFunction::Cos, MathFunction::Exp, MathFunction::Log,
                                           MathFunction::Pow),
                         [](const ::testing::TestParamInfo<MathFunction>& info) { return std::string(testing::name_of(info.param)); });

}  // namespace
}  // namespace pellowin
