// The classic oscillators Saw, Triangle, Square, Sine and RectSine, with phase modulation.
#include <cmath>

#include "common/exact_math.h"
#include "common/numeric.h"
#include "units/fmod_two.h"
#include "units/unit_process.h"

namespace pellowin {

namespace {

// Phase offset in half periods, plus the phase-modulation input when the unit has one.
double modulated_phase(const Unit& u) {
  if (u.input_b == nullptr) return u.phase;
  return sp(static_cast<double>(u.phase) + u.input_b->value);
}

// Saw and Triangle: position within a period of 2 units, carrying the sign of the position.
double linear_cycle(const Unit& u) {
  const float x = sp(static_cast<double>(u.input_a->value) * u.frequency * kInvSampleRate + modulated_phase(u));
  return sp(fmod_two(static_cast<double>(x)));
}

// Square, Sine and RectSine: the sine of the angle at this time, period 2 pi.
double angular_sine(const Unit& u) {
  const float x =
      sp(static_cast<double>(u.input_a->value) * u.frequency * kTwoPiOverSampleRate + modulated_phase(u) * kPi);
  return sin_to_float(static_cast<double>(x));
}

float finish(Unit& u, float v) {
  u.value = v;
  return v;
}

}  // namespace

float process_saw(Unit& u) {
  u.slot = u.input_a->slot;
  const double y = linear_cycle(u);
  return finish(u, sp((1 - y) * u.amplitude));
}

float process_triangle(Unit& u) {
  u.slot = u.input_a->slot;
  double y = linear_cycle(u);
  if (y > 1) y = 2 - y;
  return finish(u, sp(y * u.amplitude));
}

float process_square(Unit& u) {
  u.slot = u.input_a->slot;
  const double s = angular_sine(u);
  // A zero or NaN sine counts as the positive half.
  return finish(u, s < 0 ? sp(-static_cast<double>(u.amplitude)) : u.amplitude);
}

float process_sine(Unit& u) {
  u.slot = u.input_a->slot;
  return finish(u, sp(angular_sine(u) * u.amplitude));
}

float process_rect_sine(Unit& u) {
  u.slot = u.input_a->slot;
  return finish(u, sp(std::fabs(angular_sine(u)) * u.amplitude));
}

}  // namespace pellowin
