// A voice's frame as both engines play it: its note's frequency, its phase, its end and its step to the next frame.
#pragma once

#include <cstdint>

#include "common/exact_math.h"
#include "common/numeric.h"
#include "dsp/envelope.h"
#include "sequencer/channel_player.h"
#include "song/song.h"

namespace pellowin {

inline bool is_playing(const Voice& voice) { return voice.state == 1; }

// The frequency of each voice's note, kept for the length of one call: the note changes
// only when a note starts or a pitch slide completes, and the power is the costliest
// step of a frame. Recomputing on any change of note gives exactly note_frequency(note).
struct FrequencyCache {
  bool valid = false;
  std::int32_t note = 0;
  float frequency = 0.0f;

  float of(std::int32_t n) {
    if (!valid || n != note) {
      valid = true;
      note = n;
      frequency = note_frequency(n);
    }
    return frequency;
  }
};

// Ends a voice whose amplitude envelope is found idle: its slot is free again. The frame at
// which that happens is still rendered, at amplitude 0.
inline void end_voice(Song& song, Voice& voice) {
  voice.state = 0;
  song.instruments[voice.instrument].slot_busy[voice.slot] = 0;
}

// The phase of the voice's chain at this frame, single(f * t): t the seconds since note on (the
// counter by true division), f the note's frequency or, in a pitch slide, that of the slid
// pitch. Steps the slide, whose end moves the note by the slide's semitones.
inline float voice_frame_phase(Voice& voice, FrequencyCache& frequency) {
  const float t = sp(static_cast<double>(voice.frame_count) / 44100.0);
  const float f = frequency.of(voice.note);
  float phase = sp(static_cast<double>(f) * t);
  if (voice.glide_env.state != kEnvelopeIdle) {
    // The pitch follows the square of the linear ramp: slow at first, fastest at the end.
    const double r = voice.glide_env.value;
    const float p = sp(voice.note + static_cast<double>(sp(r * r)) * voice.glide_semitones);
    const float glide_f = sp(440.0 * static_cast<double>(pow_to_float(2.0, static_cast<double>(p) / 12.0)));
    phase = sp(static_cast<double>(glide_f) * t);
    step_envelope(voice.glide_env);
    if (voice.glide_env.state == kEnvelopeSustain) {
      voice.note += voice.glide_semitones;
      voice.glide_env.state = kEnvelopeIdle;
    }
  }
  return phase;
}

// Moves the voice on by one frame: its counter (which wraps instead of overflowing for a voice
// held for more than 2^31 frames) and its amplitude and filter envelopes.
inline void step_voice_frame(Voice& voice) {
  voice.frame_count = static_cast<std::int32_t>(static_cast<std::uint32_t>(voice.frame_count) + 1u);
  step_envelope(voice.amp_env);
  step_envelope(voice.filter_env);
}

}  // namespace pellowin
