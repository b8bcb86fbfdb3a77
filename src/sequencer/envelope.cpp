// Per-sample attack/decay/sustain/release state machine, also used as a linear 0-to-1 ramp.
#include "sequencer/envelope.h"

namespace pellowin {

void step_envelope(Envelope& env) {
  // Each step is one float addition or subtraction; comparisons use the rounded
  // value, and a NaN never satisfies a transition.
  switch (env.state) {
    case kEnvelopeIdle:
      env.value = 0.0f;
      break;
    case kEnvelopeAttack:
      env.value = env.value + env.attack;
      if (env.value >= env.peak) {
        env.state = kEnvelopeDecay;
        env.value = env.peak;
      }
      break;
    case kEnvelopeDecay:
      env.value = env.value - env.decay;
      if (env.value <= env.sustain) {
        env.state = kEnvelopeSustain;
        env.value = env.sustain;
      }
      break;
    case kEnvelopeSustain:
      break;
    case kEnvelopeRelease:
      env.value = env.value - env.release;
      if (env.value <= 0.0f) {
        env.value = 0.0f;
        env.state = kEnvelopeIdle;
      }
      break;
    default:
      break;
  }
}

void start_envelope(Envelope& env, const Envelope& tmpl) {
  env = tmpl;
  env.state = kEnvelopeAttack;
  env.value = 0.0f;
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
