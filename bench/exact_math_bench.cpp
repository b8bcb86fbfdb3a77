// Speed of the correctly rounded single-precision maths against the C library's double functions rounded to float.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "common/exact_math.h"
#include "common/exact_sine_batch.h"

namespace pellowin {
namespace {

// Times each exact function over the same prepared arguments as its C library counterpart, so a
// pair of results differs by the maths alone. The argument sets are built once and shared, one
// generic loop feeds them to a function and sums the results, and the batch sine has its own loop
// because it fills an array instead of returning single values.
constexpr int kArguments = 4096;

// Arguments as the synth produces them: oscillator phases, the chorus's huge phases,
// filter angles, cutoff-map exponents, logarithms of LFO phases, pitch exponents.
std::vector<double> arguments(double lo, double hi, bool whole_multiples = false) {
  // The fixed seed gives the same arguments in every run, so timings can be compared between
  // builds.
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> d(lo, hi);
  std::vector<double> v(kArguments);
  // A whole multiple is kept as a double: a draw of 2.7 becomes 2 * 8820 = 17640, and draws near
  // 1e7 give about 8.8e10. Other draws are rounded to float first, then widened.
  for (double& x : v) x = whole_multiples ? std::floor(d(rng)) * 8820.0 : static_cast<float>(d(rng));
  return v;
}

template <typename F>
void run(benchmark::State& state, const std::vector<double>& args, F f) {
  // The sum gives every result a use; without it and DoNotOptimize the compiler could drop the
  // calls.
  float sum = 0;
  for (auto _ : state) {
    for (double x : args) sum += f(x);
    benchmark::DoNotOptimize(sum);
  }
  // Counts single calls, 4096 per iteration, so the rates compare directly with the batch
  // version's.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(args.size()));
}

// The static is filled on the first call, which happens before the timed loop starts, so drawing
// the numbers is not measured.
const std::vector<double>& phases() { static const auto v = arguments(0, 2e5); return v; }
const std::vector<double>& chorus() { static const auto v = arguments(0, 1e7, true); return v; }
const std::vector<double>& angles() { static const auto v = arguments(0, 3.2); return v; }
const std::vector<double>& exponents() { static const auto v = arguments(-10, 10); return v; }
// Starting at 1 keeps the logarithm finite and not negative.
const std::vector<double>& positives() { static const auto v = arguments(1, 1e6); return v; }
const std::vector<double>& pitches() { static const auto v = arguments(-8, 8); return v; }

void BM_SinPhases_Exact(benchmark::State& s) { run(s, phases(), [](double x) { return sin_to_float(x); }); }
void BM_SinPhases_Library(benchmark::State& s) { run(s, phases(), [](double x) { return static_cast<float>(std::sin(x)); }); }
void BM_SinPhases_ExactBatch(benchmark::State& s) {
  // Allocated before the loop, so only the batch call is timed.
  std::vector<float> out(phases().size());
  for (auto _ : s) {
    sin_to_float(phases().data(), out.data(), out.size());
    benchmark::DoNotOptimize(out.data());
  }
  s.SetItemsProcessed(s.iterations() * static_cast<std::int64_t>(out.size()));
}
void BM_SinChorus_Exact(benchmark::State& s) { run(s, chorus(), [](double x) { return sin_to_float(x); }); }
void BM_SinChorus_Library(benchmark::State& s) { run(s, chorus(), [](double x) { return static_cast<float>(std::sin(x)); }); }
void BM_CosAngles_Exact(benchmark::State& s) { run(s, angles(), [](double x) { return cos_to_float(x); }); }
void BM_CosAngles_Library(benchmark::State& s) { run(s, angles(), [](double x) { return static_cast<float>(std::cos(x)); }); }
void BM_Exp_Exact(benchmark::State& s) { run(s, exponents(), [](double x) { return exp_to_float(x); }); }
void BM_Exp_Library(benchmark::State& s) { run(s, exponents(), [](double x) { return static_cast<float>(std::exp(x)); }); }
void BM_Log_Exact(benchmark::State& s) { run(s, positives(), [](double x) { return log_to_float(x); }); }
void BM_Log_Library(benchmark::State& s) { run(s, positives(), [](double x) { return static_cast<float>(std::log(x)); }); }
// The base stays 2 and only the exponent varies, giving results from 1/256 to 256.
void BM_PowTwo_Exact(benchmark::State& s) { run(s, pitches(), [](double y) { return pow_to_float(2.0, y); }); }
void BM_PowTwo_Library(benchmark::State& s) { run(s, pitches(), [](double y) { return static_cast<float>(std::pow(2.0, y)); }); }

BENCHMARK(BM_SinPhases_Exact);
BENCHMARK(BM_SinPhases_Library);
BENCHMARK(BM_SinPhases_ExactBatch);
BENCHMARK(BM_SinChorus_Exact);
BENCHMARK(BM_SinChorus_Library);
BENCHMARK(BM_CosAngles_Exact);
BENCHMARK(BM_CosAngles_Library);
BENCHMARK(BM_Exp_Exact);
BENCHMARK(BM_Exp_Library);
BENCHMARK(BM_Log_Exact);
BENCHMARK(BM_Log_Library);
BENCHMARK(BM_PowTwo_Exact);
BENCHMARK(BM_PowTwo_Library);

}  // namespace
}  // namespace pellowin
