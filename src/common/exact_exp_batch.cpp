// Exponentials of many doubles at once: the fast estimate and its rounding proof in vector registers.
#include "common/exact_exp_batch.h"

#include <cstdint>
#include <cstring>

#include "common/exact_math.h"
#include "common/exact_math_parts.h"

namespace pellowin {

namespace {

// Two lanes (one SSE2 or WebAssembly SIMD register), each doing exactly the IEEE operations
// of the scalar estimate in exact_math.cpp (the build never contracts nor reassociates), so
// every lane's estimate and bound have the scalar one's bits.
constexpr int kLanes = 2;
typedef double Doubles __attribute__((vector_size(16)));
typedef std::int64_t Longs __attribute__((vector_size(16)));
typedef float Floats __attribute__((vector_size(8)));
typedef std::int32_t Ints __attribute__((vector_size(8)));

// The scalar estimate's constants: ln2/64 in two parts, its inverse, 1/n!.
constexpr double kLn2By64_1 = 0x1.62e42fefa0000p-7;
constexpr double kLn2By64_2 = 0x1.cf79abc9e3b3ap-46;
constexpr double kSixtyfourByLn2 = 0x1.71547652b82fep+6;
constexpr double kRoundingShifter = 0x1.8p52;
constexpr double kF2 = 0x1.0000000000000p-1, kF3 = 0x1.5555555555555p-3, kF4 = 0x1.5555555555555p-5,
                 kF5 = 0x1.1111111111111p-7, kF6 = 0x1.6c16c16c16c17p-10;

Doubles magnitude(Doubles v) {
  return reinterpret_cast<Doubles>(reinterpret_cast<Longs>(v) & static_cast<std::int64_t>(0x7fffffffffffffffull));
}

// Two exponentials; lane j of `proven` is nonzero where the result is proven correctly rounded.
Floats exponentials(Doubles x, Ints& proven) {
  // k = nearest integer of 64 x / ln2, as the scalar code's shifter gives it; while
  // |k| < 2^51 the shifted value's bits minus the shifter's are k itself.
  const Doubles shifted = x * kSixtyfourByLn2 + kRoundingShifter;
  const Doubles k = shifted - kRoundingShifter;
  const Longs ki = reinterpret_cast<Longs>(shifted) - reinterpret_cast<Longs>(Doubles{kRoundingShifter, kRoundingShifter});
  const Doubles r_hi = x - k * kLn2By64_1;
  const Doubles k_m2 = k * kLn2By64_2;
  const Doubles r = r_hi - k_m2;
  const Doubles r2 = r * r;
  const Doubles p = (1.0 + r) + r2 * ((kF2 + r * kF3) + r2 * ((kF4 + r * kF5) + r2 * kF6));
  const Doubles scale = reinterpret_cast<Doubles>(((ki >> 6) + 1023) << 52);  // 2^floor(k / 64)
  const Doubles table = {exact_math::kExp2Sixtyfourths[ki[0] & 63], exact_math::kExp2Sixtyfourths[ki[1] & 63]};
  const Doubles y = (table * p) * scale;
  const Doubles r_bound = 0x1p-53 * (magnitude(k_m2) + magnitude(r)) + 0x1p-84;
  const Doubles bound = y * (0x1p-50 + r_bound * 1.01);

  // The rounding proof of round_proven_quickly: both ends of the widened interval round alike.
  const Doubles w = bound * (1.0 + 0x1p-50) + 0x1p-51 * magnitude(y);
  const Floats lo = __builtin_convertvector(y - w, Floats);
  const Floats hi = __builtin_convertvector(y + w, Floats);
  // The estimate's domain; a NaN fails both comparisons.
  const Longs in_range = (x >= -104.0) & (x <= 89.0);
  proven = (reinterpret_cast<Ints>(lo) == reinterpret_cast<Ints>(hi)) & __builtin_convertvector(in_range, Ints);
  return lo;
}

}  // namespace

void exp_to_float(const double* x, float* out, std::size_t n) {
  const auto one = static_cast<float (*)(double)>(exp_to_float);
  std::size_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    Doubles v;
    std::memcpy(&v, x + i, sizeof v);
    // Lanes outside the domain are computed on a harmless argument and then not taken.
    const Longs in_range = (v >= -104.0) & (v <= 89.0);
    const Doubles safe = reinterpret_cast<Doubles>(reinterpret_cast<Longs>(v) & in_range);
    Ints proven;
    Floats f = exponentials(safe, proven);
    proven &= __builtin_convertvector(in_range, Ints);
    if ((proven[0] & proven[1]) != 0) {
      std::memcpy(out + i, &f, sizeof f);
    } else {
      for (int j = 0; j < kLanes; ++j) out[i + j] = proven[j] != 0 ? f[j] : one(x[i + j]);
    }
  }
  for (; i < n; ++i) out[i] = one(x[i]);
}

}  // namespace pellowin
