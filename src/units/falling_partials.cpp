// FallingPartials oscillator: five sine partials whose pitch falls as the note goes on.
#include <cmath>
#include <cstring>

#include "common/exact_math.h"
#include "common/exact_sine_batch.h"
#include "units/chain_run.h"
#include "common/numeric.h"
#include "units/run_vectors.h"
#include "units/unit_process.h"

namespace pellowin {

namespace {

struct FallingPartial {
  double multiplier;  // of the unit's frequency
  double knee;        // time input at which the partial's phase has covered half its limit
};

// The averaging below weighs them 1/16, 1/16, 1/8, 1/4, 1/2: from the third on, each partial weighs
// as much as all before it together.
constexpr FallingPartial kFallingPartials[5] = {{8, 700}, {6, 800}, {4, 400}, {2, 800}, {1, 900}};

// Degrees of phase per unit of time input, turned into radians step by step as the synth has always done.
double partial_sine(double t, double f, const FallingPartial& p) {
  double theta = t * (p.multiplier * f / (1 + t / p.knee));
  theta = theta * 360 / 44100 * kPi / 180;
  return sin_to_float(theta);
}

}  // namespace

float process_falling_partials(Unit& u) {
  u.slot = u.input_a->slot;
  const double t = u.input_a->value;
  const double f = u.frequency;
  double s[5];
  for (int j = 0; j < 5; ++j) s[j] = partial_sine(t, f, kFallingPartials[j]);
  double acc = sp((s[1] + s[0]) * 0.5);
  for (int j = 2; j < 5; ++j) acc = sp((s[j] + acc) * 0.5);
  u.value = sp(acc * u.amplitude);
  return u.value;
}

// Run kernel: each partial's angles for the whole run, their sines through the batch sine,
// then the same averaging frame by frame.
void run_falling_partials(Unit& u, const float* a, const float*, float* out, std::int32_t n) {
  const double f = u.frequency;
  double theta[kRunFrames];
  float s[5][kRunFrames];
  for (int p = 0; p < 5; ++p) {
    const FallingPartial& partial = kFallingPartials[p];
    // Four divisions a frame: two frames to a vector, so that each division instruction does two.
    const double speed = partial.multiplier * f;
    std::int32_t j = 0;
    for (; j + 2 <= n; j += 2) {
      const V2d t = load2(a + j);
      const V2d x = t * (speed / (1 + t / partial.knee));
      const V2d angle = x * 360 / 44100 * kPi / 180;
      std::memcpy(theta + j, &angle, sizeof angle);
    }
    for (; j < n; ++j) {
      const double t = a[j];
      double x = t * (speed / (1 + t / partial.knee));
      theta[j] = x * 360 / 44100 * kPi / 180;
    }
    sin_to_float(theta, s[p], static_cast<std::size_t>(n));
  }
  const double amplitude = u.amplitude;
  for (std::int32_t j = 0; j < n; ++j) {
    double acc = sp((static_cast<double>(s[1][j]) + s[0][j]) * 0.5);
    for (int p = 2; p < 5; ++p) acc = sp((static_cast<double>(s[p][j]) + acc) * 0.5);
    out[j] = sp(acc * amplitude);
  }
}

}  // namespace pellowin
