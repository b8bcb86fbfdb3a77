// Helpers shared by the vector kernels: lane reductions and the choice of the AVX2 forms.
#pragma once

#if (defined(__x86_64__) || defined(__i386__)) && !defined(_WIN32) && !defined(__EMSCRIPTEN__)
#include <immintrin.h>
// Four-lane kernels (one AVX2 register), and for the estimates eight-lane ones (one AVX-512
// register), are built beside the two-lane ones on x86 and chosen when the program starts by what
// the processor has. Not on Windows, whose 32-bit stack GCC does not align for AVX registers, nor
// in the browser.
#define PELLOWIN_HAS_AVX2_KERNELS 1
#endif

#include <cstdint>

namespace pellowin {

// GCC and Clang vector extensions: two lanes (one SSE2 or WebAssembly SIMD register) on every
// build, four (one AVX2 register) where the processor has AVX2, each lane doing exactly the IEEE
// operations that the scalar code would (the build never contracts nor reassociates, and AVX2
// without FMA has nothing to contract into).
struct TwoLanes {
  enum { kLanes = 2 };
  typedef double Doubles __attribute__((vector_size(16)));
  typedef std::int64_t Longs __attribute__((vector_size(16)));
  typedef std::uint64_t Bits __attribute__((vector_size(16)));
  typedef float Floats __attribute__((vector_size(8)));
  typedef std::int32_t Ints __attribute__((vector_size(8)));
};
struct FourLanes {
  enum { kLanes = 4 };
  typedef double Doubles __attribute__((vector_size(32)));
  typedef std::int64_t Longs __attribute__((vector_size(32)));
  typedef std::uint64_t Bits __attribute__((vector_size(32)));
  typedef float Floats __attribute__((vector_size(16)));
  typedef std::int32_t Ints __attribute__((vector_size(16)));
};
struct EightLanes {
  enum { kLanes = 8 };
  typedef double Doubles __attribute__((vector_size(64)));
  typedef std::int64_t Longs __attribute__((vector_size(64)));
  typedef std::uint64_t Bits __attribute__((vector_size(64)));
  typedef float Floats __attribute__((vector_size(32)));
  typedef std::int32_t Ints __attribute__((vector_size(32)));
};

// True when every lane of a comparison result (each lane all ones or all zeros) is set. On x86
// the sign bits of a 16-byte mask are gathered in one instruction (SSE, which every x86 build has);
// a 32-byte mask is first folded onto its halves. Elsewhere the lanes are combined in registers
// (a loop with a short-circuit `&&` over the lanes would make GCC store the vector and read it
// back lane by lane).
template <typename M>
__attribute__((always_inline)) inline bool every_lane(const M& mask) {
  constexpr int kLanes = sizeof(M) / sizeof(mask[0]);
#if defined(__SSE2__)
  if constexpr (sizeof(M) == 64) {
    typedef long long Half __attribute__((vector_size(32)));
    typedef long long Whole __attribute__((vector_size(64)));
    const Whole w = reinterpret_cast<Whole>(mask);
    return every_lane(Half{w[0], w[1], w[2], w[3]} & Half{w[4], w[5], w[6], w[7]});
  } else if constexpr (sizeof(M) == 32) {
    typedef long long Half __attribute__((vector_size(16)));
    typedef long long Whole __attribute__((vector_size(32)));
    const Whole w = reinterpret_cast<Whole>(mask);
    return every_lane(Half{w[0], w[1]} & Half{w[2], w[3]});
  } else if constexpr (sizeof(M) == 16) {
    typedef float Floats __attribute__((vector_size(16)));
    return __builtin_ia32_movmskps(reinterpret_cast<Floats>(mask)) == 0xf;
  }
#endif
  auto all = mask[0];
  for (int j = 1; j < kLanes; ++j) all &= mask[j];
  return all != 0;
}

// True when some lane of a comparison result is set.
template <typename M>
__attribute__((always_inline)) inline bool any_lane(const M& mask) {
  constexpr int kLanes = sizeof(M) / sizeof(mask[0]);
#if defined(__SSE2__)
  if constexpr (sizeof(M) == 16) {
    typedef float Floats __attribute__((vector_size(16)));
    return __builtin_ia32_movmskps(reinterpret_cast<Floats>(mask)) != 0;
  }
#endif
  auto any = mask[0];
  for (int j = 1; j < kLanes; ++j) any |= mask[j];
  return any != 0;
}

// True when every lane of `v` equals its first lane.
template <typename V>
__attribute__((always_inline)) inline bool lanes_equal(const V& v) {
  return every_lane(v == v[0]);
}

// The table entries at the lanes' indices, built in registers. (Filling a vector lane by lane
// makes GCC write the lanes to memory and read them back as a whole, a store that the load
// cannot be forwarded from.) The result goes out through a reference: a four-lane vector must
// not be returned by value from code compiled without AVX.
template <typename L>
__attribute__((always_inline)) inline void gather_lanes(const double* table, const typename L::Longs& index,
                                                        typename L::Doubles& out) {
  if constexpr (L::kLanes == 2) {
    out = typename L::Doubles{table[index[0]], table[index[1]]};
  } else if constexpr (L::kLanes == 4) {
    out = typename L::Doubles{table[index[0]], table[index[1]], table[index[2]], table[index[3]]};
  } else {
    out = typename L::Doubles{table[index[0]], table[index[1]], table[index[2]], table[index[3]],
                              table[index[4]], table[index[5]], table[index[6]], table[index[7]]};
  }
}

#ifdef PELLOWIN_HAS_AVX2_KERNELS
// Whether the processor has AVX2, asked once.
inline bool cpu_has_avx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}

// Whether it has AVX2 and the fused multiply-add, asked once.
inline bool cpu_has_avx2_fma() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("fma") != 0;
  }();
  return has;
}

// Whether it has AVX-512 (the foundation, with the double-word and the 128/256-bit forms that the
// lane masks use) and FMA, asked once.
inline bool cpu_has_avx512() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512dq") != 0 &&
           __builtin_cpu_supports("avx512vl") != 0 && __builtin_cpu_supports("fma") != 0;
  }();
  return has;
}

// The eight-lane kernels' target: one AVX-512 register of doubles, with the masks and the
// narrower forms that its lanes' comparisons and conversions use.
#define PELLOWIN_EIGHT_LANE_KERNEL __attribute__((target("avx512f,avx512dq,avx512vl,avx2")))

// For the batch kernels whose result is proven by their own error bound (an estimate shown to
// round correctly to single precision, or handed to the precise path): their AVX2 form with FMA
// lets GCC fuse multiplications into additions. That changes an estimate's last bits, well
// within its bound (the fused form rounds less), never a result; it takes a fifth of the sine
// kernel's time. Nowhere else, since everywhere else each rounding is part of the result.
// Clang takes the attribute's target only and builds the unfused form.
// The eight-lane form is fused the same way.
#if defined(__clang__)
#define PELLOWIN_FUSED_ESTIMATES __attribute__((target("avx2,fma")))
#define PELLOWIN_WIDE_FUSED_ESTIMATES __attribute__((target("avx512f,avx512dq,avx512vl,avx2,fma")))
#else
#define PELLOWIN_FUSED_ESTIMATES __attribute__((target("avx2,fma"), optimize("fp-contract=fast")))
#define PELLOWIN_WIDE_FUSED_ESTIMATES \
  __attribute__((target("avx512f,avx512dq,avx512vl,avx2,fma"), optimize("fp-contract=fast")))
#endif
#endif

}  // namespace pellowin
