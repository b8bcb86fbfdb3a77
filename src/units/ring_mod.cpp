// RingMod: the input times an internal sine carrier, with feedback of the previous modulated sample.
#include <cmath>

#include "common/exact_math.h"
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

}  // namespace pellowin
