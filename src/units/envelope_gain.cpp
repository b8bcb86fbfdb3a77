// EnvelopeGain: the input times a per-slot attack/decay/sustain/release envelope.
#include "common/numeric.h"
#include "dsp/envelope.h"
#include "units/unit_process.h"

namespace pellowin {

float process_envelope_gain(Unit& u) {
  u.slot = u.input_a->slot;
  Envelope& env = u.slot_state[u.slot].envelope;
  // Stepping before reading makes the first sample after note on one attack step above 0.
  step_envelope(env);
  u.value = sp(static_cast<double>(env.value) * u.input_a->value);
  return u.value;
}

void run_envelope_gain(Unit& u, const float* a, const float*, float* out, std::int32_t n) {
  Envelope env = u.slot_state[u.slot].envelope;
  for (std::int32_t j = 0; j < n; ++j) {
    step_envelope(env);
    out[j] = sp(static_cast<double>(env.value) * a[j]);
  }
  u.slot_state[u.slot].envelope = env;
}

}  // namespace pellowin
