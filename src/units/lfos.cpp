// The LFO units: saw, triangle, square, sine, sinc and the log- and exp-timed squares, clocked by the frame counter.
#include <cmath>

#include "common/exact_math.h"
#include "common/exact_sine_batch.h"
#include "common/numeric.h"
#include "common/vector_lanes.h"
#include "dsp/fmod_two.h"
#include "units/chain_run.h"
#include "units/run_lanes.h"
#include "units/unit_process.h"

namespace pellowin {

namespace {

// Time input: the voice's frame counter since the note started.
double frame_clock(const Unit& u) { return u.input_b->value; }

// Saw, triangle and square: position within a period of 2 units, carrying the sign of the position.
double linear_cycle(const Unit& u) {
  const float x = sp(frame_clock(u) * u.rate * kInvSampleRate + u.phase);
  return sp(fmod_two(static_cast<double>(x)));
}

// Sine, sinc and log square: the angle at this sample.
double angle(const Unit& u) {
  return sp(frame_clock(u) * u.rate * kTwoPiOverSampleRate + static_cast<double>(u.phase) * kPi);
}

// Maps -1..1 onto 0..1.
double unipolar_map(double v) { return sp(v * 0.5 + 0.5); }

// Second half of the period: -A, or 0 in unipolar form. First half, and a NaN position: A.
float square_decision(const Unit& u, double y) {
  if (y > 1) return u.unipolar ? 0.0f : sp(-static_cast<double>(u.amplitude));
  return u.amplitude;
}

float finish(Unit& u, float v) {
  u.value = v;
  return v;
}

}  // namespace

float process_lfo_saw(Unit& u) {
  u.slot = u.input_a->slot;
  double s = sp(1 - linear_cycle(u));
  if (u.unipolar) s = unipolar_map(s);
  return finish(u, sp(s * u.amplitude));
}

float process_lfo_triangle(Unit& u) {
  u.slot = u.input_a->slot;
  double v = linear_cycle(u);
  if (v > 1) v = 2 - v;
  if (u.unipolar) v = unipolar_map(v);
  return finish(u, sp(v * u.amplitude));
}

float process_lfo_square(Unit& u) {
  u.slot = u.input_a->slot;
  return finish(u, square_decision(u, linear_cycle(u)));
}

float process_lfo_sine(Unit& u) {
  u.slot = u.input_a->slot;
  double s = sin_to_float(angle(u));
  if (u.unipolar) s = unipolar_map(s);
  return finish(u, sp(s * u.amplitude));
}

float process_lfo_sinc(Unit& u) {
  u.slot = u.input_a->slot;
  const double z = sp(kPi * angle(u));
  // At z = 0 the output is 0, not the limit A; the unipolar map comes after the amplitude.
  double r = z == 0 ? 0.0 : sp(static_cast<double>(sin_to_float(z)) * u.amplitude / z);
  if (u.unipolar) r = unipolar_map(r);
  return finish(u, sp(r));
}

namespace {

// The two squares on logarithmic and exponential time, at sample clock `clock`.
float log_square(const Unit& u, double clock) {
  const double x = sp(clock * u.rate * kTwoPiOverSampleRate + static_cast<double>(u.phase) * kPi);
  // Doubly logarithmic time: log10 of (pi x + 1), then its natural logarithm, in periods of 2.
  const double q = sp(static_cast<double>(log_to_float(kPi * x + 1)) / log_to_float(10.0));
  const double y = sp(fmod_two(static_cast<double>(log_to_float(q))));
  return square_decision(u, y);
}

float exp_square(const Unit& u, double clock) {
  const double rate = sp(static_cast<double>(u.rate) / 10);
  const double x = sp(rate * clock * kTwoPiOverSampleRate + static_cast<double>(u.phase) * kPi);
  const double y = sp(fmod_two(static_cast<double>(exp_to_float(static_cast<double>(sp(kPi * x))))));
  return square_decision(u, y);
}

}  // namespace

float process_lfo_log_square(Unit& u) {
  u.slot = u.input_a->slot;
  return finish(u, log_square(u, frame_clock(u)));
}

float process_lfo_exp_square(Unit& u) {
  u.slot = u.input_a->slot;
  return finish(u, exp_square(u, frame_clock(u)));
}

// Run kernels: the sample clock is read from `b`; the arithmetic is that of the functions above.
namespace {

// The run's positions within the period, as linear_cycle() gives them: the phases two frames at
// a time, their remainders by 2 four at a time in single precision, a group with a NaN or an
// infinity frame by frame.
void linear_cycles(const Unit& u, const float* b, float* y, std::int32_t n) {
  const double rate = u.rate;
  const double phase = u.phase;
  float x[kRunFrames];
  std::int32_t j = 0;
  for (; j + 2 <= n; j += 2) {
    TwoLanes::Doubles t;
    load_widened(b + j, t);
    store_to_single(x + j, t * rate * kInvSampleRate + phase);
  }
  for (; j < n; ++j) x[j] = sp(static_cast<double>(b[j]) * rate * kInvSampleRate + phase);
  for (j = 0; j + 4 <= n; j += 4) {
    FourLanes::Floats v;
    load_lanes(x + j, v);
    FourLanes::Floats r;
    if (fmod_two_lanes(v, r)) {
      store_lanes(y + j, r);
    } else {
      for (int k = 0; k < 4; ++k) y[j + k] = sp(fmod_two(static_cast<double>(x[j + k])));
    }
  }
  for (; j < n; ++j) y[j] = sp(fmod_two(static_cast<double>(x[j])));
}

}  // namespace

void run_lfo_saw(Unit& u, const float*, const float* b, float* out, std::int32_t n) {
  float y[kRunFrames];
  linear_cycles(u, b, y, n);
  const double amplitude = u.amplitude;
  const bool unipolar = u.unipolar != 0;
  for (std::int32_t j = 0; j < n; ++j) {
    double s = sp(1 - static_cast<double>(y[j]));
    if (unipolar) s = unipolar_map(s);
    out[j] = sp(s * amplitude);
  }
}

void run_lfo_triangle(Unit& u, const float*, const float* b, float* out, std::int32_t n) {
  float y[kRunFrames];
  linear_cycles(u, b, y, n);
  const double amplitude = u.amplitude;
  const bool unipolar = u.unipolar != 0;
  for (std::int32_t j = 0; j < n; ++j) {
    double v = y[j];
    if (v > 1) v = 2 - v;
    if (unipolar) v = unipolar_map(v);
    out[j] = sp(v * amplitude);
  }
}

void run_lfo_square(Unit& u, const float*, const float* b, float* out, std::int32_t n) {
  float y[kRunFrames];
  linear_cycles(u, b, y, n);
  for (std::int32_t j = 0; j < n; ++j) out[j] = square_decision(u, y[j]);
}

namespace {

// The run's angles, as angle() gives them.
void angles(const Unit& u, const float* b, double* x, std::int32_t n) {
  angle_run(b, u.rate, static_cast<double>(u.phase) * kPi, x, n);
}

}  // namespace

void run_lfo_sine(Unit& u, const float*, const float* b, float* out, std::int32_t n) {
  double x[kRunFrames];
  float s[kRunFrames];
  if (n <= 0) return;  // a run has at least one frame
  angles(u, b, x, n);
  sin_to_float(x, s, static_cast<std::size_t>(n));
  if (u.unipolar != 0) {
    unipolar_scale_run(s, u.amplitude, out, n);
  } else {
    scale_run(s, u.amplitude, out, n);
  }
}

void run_lfo_sinc(Unit& u, const float*, const float* b, float* out, std::int32_t n) {
  double z[kRunFrames];
  float s[kRunFrames];
  if (n <= 0) return;  // a run has at least one frame
  angles(u, b, z, n);
  for (std::int32_t j = 0; j < n; ++j) z[j] = sp(kPi * z[j]);
  sin_to_float(z, s, static_cast<std::size_t>(n));
  const double amplitude = u.amplitude;
  const bool unipolar = u.unipolar != 0;
  for (std::int32_t j = 0; j < n; ++j) {
    double r = z[j] == 0 ? 0.0 : sp(static_cast<double>(s[j]) * amplitude / z[j]);
    if (unipolar) r = unipolar_map(r);
    out[j] = sp(r);
  }
}

void run_lfo_log_square(Unit& u, const float*, const float* b, float* out, std::int32_t n) {
  for (std::int32_t j = 0; j < n; ++j) out[j] = log_square(u, b[j]);
}

void run_lfo_exp_square(Unit& u, const float*, const float* b, float* out, std::int32_t n) {
  for (std::int32_t j = 0; j < n; ++j) out[j] = exp_square(u, b[j]);
}

}  // namespace pellowin
