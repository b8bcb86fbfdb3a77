// Float-to-integer truncation that never leaves the range of a 32-bit signed integer.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace pellowin {

// Truncates toward zero, as the hardware conversion does. A NaN or a value
// outside the signed 32-bit range gives the hardware's "integer indefinite"
// result, INT32_MIN, instead of an undefined conversion.
inline std::int32_t truncate_to_int32(double v) {
  if (!(v > -2147483649.0 && v < 2147483648.0)) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

}  // namespace pellowin
