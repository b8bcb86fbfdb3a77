// FallingPartials oscillator: five sine partials whose pitch falls as the note goes on.
#include <cmath>

#include "common/exact_math.h"
#include "common/numeric.h"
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

}  // namespace pellowin
