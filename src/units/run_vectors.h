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

// fmod(x, 2) in every lane of a vector of doubles D (L: the same lanes as 64-bit integers),
// as fmod_two gives it, provided every lane's magnitude is below 2^53 (no NaN, no infinity);
// returns false, leaving r undefined, if one is not. By reference, so that it inlines into
// kernels built for wider vectors without a calling convention in between.
//
// For such x, x / 2 is exact and so is its integer part t, taken here without an integer
// conversion: |x / 2| < 2^52, so adding and subtracting 2^52 rounds it to an integer, from
// which 1 is taken when that rounded up. x - 2t is exact, and gets the sign of x, as fmod's
// result has (a zero result included).
template <typename D, typename L>
__attribute__((always_inline)) inline bool fmod_two_lanes(const D& x, D& r) {
  constexpr int kLanes = sizeof(D) / sizeof(double);
  const L x_bits = reinterpret_cast<L>(x);
  const L small = reinterpret_cast<D>(x_bits & ~kSignBit) < D{} + 9007199254740992.0;
  bool all_small = true;
  for (int k = 0; k < kLanes; ++k) all_small = all_small && small[k] != 0;
  if (!all_small) return false;
  const D h = x * 0.5;
  const L h_bits = reinterpret_cast<L>(h);
  const D ha = reinterpret_cast<D>(h_bits & ~kSignBit);
  D t = (ha + 4503599627370496.0) - 4503599627370496.0;
  t = t - reinterpret_cast<D>(reinterpret_cast<L>(D{} + 1.0) & (t > ha));
  t = reinterpret_cast<D>(reinterpret_cast<L>(t) | (h_bits & kSignBit));
  const D d = x - 2.0 * t;
  r = reinterpret_cast<D>((reinterpret_cast<L>(d) & ~kSignBit) | (x_bits & kSignBit));
  return true;
}

}  // namespace pellowin
