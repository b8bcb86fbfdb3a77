// The vector vocabulary of the kernels: lanes of doubles and floats, rounding to single, loads and stores, and the choice of a kernel's widest form.
#pragma once

// The one place that decides which forms a build has. Four-lane kernels (one AVX2 register),
// eight-lane ones (one AVX-512 register) and the fused estimates are built beside the two-lane
// ones on x86 and chosen when the program starts by what the processor has. Not on Windows,
// whose 32-bit stack GCC does not align for AVX registers, nor in the browser: there every
// kernel takes its two-lane form, which the compiler lowers to SSE2 (MinGW), to 128-bit WebAssembly
// SIMD (-msimd128), or to scalar code (WebAssembly without its SIMD extension).
#if (defined(__x86_64__) || defined(__i386__)) && !defined(_WIN32) && !defined(__EMSCRIPTEN__)
#include <immintrin.h>
#define PELLOWIN_WIDE_KERNELS 1
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#include <cstdint>
#include <cstring>

namespace pellowin {

// N lanes in GCC and Clang vector extensions: two (one SSE2 register on x86) on every build,
// four (one AVX2 register) and eight (one AVX-512 register) in the wide kernels; the compiler
// lowers lanes that the target has no register for to narrower ones or to scalar code.
// Each lane does exactly the IEEE operations that the scalar code would: the build never
// contracts nor reassociates, and the unfused wide forms have nothing to contract into.
//
// A kernel passes vectors of more than 16 bytes by reference and takes results through
// references: by value their calling convention depends on whether AVX is enabled, and code
// compiled without it may hold four lanes in two SSE2 registers.
template <int N>
struct Lanes {
  static constexpr int kLanes = N;
  typedef double Doubles __attribute__((vector_size(8 * N)));
  typedef std::int64_t Longs __attribute__((vector_size(8 * N)));
  typedef std::uint64_t Bits __attribute__((vector_size(8 * N)));
  typedef float Floats __attribute__((vector_size(4 * N)));
  typedef std::int32_t Ints __attribute__((vector_size(4 * N)));
};
using TwoLanes = Lanes<2>;
using FourLanes = Lanes<4>;
using EightLanes = Lanes<8>;

// The lanes of a vector type, by its count of lanes.
template <typename V>
using LanesOf = Lanes<static_cast<int>(sizeof(V) / sizeof(V{}[0]))>;

// Every lane rounded to single precision (the sp() of each lane): into floats, or into doubles
// that hold the rounded values. On x86 two lanes' round trip is named directly: through the
// generic vectors GCC may clear the unused upper half of the floats in between, one more
// operation on a recursion's path. In WebAssembly SIMD two lanes are named too: clang 14 takes
// the generic two-lane conversion apart into one scalar conversion a lane; f32x4.demote_f64x2_zero
// and f64x2.promote_low_f32x4 round each lane as the scalar conversions do.
#if defined(__wasm_simd128__)
// Two doubles rounded to the low floats of a vector. Clang 14 folds the demotion's intrinsic,
// followed by a promotion, back into scalar conversions, so there the instruction is written
// out, by that version's name for it.
__attribute__((always_inline)) inline v128_t demote_two_lanes(v128_t v) {
#if defined(__clang_major__) && __clang_major__ == 14
  v128_t floats;
  __asm__("local.get %1\n\tf32x4.demote_zero_f64x2\n\tlocal.set %0" : "=r"(floats) : "r"(v));
  return floats;
#else
  return wasm_f32x4_demote_f64x2_zero(v);
#endif
}
#endif

template <typename D>
__attribute__((always_inline)) inline void to_single_lanes(const D& v, typename LanesOf<D>::Floats& out) {
#if defined(__wasm_simd128__)
  if constexpr (sizeof(D) == 16) {
    typedef float FourFloats __attribute__((vector_size(16)));
    const FourFloats four = reinterpret_cast<FourFloats>(demote_two_lanes(reinterpret_cast<v128_t>(v)));
    out = typename LanesOf<D>::Floats{four[0], four[1]};
    return;
  }
#endif
  out = __builtin_convertvector(v, typename LanesOf<D>::Floats);
}
template <typename D>
__attribute__((always_inline)) inline void to_single_lanes(const D& v, D& out) {
  static_assert(sizeof(v[0]) == sizeof(double));
#if defined(__SSE2__)
  if constexpr (sizeof(D) == 16) {
    out = reinterpret_cast<D>(_mm_cvtps_pd(_mm_cvtpd_ps(reinterpret_cast<__m128d>(v))));
    return;
  }
#endif
#if defined(__wasm_simd128__)
  if constexpr (sizeof(D) == 16) {
    out = reinterpret_cast<D>(wasm_f64x2_promote_low_f32x4(demote_two_lanes(reinterpret_cast<v128_t>(v))));
    return;
  }
#endif
  out = __builtin_convertvector(__builtin_convertvector(v, typename LanesOf<D>::Floats), D);
}

// One lane: the scalar code's own rounding, for kernels written once for lanes and for the
// frames left over.
__attribute__((always_inline)) inline void to_single_lanes(double v, float& out) { out = static_cast<float>(v); }
__attribute__((always_inline)) inline void to_single_lanes(double v, double& out) {
  out = static_cast<float>(v);
}

// Floats widened to doubles, each lane exactly.
template <typename F, typename D>
__attribute__((always_inline)) inline void to_double_lanes(const F& v, D& out) {
  static_assert(sizeof(D) == 2 * sizeof(F));
  out = __builtin_convertvector(v, D);
}

// The lanes of any vector from p[0 ..] and back, at any alignment.
template <typename V>
__attribute__((always_inline)) inline void load_lanes(const void* p, V& v) {
  std::memcpy(&v, p, sizeof v);
}
template <typename V>
__attribute__((always_inline)) inline void store_lanes(void* p, const V& v) {
  std::memcpy(p, &v, sizeof v);
}

// The floats at p widened to doubles, and doubles rounded to the floats at p.
template <typename D>
__attribute__((always_inline)) inline void load_widened(const void* p, D& v) {
  typename LanesOf<D>::Floats f;
  load_lanes(p, f);
  to_double_lanes(f, v);
}
template <typename D>
__attribute__((always_inline)) inline void store_to_single(void* p, const D& v) {
  typename LanesOf<D>::Floats f;
  to_single_lanes(v, f);
  store_lanes(p, f);
}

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
#if defined(__wasm_simd128__)
  // Each lane is all ones or all zeros: every byte set is every lane set.
  if constexpr (sizeof(M) == 16) return wasm_i8x16_all_true(reinterpret_cast<v128_t>(mask));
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
#if defined(__wasm_simd128__)
  if constexpr (sizeof(M) == 16) return wasm_v128_any_true(reinterpret_cast<v128_t>(mask));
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
// cannot be forwarded from.)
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

// What the processor runs, from the narrowest: two lanes (every build), four (AVX2), four with
// the fused multiply-add (AVX2 and FMA), eight (AVX-512 foundation, double-word and the
// 128/256-bit forms that the lane masks use, with AVX2 and FMA).
enum class IsaLevel : std::uint8_t { TwoLanes, FourLanes, FourLanesFused, EightLanes };

// The processor's level, asked once; TwoLanes on a build without the wide kernels.
IsaLevel isa_level();

// The forms of one kernel: the two-lane form, which every build has, and the wider ones it
// has (nullptr for a form that it lacks or that the build does not make; see PELLOWIN_WIDE).
template <typename F>
struct IsaForms {
  F two;
  F four = nullptr;
  F four_fused = nullptr;
  F eight = nullptr;
};

// The widest of the forms that `level` runs; a form left out falls back to the next narrower.
template <typename F>
F pick_form(const IsaForms<F>& forms, IsaLevel level) {
  if (level >= IsaLevel::EightLanes && forms.eight != nullptr) return forms.eight;
  if (level >= IsaLevel::FourLanesFused && forms.four_fused != nullptr) return forms.four_fused;
  if (level >= IsaLevel::FourLanes && forms.four != nullptr) return forms.four;
  return forms.two;
}

// The form a kernel runs on this processor, no wider than `most` (the tests ask for the
// narrower forms by it). Kernels pick once, when the program starts:
//   const Kernel kKernel = pick_by_isa<Kernel>({.two = f_two, .four = PELLOWIN_WIDE(f_four)});
template <typename F>
F pick_by_isa(const IsaForms<F>& forms, IsaLevel most = IsaLevel::EightLanes) {
  const IsaLevel level = isa_level();
  return pick_form(forms, level < most ? level : most);
}

#ifdef PELLOWIN_WIDE_KERNELS
// A wide form where the build makes the wide kernels, which are defined inside
// `#ifdef PELLOWIN_WIDE_KERNELS`; nullptr elsewhere.
#define PELLOWIN_WIDE(...) __VA_ARGS__

// The targets of the wide kernels: four lanes (AVX2), eight (one AVX-512 register of doubles,
// with the masks and the narrower forms that its lanes' comparisons and conversions use).
#define PELLOWIN_FOUR_LANE_KERNEL __attribute__((target("avx2")))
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
#else
#define PELLOWIN_WIDE(...) nullptr
#endif

}  // namespace pellowin
