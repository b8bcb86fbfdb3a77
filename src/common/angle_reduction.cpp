// Reduction of any double angle modulo pi/2 with the bits of 2/pi (Payne and Hanek's method).
#include <bit>
#include <cmath>
#include <cstdint>

#include "common/exact_math_parts.h"
#include "common/std_compat.h"

namespace pellowin::exact_math {

namespace {

// 2/pi in binary, 64 bits a word, after one zero word: word i + 1 has weight 2^(-64 (i + 1)).
// 1280 bits serve the largest doubles (exponent 1023) with 320 bits to spare.
constexpr std::uint64_t kTwoOverPiWords[21] = {
    0x0000000000000000ull, 0xa2f9836e4e441529ull, 0xfc2757d1f534ddc0ull, 0xdb6295993c439041ull,
    0xfe5163abdebbc561ull, 0xb7246e3a424dd2e0ull, 0x06492eea09d1921cull, 0xfe1deb1cb129a73eull,
    0xe88235f52ebb4484ull, 0xe99c7026b45f7e41ull, 0x3991d639835339f4ull, 0x9c845f8bbdf9283bull,
    0x1ff897ffde05980full, 0xef2f118b5a0a6d1full, 0x6d367ecf27cb09b7ull, 0x4f463f669e5fea2dull,
    0x7527bac7ebe5f17bull, 0x3d0739f78a5292eaull, 0x6bfb5fb11f8d5d08ull, 0x56033046fc7b6babull,
    0xf0cfbc209af4361dull};

constexpr DoubleDouble kHalfPi = {0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54};

constexpr int kWindowWords = 5;   // bits of 2/pi multiplied by the mantissa
constexpr int kProductWords = kWindowWords + 1;

// `count` (<= 64) bits of the big-endian number `w` starting `pos` bits below its top.
std::uint64_t bits_at(const std::uint64_t* w, int words, int pos, int count) {
  const int word = pos / 64;
  const int offset = pos % 64;
  const std::uint64_t a = word < words ? w[word] : 0;
  const std::uint64_t b = word + 1 < words ? w[word + 1] : 0;
  const std::uint64_t v = offset == 0 ? a : (a << offset) | (b >> (64 - offset));
  return v >> (64 - count);
}

// a * b = hi 2^64 + lo, from 32-bit halves (no 128-bit integers on 32-bit targets).
void multiply_wide(std::uint64_t a, std::uint64_t b, std::uint64_t& hi, std::uint64_t& lo) {
  const std::uint64_t a0 = a & 0xffffffffu, a1 = a >> 32;
  const std::uint64_t b0 = b & 0xffffffffu, b1 = b >> 32;
  const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const std::uint64_t middle = (p00 >> 32) + (p01 & 0xffffffffu) + (p10 & 0xffffffffu);
  lo = (middle << 32) | (p00 & 0xffffffffu);
  hi = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32);
}

}  // namespace

ReducedAngle reduce_angle(double x) {
  // |x| = m 2^e with a 53-bit integer m; |x| >= pi/4 makes x normal and e >= -53.
  const std::uint64_t bits = pellowin::bit_cast<std::uint64_t>(x) & 0x7fffffffffffffffull;
  const std::uint64_t m = (bits & 0xfffffffffffffull) | 0x10000000000000ull;
  const int e = static_cast<int>(bits >> 52) - 1075;

  // Words of 2/pi before i0 contribute multiples of 4 quadrants only, which do not
  // change the angle. The window's first word sits at 2^-64(i0+1); d = e - 64 (i0 + 1)
  // lies in [-62, 1] (in [-53, 1] for the zero word, i0 = -1).
  const int i0 = e - 2 >= 0 ? (e - 2) / 64 : -1;
  const int d = e - 64 * (i0 + 1);

  // P = m * window: |x| 2/pi = P 2^(d - 256) + (mod-4 multiples) + tail, the tail below
  // m 2^(e - 64 (i0 + 5)) = 2^(d - 203) <= 2^-202 quadrants.
  std::uint64_t p[kProductWords];
  std::uint64_t carry = 0;
  for (int j = kWindowWords - 1; j >= 0; --j) {
    std::uint64_t hi, lo;
    multiply_wide(m, kTwoOverPiWords[i0 + 1 + j], hi, lo);
    lo += carry;
    hi += lo < carry;  // m < 2^53 keeps hi far from overflowing
    p[j + 1] = lo;
    carry = hi;
  }
  p[0] = carry;

  // Shift left by 64 + d so that the binary point falls between words 0 and 1.
  const int shift = 64 + d;
  const int word_shift = shift / 64;
  const int bit_shift = shift % 64;
  std::uint64_t q[kProductWords];
  for (int i = 0; i < kProductWords; ++i) {
    const std::uint64_t a = i + word_shift < kProductWords ? p[i + word_shift] : 0;
    const std::uint64_t b = i + word_shift + 1 < kProductWords ? p[i + word_shift + 1] : 0;
    q[i] = bit_shift == 0 ? a : (a << bit_shift) | (b >> (64 - bit_shift));
  }

  int quadrant = static_cast<int>(q[0] & 3);
  std::uint64_t* f = q + 1;  // the fraction of a quadrant, 320 bits
  constexpr int kFractionWords = kProductWords - 1;
  bool negative = false;
  if (f[0] >> 63) {  // a half quadrant or more: go to the next one, the remainder negative
    quadrant = (quadrant + 1) & 3;
    negative = true;
    std::uint64_t carry_in = 1;
    for (int i = kFractionWords - 1; i >= 0; --i) {  // f = 2^320 - f = ~f + 1
      f[i] = ~f[i] + carry_in;
      carry_in = carry_in != 0 && f[i] == 0 ? 1 : 0;
    }
  }

  int lead = 0;
  while (lead < kFractionWords && f[lead] == 0) ++lead;
  if (lead == kFractionWords) return {quadrant, {0.0, 0.0}};
  const int top = 64 * lead + std::countl_zero(f[lead]);
  // The first 106 significant bits of the fraction; the rest weigh below 2^-106 of it.
  // 53-bit values: converted as signed integers, which 32-bit x86 loads exactly without x87 arithmetic.
  const double a = static_cast<double>(static_cast<std::int64_t>(bits_at(f, kFractionWords, top, 53)));
  const double b = static_cast<double>(static_cast<std::int64_t>(bits_at(f, kFractionWords, top + 53, 53)));
  const DoubleDouble fraction =
      fast_two_sum(std::ldexp(a, -(top + 53)), std::ldexp(b, -(top + 106)));
  DoubleDouble r = dd_mul(fraction, kHalfPi);
  if (negative) r = dd_neg(r);
  if (x < 0) {
    r = dd_neg(r);
    quadrant = (4 - quadrant) & 3;
  }
  return {quadrant, r};
}

}  // namespace pellowin::exact_math
