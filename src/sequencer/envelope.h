// Per-sample attack/decay/sustain/release state machine, also used as a linear 0-to-1 ramp.
#pragma once

#include <cstdint>

namespace pellowin {

enum EnvelopeState : std::int32_t {
  kEnvelopeIdle = -1,
  kEnvelopeAttack = 0,
  kEnvelopeDecay = 1,
  kEnvelopeSustain = 2,
  kEnvelopeRelease = 3,
};

// Seven 32-bit words, in the order the song data stores them.
struct Envelope {
  std::int32_t state;
  float value;
  float attack;   // added per step in attack
  float decay;    // subtracted per step in decay
  float release;  // subtracted per step in release
  float peak;     // level at which attack ends
  float sustain;  // level at which decay ends and which is held
};
static_assert(sizeof(Envelope) == 28);

// Advances one sample. Inline: voices step two or three envelopes every frame.
inline void step_envelope(Envelope& env) {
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

// Copies the template's rates and levels and starts in attack from 0.
void start_envelope(Envelope& env, const Envelope& tmpl);

// A linear ramp from 0 to 1 over `steps` samples; state 2 marks completion.
void start_ramp(Envelope& env, std::int32_t steps);

}  // namespace pellowin
