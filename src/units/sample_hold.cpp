// SampleHold: every p1 samples the held value moves three quarters of the way to the input; mixed with the dry input by p0.
#include "common/numeric.h"
#include "units/unit_process.h"

namespace pellowin {

namespace {

// Per-slot words: the frame counter (restarted by note on) and the held value (kept across notes).
constexpr int kCounterWord = 0;
constexpr int kHeldWord = 1;

}  // namespace

float process_sample_hold(Unit& u) {
  u.slot = u.input_a->slot;
  float* state = u.slot_state[u.slot].word;
  const double x = u.input_a->value;
  const float hold_length = u.params[1];
  if (state[kCounterWord] >= hold_length) {
    state[kCounterWord] = 1.0f;
    state[kHeldWord] = sp(static_cast<double>(state[kHeldWord]) * 0.25 + x * 0.75);
  } else {
    state[kCounterWord] = sp(static_cast<double>(state[kCounterWord]) + 1);
  }
  const double held_share = u.params[0];
  u.value = sp(x * (1 - held_share) + static_cast<double>(state[kHeldWord]) * held_share);
  return u.value;
}

// Run kernel: the slot's counter and held value in locals over the run.
void run_sample_hold(Unit& u, const float* a, const float*, float* out, std::int32_t n) {
  float* state = u.slot_state[u.slot].word;
  float counter = state[kCounterWord];
  float held = state[kHeldWord];
  const float hold_length = u.params[1];
  const double held_share = u.params[0];
  for (std::int32_t j = 0; j < n; ++j) {
    const double x = a[j];
    if (counter >= hold_length) {
      counter = 1.0f;
      held = sp(static_cast<double>(held) * 0.25 + x * 0.75);
    } else {
      counter = sp(static_cast<double>(counter) + 1);
    }
    out[j] = sp(x * (1 - held_share) + static_cast<double>(held) * held_share);
  }
  state[kCounterWord] = counter;
  state[kHeldWord] = held;
}

}  // namespace pellowin
