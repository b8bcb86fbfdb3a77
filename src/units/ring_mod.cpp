// RingMod: the input times an internal sine carrier, with feedback of the previous modulated sample.
#include <cmath>

#include "common/exact_math.h"
#include "common/exact_sine_batch.h"
#include "units/chain_run.h"
#include "common/numeric.h"
#include "units/unit_process.h"

namespace pellowin {

namespace {

// Per-slot words: the feedback memory and the carrier phase in radians, both kept across notes.
constexpr int kFeedbackWord = 0;
constexpr int kCarrierPhaseWord = 1;

}  // namespace

float process_ring_mod(Unit& u) {
  u.slot = u.input_a->slot;
  float* state = u.slot_state[u.slot].word;
  const double x = u.input_a->value;
  const double feedback_gain = u.params[14];  // set at load from p2
  const double carrier_step = u.params[15];   // set at load from p0 and p1
  const double mix = u.params[4];
  const double carrier = sin_to_float(static_cast<double>(state[kCarrierPhaseWord]));
  const float e = sp((x + feedback_gain * state[kFeedbackWord]) * carrier);
  u.value = sp(x * (1 - mix) + mix * e);
  state[kFeedbackWord] = e;
  state[kCarrierPhaseWord] =
      sp(std::fmod(static_cast<double>(state[kCarrierPhaseWord]) + carrier_step, static_cast<double>(kTwoPi)));
  return u.value;
}

// Run kernel: the carrier's phases for the run first (they depend on nothing but the phase
// before), their sines through the batch sine, then the feedback loop frame by frame.
void run_ring_mod(Unit& u, const float* a, const float*, float* out, std::int32_t n) {
  float* state = u.slot_state[u.slot].word;
  const double feedback_gain = u.params[14];
  const double carrier_step = u.params[15];
  const double mix = u.params[4];
  double phase[kRunFrames];
  float carrier[kRunFrames];
  if (n <= 0) return;  // a run has at least one frame
  float theta = state[kCarrierPhaseWord];
  for (std::int32_t j = 0; j < n; ++j) {
    phase[j] = theta;
    theta = sp(std::fmod(static_cast<double>(theta) + carrier_step, static_cast<double>(kTwoPi)));
  }
  sin_to_float(phase, carrier, static_cast<std::size_t>(n));
  float memory = state[kFeedbackWord];
  for (std::int32_t j = 0; j < n; ++j) {
    const double x = a[j];
    const float e = sp((x + feedback_gain * memory) * static_cast<double>(carrier[j]));
    out[j] = sp(x * (1 - mix) + mix * e);
    memory = e;
  }
  state[kFeedbackWord] = memory;
  state[kCarrierPhaseWord] = theta;
}

}  // namespace pellowin
