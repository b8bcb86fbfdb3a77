// Exponentials of many doubles at once: the fast estimate and its rounding proof in vector registers.
#include "common/exact_exp_batch.h"

#include <cstdint>
#include <cstring>

#include "common/exact_math.h"
#include "common/exact_math_parts.h"
#include "common/vector_lanes.h"

namespace pellowin {

namespace {

// The scalar estimate's constants: ln2/64 in two parts, its inverse, 1/n!.
constexpr double kLn2By64_1 = 0x1.62e42fefa0000p-7;
constexpr double kLn2By64_2 = 0x1.cf79abc9e3b3ap-46;
constexpr double kSixtyfourByLn2 = 0x1.71547652b82fep+6;
constexpr double kRoundingShifter = 0x1.8p52;
constexpr double kF2 = 0x1.0000000000000p-1, kF3 = 0x1.5555555555555p-3, kF4 = 0x1.5555555555555p-5,
                 kF5 = 0x1.1111111111111p-7, kF6 = 0x1.6c16c16c16c17p-10;

// Everything below is inlined into its caller, so that the four- and eight-lane forms are
// compiled with the caller's AVX2 or AVX-512 and never pass a wide vector by value.
#define PELLOWIN_INLINE inline __attribute__((always_inline))

// The exponentials of the lanes of x[0..], each lane doing exactly the IEEE operations of the
// scalar estimate in exact_math.cpp, so that every lane's estimate and bound have the scalar
// one's bits (the fused form's may differ in their last bits, within the same bound); writes
// the lanes proven correctly rounded into out and gives the others the one-argument function.
template <typename L>
PELLOWIN_INLINE void exponentials(const double* in, float* out, float (*one)(double)) {
  using Doubles = typename L::Doubles;
  using Longs = typename L::Longs;
  using Floats = typename L::Floats;
  using Ints = typename L::Ints;
  Doubles v;
  load_lanes(in, v);
  const Longs magnitude_bits = Longs{} + static_cast<std::int64_t>(0x7fffffffffffffffull);
#define PELLOWIN_MAGNITUDE(d) reinterpret_cast<Doubles>(reinterpret_cast<Longs>(d) & magnitude_bits)
  // The estimate's domain; a NaN fails both comparisons. Lanes outside it are computed on a
  // harmless argument (zero) and then not taken.
  // (The comparisons are narrowed to 32-bit lanes and the mask widened back: GCC 12 takes the
  // eight-lane form's comparisons one lane at a time when they give 64-bit lanes directly.)
  const Ints in_domain = __builtin_convertvector(v >= -104.0, Ints) & __builtin_convertvector(v <= 89.0, Ints);
  const Longs in_range = __builtin_convertvector(in_domain, Longs);
  const Doubles x = reinterpret_cast<Doubles>(reinterpret_cast<Longs>(v) & in_range);

  // k = nearest integer of 64 x / ln2, as the scalar code's shifter gives it; while
  // |k| < 2^51 the shifted value's bits minus the shifter's are k itself.
  const Doubles shifted = x * kSixtyfourByLn2 + kRoundingShifter;
  const Doubles k = shifted - kRoundingShifter;
  const Longs ki = reinterpret_cast<Longs>(shifted) - reinterpret_cast<Longs>(Doubles{} + kRoundingShifter);
  const Doubles r_hi = x - k * kLn2By64_1;
  const Doubles k_m2 = k * kLn2By64_2;
  const Doubles r = r_hi - k_m2;
  const Doubles r2 = r * r;
  const Doubles p = (1.0 + r) + r2 * ((kF2 + r * kF3) + r2 * ((kF4 + r * kF5) + r2 * kF6));
  const Doubles scale = reinterpret_cast<Doubles>(((ki >> 6) + 1023) << 52);  // 2^floor(k / 64)
  Doubles table;
  gather_lanes<L>(exact_math::kExp2Sixtyfourths, ki & 63, table);
  const Doubles y = (table * p) * scale;
  const Doubles r_bound = 0x1p-53 * (PELLOWIN_MAGNITUDE(k_m2) + PELLOWIN_MAGNITUDE(r)) + 0x1p-84;
  const Doubles bound = y * (0x1p-50 + r_bound * 1.01);

  // The rounding proof of round_proven_quickly: both ends of the widened interval round alike.
  const Doubles w = bound * (1.0 + 0x1p-50) + 0x1p-51 * PELLOWIN_MAGNITUDE(y);
#undef PELLOWIN_MAGNITUDE
  Floats lo;
  Floats hi;
  to_single_lanes(y - w, lo);
  to_single_lanes(y + w, hi);
  const Ints proven = (reinterpret_cast<Ints>(lo) == reinterpret_cast<Ints>(hi)) & in_domain;
  if (every_lane(proven)) {
    store_lanes(out, lo);
  } else {
    for (int j = 0; j < L::kLanes; ++j) out[j] = proven[j] != 0 ? lo[j] : one(in[j]);
  }
}

template <typename L>
PELLOWIN_INLINE void batch_of(const double* x, float* out, std::size_t n, float (*one)(double)) {
  std::size_t i = 0;
  for (; i + L::kLanes <= n; i += L::kLanes) exponentials<L>(x + i, out + i, one);
  if (i == n) return;
  // The last few arguments fill one more vector, the rest of it repeating the last argument:
  // one vector step costs less than a few one-argument calls.
  double tail[L::kLanes];
  float tail_out[L::kLanes];
  for (int j = 0; j < L::kLanes; ++j) tail[j] = x[i + j < n ? i + j : n - 1];
  exponentials<L>(tail, tail_out, one);
  std::memcpy(out + i, tail_out, (n - i) * sizeof(float));
}

void batch_two(const double* x, float* out, std::size_t n, float (*one)(double)) {
  batch_of<TwoLanes>(x, out, n, one);
}

#ifdef PELLOWIN_WIDE_KERNELS
PELLOWIN_FOUR_LANE_KERNEL void batch_four(const double* x, float* out, std::size_t n, float (*one)(double)) {
  batch_of<FourLanes>(x, out, n, one);
}
PELLOWIN_FUSED_ESTIMATES void batch_four_fused(const double* x, float* out, std::size_t n, float (*one)(double)) {
  batch_of<FourLanes>(x, out, n, one);
}
PELLOWIN_WIDE_FUSED_ESTIMATES void batch_eight_fused(const double* x, float* out, std::size_t n, float (*one)(double)) {
  batch_of<EightLanes>(x, out, n, one);
}
#endif

using Batch = void (*)(const double*, float*, std::size_t, float (*)(double));

// The widest form the processor runs (no wider than `most`), fused from four lanes on.
Batch batch_up_to(IsaLevel most) {
  return pick_by_isa<Batch>({.two = batch_two,
                             .four = PELLOWIN_WIDE(batch_four),
                             .four_fused = PELLOWIN_WIDE(batch_four_fused),
                             .eight = PELLOWIN_WIDE(batch_eight_fused)},
                            most);
}

const Batch kExpBatch = batch_up_to(IsaLevel::EightLanes);

}  // namespace

void exp_to_float(const double* x, float* out, std::size_t n) {
  kExpBatch(x, out, n, static_cast<float (*)(double)>(exp_to_float));
}

void exp_to_float_two_lanes(const double* x, float* out, std::size_t n) {
  batch_two(x, out, n, static_cast<float (*)(double)>(exp_to_float));
}

void exp_to_float_four_lanes(const double* x, float* out, std::size_t n) {
  batch_up_to(IsaLevel::FourLanesFused)(x, out, n, static_cast<float (*)(double)>(exp_to_float));
}

void exp_to_float_unfused(const double* x, float* out, std::size_t n) {
  batch_up_to(IsaLevel::FourLanes)(x, out, n, static_cast<float (*)(double)>(exp_to_float));
}

}  // namespace pellowin
