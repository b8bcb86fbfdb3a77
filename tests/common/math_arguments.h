// Argument generators for checking the single-precision maths: wide ranges, the synth's own ranges, hard cases.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>

#include "common/mpfr_reference.h"

namespace pellowin::testing {

// Draws pseudo-random test arguments for a given function, in one of three styles.
// ArgumentSource::next picks the generator for the style, and that generator switches on the
// function and often picks at random among several ranges. Wide and Synth arguments are drawn
// directly, whereas NearMidpoint starts from a desired result and asks mpfr_inverse for the
// argument. All draws share one engine, so an argument depends on the seed and on every call made
// before it.
enum class ArgumentKind { Wide, Synth, NearMidpoint };

struct MathArguments {
  double x;
  double y;  // Pow only
};

// Branches consume different numbers of draws, so adding a draw or changing a choice shifts all
// later arguments for the same seed.
class ArgumentSource {
 public:
  explicit ArgumentSource(std::uint64_t seed) : rng_(seed) {}

  MathArguments next(MathFunction f, ArgumentKind kind) {
    switch (kind) {
      case ArgumentKind::Wide: return wide(f);
      case ArgumentKind::Synth: return synth(f);
      case ArgumentKind::NearMidpoint: return near_midpoint(f);
    }
    return {0, 0};
  }

