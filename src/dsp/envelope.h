// Per-sample attack/decay/sustain/release state machine, also used as a linear 0-to-1 ramp.
#pragma once

#include <cstdint>

#include "common/vector_lanes.h"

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

// values[j .. n - 1] = v, four at a time: a held envelope (sustain, idle) fills whole runs.
inline void fill_held(float* values, std::int32_t j, std::int32_t n, float v) {
  const FourLanes::Floats four = {v, v, v, v};
  for (; j + 4 <= n; j += 4) store_lanes(values + j, four);
  for (; j < n; ++j) values[j] = v;
}

// Steps the envelope up to n times, writing the value from before each step into
// values[0..): exactly what n calls of step_envelope would leave and read, one state's
// stretch of frames at a time. With kEndAtIdle it stops after the first step taken from the
// idle state (the frame at which a voice ends, whose value is still written) and sets *ended.
// Returns the steps taken: n, or fewer where it stopped at idle.
template <bool kEndAtIdle>
std::int32_t step_envelope_run(Envelope& env, float* values, std::int32_t n, bool* ended = nullptr) {
  std::int32_t j = 0;
  float v = env.value;
  while (j < n) {
    switch (env.state) {
      case kEnvelopeIdle:
        values[j++] = v;
        v = 0.0f;
        if (kEndAtIdle) {
          env.value = v;
          *ended = true;
          return j;
        }
        fill_held(values, j, n, v);
        j = n;
        break;
      case kEnvelopeAttack:
        while (j < n) {
          values[j++] = v;
          v = v + env.attack;
          if (v >= env.peak) {
            env.state = kEnvelopeDecay;
            v = env.peak;
            break;
          }
        }
        break;
      case kEnvelopeDecay:
        while (j < n) {
          values[j++] = v;
          v = v - env.decay;
          if (v <= env.sustain) {
            env.state = kEnvelopeSustain;
            v = env.sustain;
            break;
          }
        }
        break;
      case kEnvelopeRelease:
        while (j < n) {
          values[j++] = v;
          v = v - env.release;
          if (v <= 0.0f) {
            v = 0.0f;
            env.state = kEnvelopeIdle;
            break;
          }
        }
        break;
      default:  // sustain, and any other state, holds its value
        fill_held(values, j, n, v);
        j = n;
        break;
    }
  }
  env.value = v;
  return j;
}

// Copies the template's rates and levels and starts in attack from 0.
void start_envelope(Envelope& env, const Envelope& tmpl);

// How many frames of a note an envelope of this shape shows values of its climb and fall: from
// its start up to and including the frame at which it first holds (its sustain, or idle), at
// most `limit`. An envelope that never settles (an attack step of 0 below its peak) gives `limit`.
std::uint32_t frames_until_held(const Envelope& shape, std::uint32_t limit);

// A linear ramp from 0 to 1 over `steps` samples; state 2 marks completion.
void start_ramp(Envelope& env, std::int32_t steps);

}  // namespace pellowin
