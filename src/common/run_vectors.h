// Explicit two-lane vectors for the run kernels, written with GCC/Clang vector extensions.
//
// Two doubles, one SSE2 register: the compiler lowers them to what the target has (SSE2 on
// every x86 build, other vector units elsewhere, scalar code where there is none). Every lane
// does exactly the IEEE operation the scalar code does (the build keeps contraction and
// reassociation off), so a kernel gives the same bits two frames at a time as one at a time.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "common/std_compat.h"
#include "common/vector_lanes.h"

namespace pellowin {

typedef double V2d __attribute__((vector_size(16)));
typedef float V2f __attribute__((vector_size(8)));

inline V2d splat2(double x) { return V2d{x, x}; }

// Two floats widened to double, and two doubles rounded to float (the sp() of a lane).
inline V2d load2(const float* p) {
  V2f f;
  std::memcpy(&f, p, sizeof f);
  return __builtin_convertvector(f, V2d);
}
inline V2d round2(V2d v) { return __builtin_convertvector(__builtin_convertvector(v, V2f), V2d); }
inline void store2(float* p, V2d v) {
  const V2f f = __builtin_convertvector(v, V2f);
  std::memcpy(p, &f, sizeof f);
}

// fmod(x, 2) in every lane of a vector of floats F (I: the same lanes as 32-bit integers), as
// fmod_two gives it for a float argument, provided no lane is a NaN or an infinity; returns false,
// leaving r undefined, if one is. By reference, so that it inlines into kernels built for wider
// vectors without a calling convention in between.
//
// The remainder of a float by 2 is a float itself, so it is taken in single precision: below
// 2^24 in magnitude, t = trunc(x / 2) is exact (x / 2 is, and converts to a 32-bit integer), 2t
// is exact and so is x - 2t, the remainder, which has the sign of x or is zero and takes the sign
// of x (as fmod's result does); from 2^24 on every float is even and the remainder is a zero with
// the sign of x.
template <typename F, typename I>
__attribute__((always_inline)) inline bool fmod_two_lanes(const F& x, F& r) {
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
