// Sines of many doubles at once: the fast estimate and its rounding proof in vector registers.
#include "common/exact_sine_batch.h"

#include <cstdint>
#include <cstring>

#include "common/exact_math.h"
#include "common/vector_lanes.h"

namespace pellowin {

namespace {

// The scalar fast path's constants (see exact_math.cpp): pi/2 in three parts, 1/n!.
constexpr double kHalfPi1 = 0x1.921fb54400000p+0;
constexpr double kHalfPi2 = 0x1.0b4611a600000p-34;
constexpr double kHalfPi3 = 0x1.3198a2e037073p-69;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
constexpr double kRoundingShifter = 0x1.8p52;
constexpr double kF2 = 0x1.0000000000000p-1, kF3 = 0x1.5555555555555p-3, kF4 = 0x1.5555555555555p-5,
                 kF5 = 0x1.1111111111111p-7, kF6 = 0x1.6c16c16c16c17p-10, kF7 = 0x1.a01a01a01a01ap-13,
                 kF8 = 0x1.a01a01a01a01ap-16, kF9 = 0x1.71de3a556c734p-19, kF10 = 0x1.27e4fb7789f5cp-22,
                 kF11 = 0x1.ae64567f544e4p-26, kF12 = 0x1.1eed8eff8d898p-29, kF13 = 0x1.6124613a86d09p-33;

// Everything below is inlined into its caller, so that the four- and eight-lane forms are
// compiled with the caller's AVX2 or AVX-512 and never pass a wide vector by value.
#define PELLOWIN_INLINE inline __attribute__((always_inline))

// Sines (kQuadrantOffset 0) or cosines (1, cos x = sin(x + pi/2)) of the lanes of x[0..];
// writes the lanes proven correctly rounded into out and gives the others the one-argument
// function.
template <typename L, int kQuadrantOffset>
PELLOWIN_INLINE void sines(const double* in, float* out, float (*one)(double)) {
  using Doubles = typename L::Doubles;
  using Longs = typename L::Longs;
  using Bits = typename L::Bits;
  using Floats = typename L::Floats;
  using Ints = typename L::Ints;
  Doubles x;
  load_lanes(in, x);
  const Bits magnitude_bits = Bits{} + 0x7fffffffffffffffull;
#define PELLOWIN_MAGNITUDE(v) reinterpret_cast<Doubles>(reinterpret_cast<Bits>(v) & magnitude_bits)
  // x = k pi/2 + r as in the scalar fast path (Cody and Waite with 33-bit parts, exact
  // for |k| < 2^20); below pi/4, k = 0 and r = x exactly.
  const Doubles shifted = x * kTwoOverPi + kRoundingShifter;
  const Longs quadrant = (reinterpret_cast<Longs>(shifted) + kQuadrantOffset) & 3;  // k mod 4 in the low bits
  const Doubles k = shifted - kRoundingShifter;
  const Doubles t = x - k * kHalfPi1;
  const Doubles u = t - k * kHalfPi2;
  const Doubles r = u - k * kHalfPi3;
  const Doubles r_bound = 0x1p-53 * (PELLOWIN_MAGNITUDE(u) + PELLOWIN_MAGNITUDE(r)) + 0x1p-100;

  // The sine or the cosine polynomial by the quadrant (Estrin's scheme, as in the scalar
  // code); both, and the quadrant choosing per lane, when the lanes need different ones.
  // Neighbouring arguments (a run's phases) mostly share their quadrant.
  const Doubles z = r * r;
  const Doubles z2 = z * z;
  const Doubles z4 = z2 * z2;
  // (Written out in place, not as helpers returning vectors: a four-lane vector must not
  // cross a call compiled without AVX.)
#define PELLOWIN_SINE_POLYNOMIAL (r - r * (z * (((kF3 - z * kF5) + z2 * (kF7 - z * kF9)) + z4 * (kF11 - z * kF13))))
#define PELLOWIN_COSINE_POLYNOMIAL (1.0 - z * (((kF2 - z * kF4) + z2 * (kF6 - z * kF8)) + z4 * (kF10 - z * kF12)))
  const Longs odd = quadrant & 1;
  const bool same = lanes_equal(odd);
  Doubles v;
  if (same && odd[0] != 0) {
    v = PELLOWIN_COSINE_POLYNOMIAL;
  } else if (same) {
    v = PELLOWIN_SINE_POLYNOMIAL;
  } else {
    const Longs mask = odd != 0;
    const Doubles c = PELLOWIN_COSINE_POLYNOMIAL;
    const Doubles s = PELLOWIN_SINE_POLYNOMIAL;
    v = reinterpret_cast<Doubles>((mask & reinterpret_cast<Longs>(c)) | (~mask & reinterpret_cast<Longs>(s)));
  }
#undef PELLOWIN_SINE_POLYNOMIAL
#undef PELLOWIN_COSINE_POLYNOMIAL
  const Bits sign = reinterpret_cast<Bits>(quadrant & 2) << 62;
  v = reinterpret_cast<Doubles>(reinterpret_cast<Bits>(v) ^ sign);

  // The rounding proof: both ends of the widened error interval round alike.
  const Doubles bound = 0x1p-40 * PELLOWIN_MAGNITUDE(v) + r_bound;
  const Doubles w = bound * (1.0 + 0x1p-50) + 0x1p-51 * PELLOWIN_MAGNITUDE(v);
  Floats lo;
  Floats hi;
  to_single_lanes(v - w, lo);
  to_single_lanes(v + w, hi);
  // Below 2^-26 the sine takes the one-argument path's own rule for tiny arguments; the
  // cosine has none and needs no lower limit.
  const Doubles ax = PELLOWIN_MAGNITUDE(x);
  const Doubles low = Doubles{} + (kQuadrantOffset == 0 ? 0x1p-26 : 0.0);
  // (Each comparison narrowed on its own: GCC 12 takes the eight-lane form's comparisons one
  // lane at a time when their combined mask is narrowed.)
  const Ints in_range =
      __builtin_convertvector(ax >= low, Ints) & __builtin_convertvector(ax < Doubles{} + 0x1p20, Ints);
#undef PELLOWIN_MAGNITUDE
  const Ints proven = (reinterpret_cast<Ints>(lo) == reinterpret_cast<Ints>(hi)) & in_range;
  if (every_lane(proven)) {
    store_lanes(out, lo);
  } else {
    for (int j = 0; j < L::kLanes; ++j) out[j] = proven[j] != 0 ? lo[j] : one(in[j]);
  }
}

template <typename L, int kQuadrantOffset>
PELLOWIN_INLINE void batch_of(const double* x, float* out, std::size_t n, float (*one)(double)) {
  std::size_t i = 0;
  for (; i + L::kLanes <= n; i += L::kLanes) sines<L, kQuadrantOffset>(x + i, out + i, one);
  if (i == n) return;
  // The last few arguments fill one more vector, the rest of it repeating the last argument:
  // one vector step costs less than a few one-argument calls.
  double tail[L::kLanes];
  float tail_out[L::kLanes];
  for (int j = 0; j < L::kLanes; ++j) tail[j] = x[i + j < n ? i + j : n - 1];
  sines<L, kQuadrantOffset>(tail, tail_out, one);
  std::memcpy(out + i, tail_out, (n - i) * sizeof(float));
}

template <int kQuadrantOffset>
void batch_two(const double* x, float* out, std::size_t n, float (*one)(double)) {
  batch_of<TwoLanes, kQuadrantOffset>(x, out, n, one);
}

// The wider forms: four lanes (fused where the processor has FMA too), eight (fused).
#ifdef PELLOWIN_WIDE_KERNELS
template <int kQuadrantOffset>
PELLOWIN_FOUR_LANE_KERNEL void batch_four(const double* x, float* out, std::size_t n, float (*one)(double)) {
  batch_of<FourLanes, kQuadrantOffset>(x, out, n, one);
}
template <int kQuadrantOffset>
PELLOWIN_FUSED_ESTIMATES void batch_four_fused(const double* x, float* out, std::size_t n, float (*one)(double)) {
  batch_of<FourLanes, kQuadrantOffset>(x, out, n, one);
}
template <int kQuadrantOffset>
PELLOWIN_WIDE_FUSED_ESTIMATES void batch_eight_fused(const double* x, float* out, std::size_t n,
                                                     float (*one)(double)) {
  batch_of<EightLanes, kQuadrantOffset>(x, out, n, one);
}
#endif

using Batch = void (*)(const double*, float*, std::size_t, float (*)(double));

// The widest form the processor runs (no wider than `most`).
template <int kQuadrantOffset>
Batch batch_up_to(IsaLevel most) {
  return pick_by_isa<Batch>({.two = batch_two<kQuadrantOffset>,
                             .four = PELLOWIN_WIDE(batch_four<kQuadrantOffset>),
                             .four_fused = PELLOWIN_WIDE(batch_four_fused<kQuadrantOffset>),
                             .eight = PELLOWIN_WIDE(batch_eight_fused<kQuadrantOffset>)},
                            most);
}

const Batch kSineBatch = batch_up_to<0>(IsaLevel::EightLanes);
const Batch kCosineBatch = batch_up_to<1>(IsaLevel::EightLanes);

}  // namespace

void sin_to_float(const double* x, float* out, std::size_t n) {
  kSineBatch(x, out, n, static_cast<float (*)(double)>(sin_to_float));
}

void cos_to_float(const double* x, float* out, std::size_t n) {
  kCosineBatch(x, out, n, static_cast<float (*)(double)>(cos_to_float));
}

void sin_to_float_two_lanes(const double* x, float* out, std::size_t n) {
  batch_two<0>(x, out, n, static_cast<float (*)(double)>(sin_to_float));
}

void cos_to_float_two_lanes(const double* x, float* out, std::size_t n) {
  batch_two<1>(x, out, n, static_cast<float (*)(double)>(cos_to_float));
}

void sin_to_float_four_lanes(const double* x, float* out, std::size_t n) {
  batch_up_to<0>(IsaLevel::FourLanesFused)(x, out, n, static_cast<float (*)(double)>(sin_to_float));
}

void cos_to_float_four_lanes(const double* x, float* out, std::size_t n) {
  batch_up_to<1>(IsaLevel::FourLanesFused)(x, out, n, static_cast<float (*)(double)>(cos_to_float));
}

void sin_to_float_unfused(const double* x, float* out, std::size_t n) {
  batch_up_to<0>(IsaLevel::FourLanes)(x, out, n, static_cast<float (*)(double)>(sin_to_float));
}

void cos_to_float_unfused(const double* x, float* out, std::size_t n) {
  batch_up_to<1>(IsaLevel::FourLanes)(x, out, n, static_cast<float (*)(double)>(cos_to_float));
}

}  // namespace pellowin
