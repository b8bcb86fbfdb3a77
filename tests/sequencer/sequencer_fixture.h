// Songs built in code for the channel player and render cycle tests, with reference formulas.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "common/numeric.h"
#include "effects/effect.h"
#include "sequencer/channel_player.h"
#include "sequencer/render_cycle.h"
#include "song/song.h"
#include "units/unit_graph.h"

namespace pellowin::test {

// An effect process that copies its input to its output and counts its calls in p15,
// so that the render cycle can be observed without depending on any effect type.
inline void pass_through(Effect& e, std::int32_t frames) {
  for (std::int32_t i = 0; i < frames; ++i) e.output[i] = e.input[i];
  e.params[15] += 1.0f;
}

inline Effect* add_pass_through(Song& song, int bus) {
  Effect* e = create_effect(EffectType::HardClip);
  e->process = pass_through;
  append_effect(song.buses[bus], e);
  return e;
}

// Amplitude template that reaches 1 on the first step and holds it, releasing over 4 steps.
constexpr Envelope kFlatAmp{kEnvelopeIdle, 0.0f, 1.0f, 0.0f, 0.25f, 1.0f, 1.0f};

// A song with: no instrument graphs (instrument i outputs the raw phase), instrument 0
// with the flat amplitude template, one order entry naming pattern 0, `frames_per_row`
// frames per row, every channel at volume 0 without send, and a pass-through master.
inline SongHandle make_song(std::int32_t frames_per_row) {
  SongHandle song(create_song());
  song->frames_per_row = frames_per_row;
  song->order_length = 1;
  song->order[0] = 0;
  song->instruments[0].amp = kFlatAmp;
  for (Channel& ch : song->channels) ch.volume = 0.0f;
  add_pass_through(*song, kMasterBus);
  reset_song(*song);
  return song;
}

inline void set_event(Song& song, int pattern, int channel, int row, int command, int note = -1,
                      int instrument = 0, int parameter = 0) {
  Pattern* made = make_pattern(song, pattern);
  ASSERT_NE(made, nullptr);
  made->events[channel][row] = PatternEvent{note, instrument, command, parameter};
}

inline std::int32_t slide_parameter(int rows, int amount) { return rows | (amount << 6); }

// Renders one channel for `frames` frames into a fresh master buffer and moves the
// song position on as the render cycle would.
inline std::vector<StereoFrame> play_channel(Song& song, int channel, std::int32_t frames) {
  std::vector<StereoFrame> master(static_cast<std::size_t>(frames), StereoFrame{0.0f, 0.0f});
  render_channel(song, channel, frames, master.data());
  advance_position(song.position, song, frames);
  return master;
}

// Reference: the phase in cycles after `frame_count` frames of a note.
inline float reference_phase(int note, std::int32_t frame_count) {
  const float t = static_cast<float>(static_cast<double>(frame_count) / 44100.0);
  const float f = static_cast<float>(440.0 * static_cast<double>(static_cast<float>(std::pow(2.0, note / 12.0))));
  return static_cast<float>(static_cast<double>(f) * static_cast<double>(t));
}

// Reference: the phase during a pitch slide at ramp value r.
inline float reference_glide_phase(int note, int semitones, float r, std::int32_t frame_count) {
  const float t = static_cast<float>(static_cast<double>(frame_count) / 44100.0);
  const float r2 = static_cast<float>(static_cast<double>(r) * r);
  const float p = static_cast<float>(note + static_cast<double>(r2) * semitones);
  const float f = static_cast<float>(440.0 * static_cast<double>(static_cast<float>(std::pow(2.0, p / 12.0))));
  return static_cast<float>(static_cast<double>(f) * static_cast<double>(t));
}

}  // namespace pellowin::test
