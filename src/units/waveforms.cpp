// The classic oscillators Saw, Triangle, Square, Sine and RectSine, with phase modulation.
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

// Run kernels. The phase input is read from `a`, the phase modulation from `b` when the unit
// has a second input; the arithmetic is that of the functions above, frame by frame.
namespace {

// The cycles of frames j..j+N-1 in N vector lanes, for as many whole groups of N as the run
// holds, stopping at the first group with a NaN or an infinity; returns the frame it stopped at.
template <typename L, bool kModulated>
__attribute__((always_inline)) inline std::int32_t linear_cycle_lanes(double frequency, double phase, const float* a,
                                                                       const float* b, float* y, std::int32_t n) {
  using Doubles = typename L::Doubles;
  using Floats = typename L::Floats;
  std::int32_t j = 0;
  for (; j + L::kLanes <= n; j += L::kLanes) {
    Doubles t;
    load_widened(a + j, t);
    Doubles offset = Doubles{} + phase;
    if (kModulated) {
      Doubles modulation;
      load_widened(b + j, modulation);
      to_single_lanes(offset + modulation, offset);
    }
    Floats x;
    to_single_lanes(t * frequency * static_cast<double>(kInvSampleRate) + offset, x);
    Floats cycle;
    if (!fmod_two_lanes(x, cycle)) break;
    store_lanes(y + j, cycle);
  }
  return j;
}

using LinearCycleLanes = std::int32_t (*)(double, double, const float*, const float*, float*, std::int32_t);

template <bool kModulated>
std::int32_t linear_cycle_two(double frequency, double phase, const float* a, const float* b, float* y,
                              std::int32_t n) {
  return linear_cycle_lanes<TwoLanes, kModulated>(frequency, phase, a, b, y, n);
}

// Four lanes where the processor has AVX2, eight where it has AVX-512, chosen when the program
// starts.
#ifdef PELLOWIN_WIDE_KERNELS
template <bool kModulated>
PELLOWIN_FOUR_LANE_KERNEL std::int32_t linear_cycle_four(double frequency, double phase, const float* a,
                                                         const float* b, float* y, std::int32_t n) {
  return linear_cycle_lanes<FourLanes, kModulated>(frequency, phase, a, b, y, n);
}
template <bool kModulated>
PELLOWIN_EIGHT_LANE_KERNEL std::int32_t linear_cycle_eight(double frequency, double phase, const float* a,
                                                           const float* b, float* y, std::int32_t n) {
  std::int32_t j = linear_cycle_lanes<EightLanes, kModulated>(frequency, phase, a, b, y, n);
  // Four more frames in one step when fewer than eight are left (not after a NaN or an infinity).
  if (n - j >= 4 && n - j < 8) {
    j += linear_cycle_lanes<FourLanes, kModulated>(frequency, phase, a + j, kModulated ? b + j : b, y + j, 4);
  }
  return j;
}
#endif

template <bool kModulated>
LinearCycleLanes linear_cycle_form() {
  return pick_by_isa<LinearCycleLanes>({.two = linear_cycle_two<kModulated>,
                                        .four = PELLOWIN_WIDE(linear_cycle_four<kModulated>),
                                        .eight = PELLOWIN_WIDE(linear_cycle_eight<kModulated>)});
}

const LinearCycleLanes kLinearCycleLanes[2] = {linear_cycle_form<false>(), linear_cycle_form<true>()};

// As many frames as the vector lanes take, frame by frame for the rest.
template <bool kModulated>
void run_linear_cycle(const Unit& u, const float* a, const float* b, float* y, std::int32_t n) {
  const double frequency = u.frequency;
  const double phase = u.phase;
  std::int32_t j = kLinearCycleLanes[kModulated ? 1 : 0](frequency, phase, a, b, y, n);
  for (; j < n; ++j) {
    const double offset = kModulated ? static_cast<double>(sp(phase + b[j])) : phase;
    const float x = sp(static_cast<double>(a[j]) * frequency * kInvSampleRate + offset);
    y[j] = sp(fmod_two(static_cast<double>(x)));
  }
}

void linear_cycles(const Unit& u, const float* a, const float* b, float* y, std::int32_t n) {
  if (b != nullptr) {
    run_linear_cycle<true>(u, a, b, y, n);
  } else {
    run_linear_cycle<false>(u, a, b, y, n);
  }
}

}  // namespace

void run_saw(Unit& u, const float* a, const float* b, float* out, std::int32_t n) {
  float y[kRunFrames];
  linear_cycles(u, a, b, y, n);
  fall_run(y, u.amplitude, out, n);
}

void run_triangle(Unit& u, const float* a, const float* b, float* out, std::int32_t n) {
  float y[kRunFrames];
  linear_cycles(u, a, b, y, n);
  const double amplitude = u.amplitude;
  for (std::int32_t j = 0; j < n; ++j) {
    double v = y[j];
    if (v > 1) v = 2 - v;
    out[j] = sp(v * amplitude);
  }
}

namespace {

// The sines of the run's angles, computed as angular_sine does, the sines together through
// the batch sine.
template <bool kModulated>
void angular_sines_of(const Unit& u, const float* a, const float* b, float* s, std::int32_t n) {
  const double frequency = u.frequency;
  const double phase = u.phase;
  double x[kRunFrames];
  if (n <= 0) return;  // a run has at least one frame
  if (kModulated) {
    for (std::int32_t j = 0; j < n; ++j) {
      const double offset = sp(phase + b[j]);
      x[j] = sp(static_cast<double>(a[j]) * frequency * kTwoPiOverSampleRate + offset * kPi);
    }
  } else {
    angle_run(a, frequency, phase * kPi, x, n);
  }
  sin_to_float(x, s, static_cast<std::size_t>(n));
}

void angular_sines(const Unit& u, const float* a, const float* b, float* s, std::int32_t n) {
  if (b != nullptr) {
    angular_sines_of<true>(u, a, b, s, n);
  } else {
    angular_sines_of<false>(u, a, b, s, n);
  }
}

}  // namespace

void run_sine(Unit& u, const float* a, const float* b, float* out, std::int32_t n) {
  float s[kRunFrames];
  angular_sines(u, a, b, s, n);
  scale_run(s, u.amplitude, out, n);
}

void run_square(Unit& u, const float* a, const float* b, float* out, std::int32_t n) {
  float s[kRunFrames];
  angular_sines(u, a, b, s, n);
  const float high = u.amplitude;
  const float low = sp(-static_cast<double>(u.amplitude));
  for (std::int32_t j = 0; j < n; ++j) out[j] = s[j] < 0 ? low : high;
}

void run_rect_sine(Unit& u, const float* a, const float* b, float* out, std::int32_t n) {
  float s[kRunFrames];
  angular_sines(u, a, b, s, n);
  const double amplitude = u.amplitude;
  for (std::int32_t j = 0; j < n; ++j) out[j] = sp(std::fabs(static_cast<double>(s[j])) * amplitude);
}

}  // namespace pellowin
