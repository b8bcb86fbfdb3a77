// FallingPartials oscillator: five sine partials whose pitch falls as the note goes on.
#include <cmath>

#include "common/exact_math.h"
#include "common/exact_sine_batch.h"
#include "units/chain_run.h"
#include "common/numeric.h"
#include "common/vector_lanes.h"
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

// Degrees of phase per unit of time input, turned into radians step by step.
double partial_sine(double t, double f, const FallingPartial& p) {
  double theta = t * (p.multiplier * f / (1 + t / p.knee));
  theta = theta * 360 / kSampleRate * kPi / 180;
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

namespace {

// One partial's angles of frames j .. n - 1 as partial_sine takes them (four divisions a frame),
// L::kLanes frames to a vector, so that each division instruction does as many; gives the frame
// where it stopped (fewer than L::kLanes frames left).
template <typename L>
__attribute__((always_inline)) inline std::int32_t partial_angle_lanes(const float* a, double speed, double knee,
                                                                       double* theta, std::int32_t j, std::int32_t n) {
  using Doubles = typename L::Doubles;
  for (; j + L::kLanes <= n; j += L::kLanes) {
    Doubles t;
    load_widened(a + j, t);
    const Doubles x = t * (speed / (1 + t / knee));
    const Doubles angle = x * 360 / kSampleRate * kPi / 180;
    store_lanes(theta + j, angle);
  }
  return j;
}

void partial_angles_rest(const float* a, double speed, double knee, double* theta, std::int32_t j, std::int32_t n) {
  for (; j < n; ++j) {
    const double t = a[j];
    double x = t * (speed / (1 + t / knee));
    theta[j] = x * 360 / kSampleRate * kPi / 180;
  }
}

void partial_angles_two(const float* a, double speed, double knee, double* theta, std::int32_t n) {
  partial_angles_rest(a, speed, knee, theta, partial_angle_lanes<TwoLanes>(a, speed, knee, theta, 0, n), n);
}

// Eight frames to a vector where the processor has AVX-512 (whose divisions some processors
// take at the cost of four), chosen when the program starts.
#ifdef PELLOWIN_WIDE_KERNELS
PELLOWIN_EIGHT_LANE_KERNEL void partial_angles_eight(const float* a, double speed, double knee, double* theta,
                                                     std::int32_t n) {
  std::int32_t j = partial_angle_lanes<EightLanes>(a, speed, knee, theta, 0, n);
  j = partial_angle_lanes<TwoLanes>(a, speed, knee, theta, j, n);
  partial_angles_rest(a, speed, knee, theta, j, n);
}
#endif

using PartialAngles = void (*)(const float*, double, double, double*, std::int32_t);

const PartialAngles kPartialAngles =
    pick_by_isa<PartialAngles>({.two = partial_angles_two, .eight = PELLOWIN_WIDE(partial_angles_eight)});

}  // namespace

// Run kernel: each partial's angles for the whole run, their sines through the batch sine,
// then the same averaging frame by frame.
void run_falling_partials(Unit& u, const float* a, const float*, float* out, std::int32_t n) {
  const double f = u.frequency;
  double theta[kRunFrames];
  float s[5][kRunFrames];
  for (int p = 0; p < 5; ++p) {
    const FallingPartial& partial = kFallingPartials[p];
    kPartialAngles(a, partial.multiplier * f, partial.knee, theta, n);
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
