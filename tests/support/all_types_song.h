// A song that plays every unit type 1..37 and every effect type 0..16, for whole-render regression checks.
#pragma once

#include <cstdint>
#include <vector>

#include "song_bytes.h"

namespace pellowin::test {

namespace all_types_detail {

// Unit type numbers.
enum : std::uint8_t {
  kNoise = 1, kSaw, kTriangle, kSquare, kSine, kRectSine, kFallingPartials, kSqrtSine, kOctavePartials,
  kLfoSaw, kLfoTriangle, kLfoSquare, kLfoSine, kLfoSinc, kLfoLogSquare, kLfoExpSquare,
  kAdd, kSubtract, kMultiply, kMin, kMax,
  kDrive, kParabolicShaper, kQuantize, kRampGate, kLowPass, kHighPass, kNotch, kAllPass, kBandPass,
  kLowShelf, kHighShelf, kWaveshaper, kCubicClip, kRingMod, kEnvelopeGain, kSampleHold,
};

// Effect type numbers.
enum : std::uint8_t {
  kFlanger = 0, kParabolicDrive, kEqualizer, kPingPongDelay, kMultiTapDelay, kSoftClip, kHardClip, kReverb,
  kFilteredEcho, kAllpassReverb, kCompressor, kStereoChorus, kBoxBandPass, kClippedDelay, kVibrato, kBiasDrive,
  kAutoBiasDrive,
};

constexpr int kInstruments = 10;
constexpr int kChannels = 14;
constexpr int kPatterns = 2;

// Filter envelopes that rise, settle on a sustain level and fall back to idle, so that
// filters see both moving and constant cutoffs; odd instruments release faster.
inline void header(SongBytes& s, int index) {
  const bool odd = index % 2 == 1;
  s.tag("AMP ").envelope(-1, 0.0f, 1.0f / 256, 1.0f / 2048, odd ? 1.0f / 2048 : 1.0f / 8192, 1.0f, 0.6f);
  s.tag("FILT").envelope(-1, 0.0f, 1.0f / 512, 1.0f / 1024, 1.0f / 2048, 0.4f, odd ? 0.0f : 0.15f);
  s.tag("DAG ");
}

// Flags: 1 = a first child follows, 2 = a second child follows (after the first's subtree).
inline void tree(SongBytes& s, int index) {
  switch (index) {
    case 0:  // white and pink noise through a low-pass on the filter envelope
      s.processor(kLowPass, 1, {0.15f, 0.3f, 0.7f, 0, 1});
      s.arithmetic(kAdd, 3);
      s.oscillator(kNoise, 0, 3, 0, 0, 0.4f, 440, 0.0f);
      s.oscillator(kNoise, 0, 2, 5, 0, 0.4f, 440, 0.75f);
      break;
    case 1:  // saw through a high-pass swept by a saw LFO
      s.processor(kHighPass, 3, {0.05f, 0.2f, 0.9f, 0, 0.9f});
      s.oscillator(kSaw, 0, 0, 0, 0, 0.5f);
      s.lfo(kLfoSaw, 0, 0.1f, 2.0f, 0.0f);
      break;
    case 2:  // triangle, phase-modulated by a triangle LFO, through a notch swept by a unipolar square LFO
      s.processor(kNotch, 3, {0.1f, 0.3f, 1.0f, 0, 0.8f});
      s.oscillator(kTriangle, 2, 1, 3, 0, 0.6f);
      s.lfo(kLfoTriangle, 0, 0.2f, 5.0f, 0.0f);
      s.lfo(kLfoSquare, 0, 0.05f, 3.0f, 100.0f);
      break;
    case 3:  // square minus a sine modulated by a rectified sine, through an all-pass
      s.processor(kAllPass, 1, {0.2f, 0.25f, 1.0f, 0, 0.6f});
      s.arithmetic(kSubtract, 3);
      s.oscillator(kSquare, 0, 1, 0, 0, 0.3f);
      s.oscillator(kSine, 2, 2, 7, 30, 0.5f);
      s.oscillator(kRectSine, 0, 1, 0, 0, 0.7f);
      break;
    case 4:  // falling partials through a band-pass swept by a sine LFO
      s.processor(kBandPass, 3, {0.12f, 0.4f, 1.5f, 0, 1});
      s.oscillator(kFallingPartials, 0, 2, 0, 0, 0.8f);
      s.lfo(kLfoSine, 0, 0.05f, 1.0f, 0.0f);
      break;
    case 5:  // square-root sine times a sinc LFO, through a low shelf
      s.processor(kLowShelf, 1, {0.1f, 0.7f, 1.5f, 0.6f, 1});
      s.arithmetic(kMultiply, 3);
      s.oscillator(kSqrtSine, 0, 3, 0, 0, 0.7f, 1.0f, 2.0f);
      s.lfo(kLfoSinc, 0, 1.0f, 20.0f, 0.5f);
      break;
    case 6:  // octave partials against a log-timed square LFO, through a high shelf
      s.processor(kHighShelf, 1, {0.2f, 0.5f, 0.5f, 1.2f, 0.9f});
      s.arithmetic(kMin, 3);
      s.oscillator(kOctavePartials, 0, 3, 0, 0, 1.0f, 440, 130.0f);
      s.lfo(kLfoLogSquare, 0, 0.8f, 10.0f, 0.0f);
      break;
    case 7:  // driven sine against a parabolic-shaped saw
      s.arithmetic(kMax, 3);
      s.processor(kDrive, 1, {0.578125f});
      s.oscillator(kSine, 0, 2, 0, 0, 0.5f);
      s.processor(kParabolicShaper, 1, {0.3f});
      s.oscillator(kSaw, 0, 1, 7, 0, 0.8f);
      break;
    case 8:  // quantised, ramp-gated sine plus an exp-timed square LFO
      s.arithmetic(kAdd, 3);
      s.processor(kQuantize, 1, {8.0f});
      s.processor(kRampGate, 1, {2000.0f, 0.25f, 0.2f, 0.75f, 1.0f});
      s.oscillator(kSine, 0, 2, 0, 0, 0.6f);
      s.lfo(kLfoExpSquare, 0, 0.1f, 1.0f, 0.0f);
      break;
    default:  // a saw through sample-and-hold, envelope, ring modulator, cubic clip and waveshaper
      s.processor(kWaveshaper, 1, {3.0f});
      s.processor(kCubicClip, 1, {0.5f, 0.1f});
      s.processor(kRingMod, 1, {0.2f, 30.0f, 0.3f, 0, 0.5f});
      s.processor(kEnvelopeGain, 1, {4410.0f, 8820.0f, 20000.0f, 1.0f, 0.5f});
      s.processor(kSampleHold, 1, {0.3f, 8.0f});
      s.oscillator(kSaw, 0, 2, 0, 0, 0.6f);
      break;
  }
}

// Channel c plays instrument c, channels 10 to 13 share instruments 0, 4, 9 and 5 with
// the first ten. Channel 12 has no send bus; channel 13 starts with volume 0 and is
// heard through its send until a volume slide raises it.
inline int instrument_of(int channel) {
  static const int kShared[] = {0, 4, 9, 5};
  return channel < kInstruments ? channel : kShared[channel - kInstruments];
}

inline void channels(SongBytes& s) {
  for (int c = 0; c < 32; ++c) {
    if (c < kChannels) {
      const float pan = 0.1f + 0.8f * static_cast<float>(c % 5) / 4.0f;
      s.f32(c == 13 ? 0.0f : 0.1f).f32(pan).f32(0.3f).i32(c == 12 ? -1 : c % 8);
    } else {
      s.f32(0.0f).f32(0.5f).f32(0.0f).i32(-1);
    }
  }
}

inline void buses(SongBytes& s) {
  s.tag("SFX ").i32(8);
  // Bus 0: four-tap delay into the comb reverb.
  s.effect(kMultiTapDelay, 1.0f, 0.5f, {8000, 0.25f, 0.4f, 0.5f, 0.3f, 0.75f, 0.2f, 0.9f, 0.1f, 0.3f, 0.5f});
  s.effect(kReverb, 1.0f, 0.4f, {0.8f, 0.5f, 0.3f, 1.0f, 1.0f, 0.0f});
  s.end_chain();
  // Bus 1: flanger, ping-pong delay, equaliser.
  s.effect(kFlanger, 1.0f, 0.5f, {0.0625f, 0.1f, 0.5f, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 37716});
  s.effect(kPingPongDelay, 1.0f, 0.5f, {9000, 0.5f, 0.4f, 0.7f});
  s.effect(kEqualizer, 0.8f, 0.7f, {0, 0.3f, 0.2f, 0.2f, 0.1f, 0.1f, 0.1f});
  s.end_chain();
  // Bus 2: filtered echo into the all-pass diffuser.
  s.effect(kFilteredEcho, 1.0f, 0.5f, {6000, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  s.effect(kAllpassReverb, 1.0f, 0.5f, {0.5f, 0.3f, 0.5f});
  s.end_chain();
  // Bus 3: stereo chorus into the swept box band-pass.
  s.effect(kStereoChorus, 1.0f, 0.5f, {0, 0, 0.3f});
  s.effect(kBoxBandPass, 1.0f, 0.3f, {200, 50, 20});
  s.end_chain();
  // Bus 4: clipped delay into the vibrato.
  s.effect(kClippedDelay, 1.0f, 0.5f, {5000, 0.6f});
  s.effect(kVibrato, 1.0f, 0.5f, {5.0f, 64.0f});
  s.end_chain();
  // Bus 5: bias drive into the parabolic drive.
  s.effect(kBiasDrive, 1.0f, 0.5f, {0.8f, 0.3f});
  s.effect(kParabolicDrive, 0.5f, 0.5f, {0.5f});
  s.end_chain();
  // Bus 6: limiting compressor into the auto-bias drive; bus 7: threshold compressor.
  s.effect(kCompressor, 1.0f, 0.5f, {0.6f, 0, 0.3f, 0.5f, 1.0f});
  s.effect(kAutoBiasDrive, 0.5f, 0.6f, {1.5f, 0.3f});
  s.end_chain();
  s.effect(kCompressor, 1.0f, 0.5f, {0.7f, 0, 0.4f, 0.5f, 0.0f});
  s.end_chain();
  // Master: soft clip, then hard clip.
  s.effect(kSoftClip, 1.0f, 0.5f).effect(kHardClip).end_chain();
}

// Pattern p, channel c: notes every one to three rows with note offs, retriggers and
// pitch, volume and pan slides between them.
inline void events(SongBytes& s, int p, int c) {
  std::uint32_t seed = static_cast<std::uint32_t>(p * 977 + c * 31 + 5);
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 16) % n;
  };
  const auto slide = [&](std::uint32_t rows, std::uint32_t amount) { return rows | (amount << 6); };
  int row = static_cast<int>(next(3));
  while (row < 64) {
    const std::uint32_t kind = next(32);
    s.u8(static_cast<std::uint8_t>(row));
    if (kind < 18) {
      s.u8(1).u8(static_cast<std::uint8_t>(12 + next(36))).u8(static_cast<std::uint8_t>(instrument_of(c)));
    } else if (kind < 21) {
      s.u8(2);  // note off
    } else if (kind < 23) {
      s.u8(1).u8(255).u8(0);  // retrigger
    } else if (kind < 25) {
      s.u8(next(2) == 0 ? 3 : 4).u32(slide(next(4), 1 + next(12)));  // pitch slide, 0 to 3 rows
    } else if (kind < 27) {
      s.u8(7).u32(slide(1 + next(3), next(4)));  // volume slide to, at most 3/15
    } else if (kind < 28) {
      s.u8(5).u32(slide(next(3), next(3)));  // volume slide up
    } else if (kind < 29) {
      s.u8(6).u32(slide(next(3), next(3)));  // volume slide down
    } else {
      s.u8(8).u32(slide(1 + next(4), next(16)));  // pan slide
    }
    row += 1 + static_cast<int>(next(3));
  }
  s.u8(255);
}

}  // namespace all_types_detail

// SYNP bytes of the song at 120 bpm, speed 2 (1837 frames per row), with `order_length`
// order entries alternating between its two patterns.
inline std::vector<std::uint8_t> all_types_song_bytes(std::int32_t order_length) {
  using namespace all_types_detail;
  SongBytes s;
  s.tag("SYNP").i32(120).i32(2).tag("INST").i32(kInstruments);
  for (int i = 0; i < kInstruments; ++i) {
    header(s, i);
    tree(s, i);
  }
  s.tag("CHAN");
  channels(s);
  buses(s);
  s.tag("PAT ").i32(kPatterns);
  for (int p = 0; p < kPatterns; ++p) {
    s.i32(kChannels);
    for (int c = 0; c < kChannels; ++c) events(s, p, c);
  }
  s.tag("PORD").i32(order_length);
  for (int i = 0; i < order_length; ++i) s.u32(static_cast<std::uint32_t>(i % kPatterns));
  return s.bytes();
}

}  // namespace pellowin::test
