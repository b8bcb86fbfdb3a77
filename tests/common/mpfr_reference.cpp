// MPFR evaluations behind the exactness tests of the single-precision maths.
#include "common/mpfr_reference.h"

#include <mpfr.h>

#include <cmath>
#include <limits>

namespace pellowin::testing {

namespace {

// A few hundred bits are far more than any argument here needs: with the ternary
// value the float rounding is exact whatever the precision (see mpfr_to_float).
constexpr mpfr_prec_t kPrecision = 128;

struct Number {
  mpfr_t v;
  explicit Number(mpfr_prec_t precision = kPrecision) { mpfr_init2(v, precision); }
  ~Number() { mpfr_clear(v); }
  Number(const Number&) = delete;
  Number& operator=(const Number&) = delete;
};

int evaluate(MathFunction f, mpfr_t out, double x, double y, mpfr_rnd_t rnd) {
  Number mx(53);
  Number my(53);
  mpfr_set_d(mx.v, x, MPFR_RNDN);
  mpfr_set_d(my.v, y, MPFR_RNDN);
  switch (f) {
    case MathFunction::Sin: return mpfr_sin(out, mx.v, rnd);
    case MathFunction::Cos: return mpfr_cos(out, mx.v, rnd);
    case MathFunction::Exp: return mpfr_exp(out, mx.v, rnd);
    case MathFunction::Log: return mpfr_log(out, mx.v, rnd);
    case MathFunction::Pow: return mpfr_pow(out, mx.v, my.v, rnd);
  }
  return 0;
}

double float_value(float a) {  // infinity stands for 2^128 in rounding
  return std::isinf(a) ? std::copysign(0x1p128, a) : static_cast<double>(a);
}

}  // namespace

const char* name_of(MathFunction f) {
  switch (f) {
    case MathFunction::Sin: return "sin";
    case MathFunction::Cos: return "cos";
    case MathFunction::Exp: return "exp";
    case MathFunction::Log: return "log";
    case MathFunction::Pow: return "pow";
  }
  return "?";
}

float mpfr_to_float(MathFunction f, double x, double y) {
  Number r;
  const int ternary = evaluate(f, r.v, x, y, MPFR_RNDN);
  if (mpfr_nan_p(r.v)) return std::numeric_limits<float>::quiet_NaN();
  // r is the nearest 128-bit number to the exact value. No float midpoint (25 bits)
  // can lie strictly between them, so r rounds like the exact value, unless r is
  // itself a midpoint while inexact: then one step toward the exact value decides.
  if (ternary != 0) {
    const float toward_zero = mpfr_get_flt(r.v, MPFR_RNDZ);
    const float away = mpfr_get_flt(r.v, MPFR_RNDA);
    if (toward_zero != away &&
        mpfr_cmp_d(r.v, (float_value(toward_zero) + float_value(away)) * 0.5) == 0) {
      if (ternary > 0) {
        mpfr_nextbelow(r.v);
      } else {
        mpfr_nextabove(r.v);
      }
    }
  }
  return mpfr_get_flt(r.v, MPFR_RNDN);
}

double mpfr_error_of(MathFunction f, double x, double y, double hi, double lo) {
  Number r(256);
  evaluate(f, r.v, x, y, MPFR_RNDN);
  Number e(256);
  mpfr_set_d(e.v, hi, MPFR_RNDN);
  mpfr_add_d(e.v, e.v, lo, MPFR_RNDN);
  mpfr_sub(e.v, e.v, r.v, MPFR_RNDN);
  mpfr_abs(e.v, e.v, MPFR_RNDN);
  return mpfr_get_d(e.v, MPFR_RNDU);
}

double mpfr_log2_midpoint_distance(MathFunction f, double x, double y) {
  Number r(256);
  evaluate(f, r.v, x, y, MPFR_RNDN);
  if (!mpfr_number_p(r.v) || mpfr_zero_p(r.v)) return 0.0;
  const float toward_zero = mpfr_get_flt(r.v, MPFR_RNDZ);
  const float away = mpfr_get_flt(r.v, MPFR_RNDA);
  if (toward_zero == away) return 0.0;  // exactly a float
  const double a = float_value(toward_zero);
  const double b = float_value(away);
  Number d(256);
  mpfr_sub_d(d.v, r.v, (a + b) * 0.5, MPFR_RNDN);
  mpfr_abs(d.v, d.v, MPFR_RNDN);
  mpfr_div_d(d.v, d.v, std::fabs(b - a), MPFR_RNDN);
  if (mpfr_zero_p(d.v)) return -std::numeric_limits<double>::infinity();
  mpfr_log2(d.v, d.v, MPFR_RNDN);
  return mpfr_get_d(d.v, MPFR_RNDN);
}

double mpfr_inverse(MathFunction f, double v, double y) {
  Number mv(53);
  Number r(53);
  mpfr_set_d(mv.v, v, MPFR_RNDN);
  switch (f) {
    case MathFunction::Sin:
    case MathFunction::Cos: {
      Number angle(256);
      if (f == MathFunction::Sin) {
        mpfr_asin(angle.v, mv.v, MPFR_RNDN);
      } else {
        mpfr_acos(angle.v, mv.v, MPFR_RNDN);
      }
      Number turns(256);
      mpfr_const_pi(turns.v, MPFR_RNDN);
      mpfr_mul_d(turns.v, turns.v, 2 * y, MPFR_RNDN);
      mpfr_add(angle.v, angle.v, turns.v, MPFR_RNDN);
      mpfr_set(r.v, angle.v, MPFR_RNDN);
      break;
    }
    case MathFunction::Exp: mpfr_log(r.v, mv.v, MPFR_RNDN); break;
    case MathFunction::Log: mpfr_exp(r.v, mv.v, MPFR_RNDN); break;
    case MathFunction::Pow: {
      Number e(256);
      mpfr_set_d(e.v, y, MPFR_RNDN);
      mpfr_ui_div(e.v, 1, e.v, MPFR_RNDN);
      Number big(256);
      mpfr_pow(big.v, mv.v, e.v, MPFR_RNDN);
      mpfr_set(r.v, big.v, MPFR_RNDN);
      break;
    }
  }
  return mpfr_get_d(r.v, MPFR_RNDN);
}

}  // namespace pellowin::testing
