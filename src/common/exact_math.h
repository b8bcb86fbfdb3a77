// Sine, cosine, exponential, logarithm and power of doubles, rounded correctly to single precision.
#pragma once

namespace pellowin {

// Each returns the float nearest to the exact mathematical value (ties to even),
// whatever the C library: the same bits on every platform. The argument is any
// double; NaN, infinities, signed zeros, overflow to infinity and results in
// the subnormal float range behave as the C library's double function followed by
// the conversion to float would, were that function exact.
float sin_to_float(double x);
float cos_to_float(double x);
float exp_to_float(double x);
float log_to_float(double x);         // natural logarithm: -inf at +-0, NaN below 0
float pow_to_float(double x, double y);  // the special cases of C99's pow

}  // namespace pellowin
