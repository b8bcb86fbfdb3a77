// Correctly rounded float results of sin, cos, exp, log and pow computed with MPFR, for checking the synth's own.
#pragma once

namespace pellowin::testing {

enum class MathFunction { Sin, Cos, Exp, Log, Pow };

const char* name_of(MathFunction f);

// The float nearest to the exact f(x) (f(x, y) for Pow), ties to even, with the C
// library's special values.
float mpfr_to_float(MathFunction f, double x, double y = 0.0);

// |estimate - exact f(x)| as a double (rounded upward enough for comparisons with bounds).
double mpfr_error_of(MathFunction f, double x, double y, double hi, double lo);

// The distance from exact f(x) to the nearest float rounding midpoint, in units of
// the float spacing there, as log2 (about -25 for an ordinary argument; lower is harder).
double mpfr_log2_midpoint_distance(MathFunction f, double x, double y = 0.0);

// Inverse functions, correctly rounded to double, for building arguments whose
// results land near a chosen value: asin and acos plus y whole turns, log, exp,
// and v^(1/y) for Pow.
double mpfr_inverse(MathFunction f, double v, double y = 0.0);

}  // namespace pellowin::testing
