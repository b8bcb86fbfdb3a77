// The remainder of x / 2 that the cycles of the oscillators and LFOs take, without a library call.
#pragma once

#include <cstdint>

#include "common/vector_lanes.h"

namespace pellowin {

// Exactly std::fmod(x, 2.0), bit for bit, for every x: the remainder with the quotient
// truncated toward zero, so it has the sign of x.
double fmod_two(double x);

// fmod(x, 2) in every lane of a vector of floats F, as fmod_two gives it for a float argument,
// provided no lane is a NaN or an infinity; returns false, leaving r undefined, if one is. By
// reference, so that it inlines into kernels built for wider vectors without a calling
// convention in between.
//
// The remainder of a float by 2 is a float itself, so it is taken in single precision: below
// 2^24 in magnitude, t = trunc(x / 2) is exact (x / 2 is, and converts to a 32-bit integer), 2t
// is exact and so is x - 2t, the remainder, which has the sign of x or is zero and takes the sign
// of x (as fmod's result does); from 2^24 on every float is even and the remainder is a zero with
// the sign of x.
template <typename F>
__attribute__((always_inline)) inline bool fmod_two_lanes(const F& x, F& r) {
  using I = typename LanesOf<F>::Ints;
  constexpr std::int32_t kMagnitude = 0x7fffffff;
  constexpr std::int32_t kInfinityBits = 0x7f800000;
  constexpr std::int32_t kTwoTo24Bits = 0x4b800000;
  const I x_bits = reinterpret_cast<I>(x);
  const I magnitude = x_bits & kMagnitude;
  if (!every_lane(magnitude < kInfinityBits)) return false;
  const I even = magnitude >= kTwoTo24Bits;  // lanes whose remainder is zero
  // Those lanes are halved to zero before the conversion: half of them would not fit an int32,
  // and converting such a value is undefined (whatever the lane then held is masked off below).
  const F half = reinterpret_cast<F>(reinterpret_cast<I>(x * 0.5f) & ~even);
  const F t = __builtin_convertvector(__builtin_convertvector(half, I), F);
  const F d = x - (t + t);
  r = reinterpret_cast<F>((reinterpret_cast<I>(d) & ~even) | (x_bits & ~kMagnitude));
  return true;
}

}  // namespace pellowin
