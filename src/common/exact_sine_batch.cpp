// Sines of many doubles at once: the fast estimate and its rounding proof in vector registers.
#include "common/exact_sine_batch.h"

#include <cstdint>
#include <cstring>

#include "common/exact_math.h"

namespace pellowin {

namespace {

// GCC and Clang vector extensions: two lanes (one SSE2 or WebAssembly SIMD register),
// each doing exactly the IEEE operations that the scalar code would (the build never
// contracts nor reassociates).
constexpr int kLanes = 2;
typedef double Doubles __attribute__((vector_size(16)));
typedef std::int64_t Longs __attribute__((vector_size(16)));
typedef std::uint64_t Bits __attribute__((vector_size(16)));
typedef float Floats __attribute__((vector_size(8)));
typedef std::int32_t Ints __attribute__((vector_size(8)));

// The scalar fast path's constants (see exact_math.cpp): pi/2 in three parts, 1/n!.
constexpr double kHalfPi1 = 0x1.921fb54400000p+0;
constexpr double kHalfPi2 = 0x1.0b4611a600000p-34;
constexpr double kHalfPi3 = 0x1.3198a2e037073p-69;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
constexpr double kRoundingShifter = 0x1.8p52;
constexpr double kF2 = 0x1.0000000000000p-1, kF3 = 0x1.5555555555555p-3, kF4 = 0x1.5555555555555p-5,
                 kF5 = 0x1.1111111111111p-7, kF6 = 0x1.6c16c16c16c17p-10, kF7 = 0x1.a01a01a01a01ap-13,
                 kF8 = 0x1.a01a01a01a01ap-16, kF9 = 0x1.71de3a556c734p-19, kF10 = 0x1.27e4fb7789f5cp-22,
                 kF11 = 0x1.ae64567f544e4p-26, kF12 = 0x1.1eed8eff8d898p-29, kF13 = 0x1.6124613a86d09p-33,
                 kF14 = 0x1.93974a8c07c9dp-37, kF15 = 0x1.ae7f3e733b81fp-41, kF16 = 0x1.ae7f3e733b81fp-45,
                 kF17 = 0x1.952c77030ad4ap-49, kF18 = 0x1.6827863b97d97p-53;

Doubles splat(double v) { return Doubles{v, v}; }
Doubles magnitude(Doubles v) {
  return reinterpret_cast<Doubles>(reinterpret_cast<Bits>(v) & 0x7fffffffffffffffull);
}
Doubles select(Longs mask, Doubles yes, Doubles no) {
  return reinterpret_cast<Doubles>((mask & reinterpret_cast<Longs>(yes)) | (~mask & reinterpret_cast<Longs>(no)));
}

// Two sines (kQuadrantOffset 0) or cosines (1, cos x = sin(x + pi/2)); lane j of `proven` is
// nonzero where out[j] is proven correctly rounded.
template <int kQuadrantOffset>
Floats sines(Doubles x, Ints& proven) {
  // x = k pi/2 + r as in the scalar fast path (Cody and Waite with 33-bit parts, exact
  // for |k| < 2^20); below pi/4, k = 0 and r = x exactly.
  const Doubles shifted = x * kTwoOverPi + kRoundingShifter;
  const Longs quadrant = (reinterpret_cast<Longs>(shifted) + kQuadrantOffset) & 3;  // k mod 4 in the low bits
  const Doubles k = shifted - kRoundingShifter;
  const Doubles t = x - k * kHalfPi1;
  const Doubles u = t - k * kHalfPi2;
  const Doubles r = u - k * kHalfPi3;
  const Doubles r_bound = 0x1p-53 * (magnitude(u) + magnitude(r)) + 0x1p-100;

  // The sine or the cosine polynomial by the quadrant (Estrin's scheme, as in the scalar
  // code); both, and the quadrant choosing per lane, when the two lanes need different ones.
  // Neighbouring arguments (a run's phases) mostly share their quadrant.
  const Doubles z = r * r;
  const Doubles z2 = z * z;
  const Doubles z4 = z2 * z2;
  const auto sine = [&] {
    const Doubles ps = ((kF3 - z * kF5) + z2 * (kF7 - z * kF9)) + z4 * ((kF11 - z * kF13) + z2 * (kF15 - z * kF17));
    return r - r * (z * ps);
  };
  const auto cosine = [&] {
    const Doubles pc = ((kF2 - z * kF4) + z2 * (kF6 - z * kF8)) +
                       z4 * (((kF10 - z * kF12) + z2 * (kF14 - z * kF16)) + z4 * kF18);
    return 1.0 - z * pc;
  };
  const Longs odd = quadrant & 1;
  Doubles v;
  if (odd[0] == odd[1]) {
    v = odd[0] != 0 ? cosine() : sine();
  } else {
    v = select(odd != 0, cosine(), sine());
  }
  const Bits sign = reinterpret_cast<Bits>(quadrant & 2) << 62;
  v = reinterpret_cast<Doubles>(reinterpret_cast<Bits>(v) ^ sign);

  // The rounding proof: both ends of the widened error interval round alike.
  const Doubles bound = 0x1p-50 * magnitude(v) + r_bound;
  const Doubles w = bound * (1.0 + 0x1p-50) + 0x1p-51 * magnitude(v);
  const Floats lo = __builtin_convertvector(v - w, Floats);
  const Floats hi = __builtin_convertvector(v + w, Floats);
  // Below 2^-26 the sine takes the one-argument path's own rule for tiny arguments; the
  // cosine has none and needs no lower limit.
  const Longs in_range = kQuadrantOffset == 0 ? (magnitude(x) >= splat(0x1p-26)) & (magnitude(x) < splat(0x1p20))
                                              : magnitude(x) < splat(0x1p20);
  proven = (reinterpret_cast<Ints>(lo) == reinterpret_cast<Ints>(hi)) & __builtin_convertvector(in_range, Ints);
  return lo;
}

template <int kQuadrantOffset>
void batch(const double* x, float* out, std::size_t n, float (*one)(double)) {
  std::size_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    Doubles v;
    std::memcpy(&v, x + i, sizeof v);
    Ints proven;
    const Floats f = sines<kQuadrantOffset>(v, proven);
    if ((proven[0] & proven[1]) != 0) {
      std::memcpy(out + i, &f, sizeof f);
    } else {
      for (int j = 0; j < kLanes; ++j) out[i + j] = proven[j] != 0 ? f[j] : one(x[i + j]);
    }
  }
  for (; i < n; ++i) out[i] = one(x[i]);
}

}  // namespace

void sin_to_float(const double* x, float* out, std::size_t n) {
  batch<0>(x, out, n, static_cast<float (*)(double)>(sin_to_float));
}

void cos_to_float(const double* x, float* out, std::size_t n) {
  batch<1>(x, out, n, static_cast<float (*)(double)>(cos_to_float));
}

}  // namespace pellowin