 private:
  // The upper end is excluded here but included in integer() below, so integer(0, 3) has four
  // outcomes and the default branches of the switches receive the last one. The standard does not
  // fix the distributions' algorithms, so a seed repeats its arguments only with the same standard
  // library.
  double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng_); }
  std::int64_t integer(std::int64_t a, std::int64_t b) {
    return std::uniform_int_distribution<std::int64_t>(a, b)(rng_);
  }
  bool coin() { return (rng_() & 1) != 0; }
  // A double with a random 52-bit mantissa and a binary exponent in [lo, hi].
  double log_uniform(int lo, int hi) {
    // Builds the double from its bits: the biased exponent goes above the 52 mantissa bits.
    // Exponent 3 gives field 1026 and a value in [8, 16). lo must be at least -1022 and hi at most
    // 1023, or the field would mean a subnormal, an infinity or a NaN.
    const std::uint64_t mantissa = rng_() & 0xfffffffffffffull;
    const std::uint64_t field = static_cast<std::uint64_t>(integer(lo, hi) + 1023);
    return std::bit_cast<double>((field << 52) | mantissa);
  }
  double signed_log_uniform(int lo, int hi) { return coin() ? log_uniform(lo, hi) : -log_uniform(lo, hi); }

  MathArguments wide(MathFunction f) {
    switch (f) {
      case MathFunction::Sin:
      case MathFunction::Cos:
        // Mostly the ranges where reduction is busy; also every binade up to the largest doubles.
        switch (integer(0, 3)) {
          case 0: return {signed_log_uniform(-30, 1023), 0};
          case 1: return {uniform(-1e4, 1e4), 0};
          case 2: return {signed_log_uniform(16, 50), 0};
          default: return {signed_log_uniform(-40, 4), 0};
        }
      case MathFunction::Exp:
        switch (integer(0, 2)) {
          // Runs slightly past both ends of the float range, so results that round to zero or
          // infinity occur too.
          case 0: return {uniform(-105, 90), 0};
          case 1: return {signed_log_uniform(-60, 6), 0};
          default: return {uniform(-1, 1), 0};
        }
      case MathFunction::Log:
        switch (integer(0, 2)) {
          case 0: return {log_uniform(-1022, 1023), 0};
          // The offset stays below 1 in magnitude, so the argument remains positive even when it
          // is subtracted.
          case 1: return {1 + signed_log_uniform(-52, -1), 0};
          default: return {std::bit_cast<double>(rng_() & 0x000fffffffffffffull), 0};  // subnormal
        }
      case MathFunction::Pow:
        switch (integer(0, 3)) {
          case 0: return {log_uniform(-30, 30), uniform(-5, 5)};
          case 1: return {log_uniform(-8, 8), static_cast<double>(integer(-40, 40))};
          // Pairs a base close to 1 with a large exponent: 1 + 2^-30 raised to 2^30 is about e.
          case 2: return {1 + signed_log_uniform(-52, -3), signed_log_uniform(-10, 60)};
          default: {
            const double x = log_uniform(-1022, 1023);
            // Choosing y this way puts y * ln(x) between -120 and 120 whatever the base. For x =
            // 10, y stays within about 52.1 either way.
            return {x, uniform(-1, 1) * 120 / std::fabs(std::log(x))};  // results across the float range
          }
        }
    }
    return {0, 0};
  }

  // What the synthesizer feeds these functions: float phases and frequencies, the
  // chorus's frame count times 8820, filter angles, exponents of the cutoff map and
  // the dynamics, 2^(n/12) pitches, 10^a gains, p^10 drive curves.
  MathArguments synth(MathFunction f) {
    // Casting to float before widening leaves an argument only 24 significant bits; the products
    // formed in double keep more.
    switch (f) {
      case MathFunction::Sin:
        switch (integer(0, 3)) {
          case 0: return {static_cast<float>(uniform(0, 1e5)), 0};
          // 0.2f widened to double is a little over 0.2, so each frame adds about 8820.00013 and
          // the largest phase is about 1.76e11.
          case 1: return {static_cast<double>(integer(0, 20000000)) * static_cast<double>(0.2f) * 44100, 0};
          case 2: return {static_cast<float>(uniform(-1e7, 1e7)), 0};
          default: return {static_cast<float>(uniform(0, 3.2)), 0};
        }
      case MathFunction::Cos: return {static_cast<float>(uniform(0, 3.2)), 0};
      case MathFunction::Exp:
        return {coin() ? static_cast<float>(uniform(-20, 20)) : static_cast<double>(static_cast<float>(uniform(-1, 1))) * uniform(-40, 40), 0};
      case MathFunction::Log:
        return {coin() ? static_cast<double>(static_cast<float>(uniform(0, 1e6))) * static_cast<double>(3.1415927f) + 1
                       : static_cast<float>(uniform(0, 20)),
                0};
      case MathFunction::Pow:
        switch (integer(0, 2)) {
          case 0: return {2.0, static_cast<float>(uniform(-120, 120)) / 12.0};
          case 1: return {10.0, uniform(-5, 2)};
          default: return {static_cast<float>(uniform(0, 2)), 10.0};
        }
    }
    return {0, 0};
  }

  // Arguments whose exact result lies within about a double's precision of a float
  // midpoint: the inverse function of a random midpoint, rounded to double.
  MathArguments near_midpoint(MathFunction f) {
    const auto midpoint_in = [this](double lo, double hi) {
      const float a = static_cast<float>(uniform(lo, hi));
      // Steps toward 2 * hi rather than hi, because the cast can round a up to hi and a step
      // toward hi would then go nowhere. The sum of two neighbours fits a double, so the midpoint
      // is exact: a = 1 gives 1 + 2^-24.
      const float b = std::nextafter(a, static_cast<float>(2 * hi));
      return (static_cast<double>(a) + b) * 0.5;
    };
    switch (f) {
      case MathFunction::Sin: {
        const double m = coin() ? midpoint_in(-1, 1) : (coin() ? 1 : -1) * std::ldexp(midpoint_in(0.5, 1), -static_cast<int>(integer(1, 60)));
        // Whole turns leave the sine unchanged but move the angle out to about 6.28 million, which
        // brings in argument reduction.
        const double turns = coin() ? 0.0 : static_cast<double>(integer(-1000000, 1000000));
        return {mpfr_inverse(f, m, turns), 0};
      }
      case MathFunction::Cos: {
        const double turns = coin() ? 0.0 : static_cast<double>(integer(-1000000, 1000000));
        return {mpfr_inverse(f, midpoint_in(-1, 1), turns), 0};
      }
      case MathFunction::Exp: return {mpfr_inverse(f, std::ldexp(midpoint_in(1, 2), static_cast<int>(integer(-149, 127)))), 0};
      case MathFunction::Log: {
        // e^700 and e^-700 are both normal doubles, so the inverse neither overflows nor loses
        // bits. The value is then rounded to a float, and the midpoint is taken from there to the
        // next float up.
        const double v = coin() ? uniform(-700, 700) : (coin() ? 1 : -1) * std::ldexp(midpoint_in(0.5, 1), -static_cast<int>(integer(1, 50)));
        const float a = static_cast<float>(v);
        const double m = (static_cast<double>(a) + std::nextafter(a, 1e9f)) * 0.5;
        return {mpfr_inverse(f, m), 0};
      }
      case MathFunction::Pow: {
        const double y = coin() ? static_cast<double>(integer(2, 12)) * (coin() ? 1 : -1) : uniform(-8, 8);
        const double m = std::ldexp(midpoint_in(1, 2), static_cast<int>(integer(-30, 30)));
        // The argument is m^(1/y), so the same y has to go back with it for the power to land near
        // m.
        return {mpfr_inverse(f, m, y), y};
      }
    }
    return {0, 0};
  }

  std::mt19937_64 rng_;
};

}  // namespace pellowin::testing
