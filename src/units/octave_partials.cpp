// OctavePartials oscillator: eight octave-spaced weighted sine partials over a swept base frequency.
#include <cmath>

#include "common/exact_math.h"
#include "common/exact_sine_batch.h"
#include "units/chain_run.h"
#include "common/numeric.h"
#include "units/unit_process.h"

namespace pellowin {

namespace {

struct OctavePartial {
  double multiplier;  // of the base frequency
  double weight;      // out of 32767
};

constexpr OctavePartial kOctavePartials[8] = {
    {1.0 / 16, 6096}, {1.0 / 8, 6096}, {1.0 / 4, 6096}, {1.0 / 2, 6096},
    {1, 2096},        {2, 1396},       {4, 196},        {8, 96},
};

}  // namespace

float process_octave_partials(Unit& u) {
  u.slot = u.input_a->slot;
  const double t = u.input_a->value;
  // A phase of 128 holds the base at the unit's frequency; above it the base falls, below it rises.
  float base = sp(u.frequency - static_cast<double>(sp((static_cast<double>(u.phase) - 128) * t)) / 256);
  if (base < 30.0f) base = 30.0f;
  double sum = 0;
  for (const OctavePartial& p : kOctavePartials) {
    // Degrees of phase per unit of time input, turned into radians step by step.
    double theta = (base * p.multiplier) * t;
    theta = theta * 360 / kSampleRate * kPi / 180;
    sum += p.weight * static_cast<double>(sin_to_float(theta));
  }
  u.value = sp(sum * u.amplitude / 32767);
  return u.value;
}

// Run kernel: the bases of the run, each partial's angles and their sines through the batch
// sine, then the same weighted sums frame by frame.
void run_octave_partials(Unit& u, const float* a, const float*, float* out, std::int32_t n) {
  float base[kRunFrames];
  for (std::int32_t j = 0; j < n; ++j) {
    const double t = a[j];
    float b = sp(u.frequency - static_cast<double>(sp((static_cast<double>(u.phase) - 128) * t)) / 256);
    if (b < 30.0f) b = 30.0f;
    base[j] = b;
  }
  double theta[kRunFrames];
  float s[8][kRunFrames];
  for (int p = 0; p < 8; ++p) {
    const double multiplier = kOctavePartials[p].multiplier;
    for (std::int32_t j = 0; j < n; ++j) {
      const double x = (base[j] * multiplier) * static_cast<double>(a[j]);
      theta[j] = x * 360 / kSampleRate * kPi / 180;
    }
    sin_to_float(theta, s[p], static_cast<std::size_t>(n));
  }
  const double amplitude = u.amplitude;
  for (std::int32_t j = 0; j < n; ++j) {
    double sum = 0;
    for (int p = 0; p < 8; ++p) sum += kOctavePartials[p].weight * static_cast<double>(s[p][j]);
    out[j] = sp(sum * amplitude / 32767);
  }
}

}  // namespace pellowin
