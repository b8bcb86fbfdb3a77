// Per-sample attack/decay/sustain/release state machine, also used as a linear 0-to-1 ramp.
#include "dsp/envelope.h"

namespace pellowin {

void start_envelope(Envelope& env, const Envelope& tmpl) {
  env = tmpl;
  env.state = kEnvelopeAttack;
  env.value = 0.0f;
}

std::uint32_t frames_until_held(const Envelope& shape, std::uint32_t limit) {
  Envelope e{};
  start_envelope(e, shape);
  std::uint32_t steps = 0;
  while (steps < limit && (e.state == kEnvelopeAttack || e.state == kEnvelopeDecay)) {
    step_envelope(e);
    ++steps;
  }
  // Frame k shows the value from before step k: the frame after the last step taken shows the
  // held value.
  return steps < limit ? steps + 1 : limit;
}

void start_ramp(Envelope& env, std::int32_t steps) {
  env.state = kEnvelopeAttack;
  env.value = 0.0f;
  // 0 steps gives an infinite step: the ramp is complete on its second step.
  env.attack = static_cast<float>(1.0 / static_cast<double>(steps));
  env.decay = 0.0f;
  env.release = 0.0f;
  env.peak = 1.0f;
  env.sustain = 1.0f;
}

}  // namespace pellowin
