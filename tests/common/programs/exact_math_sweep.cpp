// Checks the correctly rounded float maths against MPFR on many millions of arguments and reports the hardest cases.
// Usage: exact_math_sweep COUNT_PER_FUNCTION [SEED [FUNCTION]] (FUNCTION: sin, cos, exp, log or pow; all by default)
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/exact_math.h"
#include "common/exact_math_parts.h"
#include "common/math_arguments.h"
#include "common/mpfr_reference.h"

using namespace pellowin;
using namespace pellowin::testing;

namespace {

// y is used for Pow alone; the other functions ignore it.
float ours(MathFunction f, double x, double y) {
  switch (f) {
    case MathFunction::Sin: return sin_to_float(x);
    case MathFunction::Cos: return cos_to_float(x);
    case MathFunction::Exp: return exp_to_float(x);
    case MathFunction::Log: return log_to_float(x);
    case MathFunction::Pow: return pow_to_float(x, y);
  }
  return 0;
}

// Which stage settles the argument: 0 the fast estimate, 1 the precise one, 2 neither.
int stage(MathFunction f, double x, double y) {
  using namespace exact_math;
  Estimate e{};
  PreciseEstimate p{};
  switch (f) {
    case MathFunction::Sin:
      // Arguments that skip the estimates count as stage 0: NaN, the infinities, and sines of
      // anything smaller than 2^-26 in size.
      if (!std::isfinite(x) || std::fabs(x) < 0x1p-26) return 0;
      e = sin_estimate(x), p = sin_precise(x);
      break;
    case MathFunction::Cos:
      if (!std::isfinite(x)) return 0;
      e = cos_estimate(x), p = cos_precise(x);
      break;
    case MathFunction::Exp:
      // Written as a negated range so that NaN fails it too. Past the ends the float result is
      // already decided: e^89 is about 4.5e38, above the largest float, and e^-104 is about
      // 6.8e-46, less than half the smallest denormal.
      if (!(x >= -104 && x <= 89)) return 0;
      e = exp_estimate(x), p = exp_precise(x);
      break;
    case MathFunction::Log:
      if (!(x > 0) || std::isinf(x)) return 0;
      e = log_estimate(x), p = log_precise(x);
      break;
    case MathFunction::Pow: {
      if (!(x > 0) || std::isinf(x) || x == 1 || y == 0 || !std::isfinite(y)) return 0;
      // The result is e^t, so t gets the same kind of range check as Exp, one unit wider at each
      // end. For x = 2 and y = 200, t is about 138.6 and the argument counts as stage 0.
      const double t = y * log_estimate(x).value;
      if (!(t >= -105 && t <= 90)) return 0;
      e = pow_estimate(x, y), p = pow_precise(x, y);
      break;
    }
  }
  float out;
  // Only whether the rounding is proven matters here; the rounded value in out is dropped.
  if (round_proven_quickly(e, out)) return 0;
  if (round_proven(p.hi, p.lo, p.bound, out)) return 1;
  return 2;
}

// Compares bits because == would take +0 and -0 as equal. NaNs match whatever their sign or
// payload.
bool same(float a, float b) { return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s COUNT_PER_FUNCTION [SEED [FUNCTION]]\n", argv[0]);
    return 2;
  }
  const std::int64_t count = std::atoll(argv[1]);
  const std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
  // Shared by all functions: at most 20 mismatches are printed in a run, but counting goes on and
  // decides the exit status.
  int failures = 0;
  const char* only = argc > 3 ? argv[3] : nullptr;
  for (MathFunction f : {MathFunction::Sin, MathFunction::Cos, MathFunction::Exp, MathFunction::Log, MathFunction::Pow}) {
    if (only != nullptr && std::strcmp(only, name_of(f)) != 0) continue;
    // Each function has its own source, seeded from SEED and its enum value, so naming one
    // FUNCTION repeats the arguments it gets in a full run. With seed 1 the five sources start
    // from 7919 to 7923.
    ArgumentSource source(seed * 7919 + static_cast<int>(f));
    std::int64_t ran = 0, passed = 0, stages[3] = {0, 0, 0};
    double hardest = 0;
    MathArguments hardest_args{0, 0};
    const auto start = std::chrono::steady_clock::now();
    for (std::int64_t i = 0; i < count; ++i) {
      // A tenth near midpoints, three tenths in the synth's ranges, the rest wide.
      const ArgumentKind kind = i % 10 == 0 ? ArgumentKind::NearMidpoint
                                : i % 10 < 4 ? ArgumentKind::Synth
                                             : ArgumentKind::Wide;
      const MathArguments a = source.next(f, kind);
      const float want = mpfr_to_float(f, a.x, a.y);
      const float got = ours(f, a.x, a.y);
      ++ran;
      if (same(want, got)) {
        ++passed;
      } else if (++failures <= 20) {
        std::printf("MISMATCH %s(%a, %a): got %a, want %a\n", name_of(f), a.x, a.y, got, want);
      }
      // stage() computes the estimates again by itself, so the tally shows what they can prove,
      // not a trace of the call to ours().
      const int s = stage(f, a.x, a.y);
      ++stages[s];
      // The distance costs another MPFR evaluation, so it is skipped for arguments the fast
      // estimate settles, unless they were built to lie near a midpoint.
      if (s != 0 || kind == ArgumentKind::NearMidpoint) {
        const double d = mpfr_log2_midpoint_distance(f, a.x, a.y);
        if (d < hardest) {
          hardest = d;
          hardest_args = a;
        }
      }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s: ran %" PRId64 ", passed %" PRId64 "; settled by the fast estimate %" PRId64
                ", by the precise one %" PRId64 ", by neither %" PRId64
                "; hardest seen %s(%a, %a) at 2^%.1f float spacings from a midpoint; %.0f s\n",
                name_of(f), ran, passed, stages[0], stages[1], stages[2], name_of(f), hardest_args.x,
                hardest_args.y, hardest, seconds);
    // Shows a finished function's line at once even when stdout is a pipe or a file, since the
    // next function may run for long.
    std::fflush(stdout);
  }
  return failures == 0 ? 0 : 1;
}
