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

namespace pellowin {

typedef double V2d __attribute__((vector_size(16)));
typedef float V2f __attribute__((vector_size(8)));
typedef std::int64_t V2l __attribute__((vector_size(16)));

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

inline V2l bits2(V2d v) { return pellowin::bit_cast<V2l>(v); }
inline V2d from_bits2(V2l b) { return pellowin::bit_cast<V2d>(b); }

constexpr std::int64_t kSignBit = static_cast<std::int64_t>(0x8000000000000000ull);

// fmod(x, 2) in every lane, as fmod_two gives it, provided every lane's magnitude is below
// 2^53 (no NaN, no infinity); returns false, leaving r undefined, if one is not.
//
// For such x, x / 2 is exact and so is its integer part t, taken here without an integer
// conversion: |x / 2| < 2^52, so adding and subtracting 2^52 rounds it to an integer, from
// which 1 is taken when that rounded up. x - 2t is exact, and gets the sign of x, as fmod's
// result has (a zero result included).
inline bool fmod_two2(V2d x, V2d& r) {
  const V2d magnitude = from_bits2(bits2(x) & ~kSignBit);
  const V2l small = magnitude < splat2(9007199254740992.0);
  if ((small[0] & small[1]) == 0) return false;
  const V2d h = x * 0.5;
  const V2d ha = from_bits2(bits2(h) & ~kSignBit);
  V2d t = (ha + 4503599627370496.0) - 4503599627370496.0;
  t = t - from_bits2(bits2(splat2(1.0)) & (t > ha));
  t = from_bits2(bits2(t) | (bits2(h) & kSignBit));
  const V2d d = x - 2.0 * t;
  r = from_bits2((bits2(d) & ~kSignBit) | (bits2(x) & kSignBit));
  return true;
}

}  // namespace pellowin
