// The remainder of x / 2 that the cycles of the oscillators and LFOs take, without a library call.
#include "dsp/fmod_two.h"

#include <cmath>
#include <cstdint>

namespace pellowin {

// A remainder of fmod is always exactly representable. For |x| below 2^53, x / 2 and its
// integer part are exact in double, and so is x minus twice that part (the result is a
// multiple of x's last bit and smaller than 2); copysign gives a zero result the sign of
// x, as fmod does. NaN, infinities and larger magnitudes go to fmod itself.
//
// Out of line on purpose, like the library call it stands for: the oscillators' loops are
// tuned with a call at this point.
double fmod_two(double x) {
  const double magnitude = std::fabs(x);
  if (magnitude < 2.0) return x;
  if (magnitude < 9007199254740992.0) {
    const double whole = static_cast<double>(static_cast<std::int64_t>(x * 0.5));
    return std::copysign(x - 2.0 * whole, x);
  }
  return std::fmod(x, 2.0);
}

}  // namespace pellowin
