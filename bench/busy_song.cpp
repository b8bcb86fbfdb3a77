// A dense song for measuring render speed: many channels, overlapping notes, slides, two send chains.
#include "busy_song.h"

#include "../tests/support/song_bytes.h"

namespace pellowin::bench {

namespace {

using test::SongBytes;

constexpr int kInstruments = 8;
constexpr int kPatterns = 4;
constexpr int kSoundingChannels = 14;

// Envelopes with a long release, so that successive notes of a channel overlap.
void instrument_header(SongBytes& s) {
  s.tag("AMP ").envelope(-1, 1.0f, 1.0f / 512, 1.0f / 4096, 1.0f / 16384, 1.0f, 0.6f);
  s.tag("FILT").envelope(-1, 0.0f, 1.0f / 1024, 1.0f / 4096, 1.0f / 8192, 0.5f, 0.2f);
  s.tag("DAG ");
}

// Unit type numbers.
enum : std::uint8_t {
  kNoise = 1, kSaw = 2, kTriangle = 3, kSquare = 4, kSine = 5, kOctavePartials = 9,
  kLfoTriangle = 11, kLfoSine = 13, kAdd = 17, kSubtract = 18, kMultiply = 19,
  kDrive = 22, kLowPass = 26, kHighPass = 27, kBandPass = 30, kWaveshaper = 33,
  kCubicClip = 34, kRingMod = 35, kEnvelopeGain = 36, kSampleHold = 37,
};

void instrument_tree(SongBytes& s, int index) {
  switch (index) {
    case 0:  // bell: low-passed sine, phase-modulated by an enveloped sine
      s.processor(kLowPass, 1, {0.5f, 0.5f, 0.5f, 0.0f, 1.0f});
      s.oscillator(kSine, 2, 3);
      s.processor(kEnvelopeGain, 1, {16960, 12288, 4096, 1.0f, 0.5f});
      s.oscillator(kSine, 0, 2);
      break;
    case 1:  // filtered saw bass
      s.processor(kLowPass, 1, {0.3f, 0.4f, 0.8f, 0.0f, 1.0f});
      s.oscillator(kSaw, 0, 0);
      break;
    case 2:  // driven square and triangle
      s.processor(kDrive, 1, {0.578125f});
      s.arithmetic(kAdd, 3);
      s.oscillator(kSquare, 0, 1);
      s.oscillator(kTriangle, 0, 1, 0, 10);
      break;
    case 3:  // gated noise through a swept high-pass
      s.processor(kHighPass, 3, {0.6f, 0.3f, 0.5f, 0.0f, 0.8f});
      s.arithmetic(kMultiply, 3);
      s.oscillator(kNoise, 0, 2);
      s.lfo(kLfoSine, 0, 1.0f, 4.0f, 100.0f);
      s.lfo(kLfoTriangle, 0, 0.5f, 0.5f, 0.0f);
      break;
    case 4:  // three-sine phase-modulation stack through a band-pass
      s.processor(kBandPass, 1, {0.4f, 0.6f, 1.0f, 0.0f, 1.0f});
      s.oscillator(kSine, 2, 2);
      s.oscillator(kSine, 2, 3, 7);
      s.oscillator(kSine, 0, 1);
      break;
    case 5:  // detuned saws, clipped
      s.processor(kCubicClip, 1, {0.5f, 0.0f});
      s.arithmetic(kSubtract, 3);
      s.oscillator(kSaw, 0, 1);
      s.oscillator(kSaw, 0, 1, 0, 7);
      break;
    case 6:  // ring-modulated sine
      s.processor(kRingMod, 1, {0.2f, 30.0f, 0.3f, 0.0f, 0.5f});
      s.oscillator(kSine, 0, 2);
      break;
    default:  // sampled-and-held partials through a waveshaper
      s.processor(kWaveshaper, 1, {3.0f});
      s.processor(kSampleHold, 1, {0.3f, 8.0f});
      s.oscillator(kOctavePartials, 0, 1);
      break;
  }
}

void channel_records(SongBytes& s) {
  for (int c = 0; c < 32; ++c) {
    if (c < kSoundingChannels) {
      const float pan = 0.1f + 0.8f * static_cast<float>(c % 7) / 6.0f;
      s.f32(0.3f).f32(pan).f32(c < 7 ? 0.3f : 0.25f).i32(c < 7 ? 0 : 1);
    } else {
      s.f32(0.0f).f32(0.5f).f32(0.0f).i32(-1);
    }
  }
}

void buses(SongBytes& s) {
  s.tag("SFX ").i32(8);
  // Bus 0: four-tap delay into a reverb.
  s.effect(4, 1.0f, 0.5f, {11025, 0.25f, 0.4f, 0.5f, 0.3f, 0.75f, 0.2f, 0.9f, 0.1f, 0.3f, 0.5f});
  s.effect(7, 1.0f, 0.5f, {0.8f, 0.5f, 0.3f, 1.0f, 1.0f, 0.0f});
  s.end_chain();
  // Bus 1: flanger, ping-pong delay, reverb.
  s.effect(0, 1.0f, 0.5f, {0.0625f, 0.1f, 0.5f, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 37716});
  s.effect(3, 1.0f, 0.5f, {9000, 0.5f, 0.4f, 0.7f});
  s.effect(7, 1.0f, 0.5f, {0.7f, 0.3f, 0.25f, 1.0f, 0.5f, 0.0f});
  s.end_chain();
  for (int b = 2; b < 8; ++b) s.end_chain();
  s.effect(5, 1.0f, 0.5f).end_chain();  // master: SoftClip
}

// Pattern p, channel c: a note every one to three rows, with note offs and slides between.
void pattern_events(SongBytes& s, int p, int c) {
  std::uint32_t seed = static_cast<std::uint32_t>(p * 131 + c * 17 + 1);
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 16) % n;
  };
  int row = static_cast<int>(next(2));
  while (row < 64) {
    const std::uint32_t kind = next(16);
    s.u8(static_cast<std::uint8_t>(row));
    if (kind < 11) {
      const auto note = static_cast<std::uint8_t>(12 + next(24));
      s.u8(1).u8(note).u8(static_cast<std::uint8_t>(c % kInstruments));
    } else if (kind < 12) {
      s.u8(2);
    } else if (kind < 13) {
      s.u8(next(2) == 0 ? 3 : 4).u32(195);
    } else if (kind < 14) {
      s.u8(1).u8(255).u8(0);  // retrigger
    } else if (kind < 15) {
      s.u8(7).u32(2 | (static_cast<std::uint32_t>(6 + next(10)) << 6));
    } else {
      s.u8(8).u32(4 | (static_cast<std::uint32_t>(next(16)) << 6));
    }
    row += 1 + static_cast<int>(next(3));
  }
  s.u8(255);
}

}  // namespace

std::vector<std::uint8_t> busy_song_bytes(std::int32_t order_length) {
  SongBytes s;
  s.tag("SYNP").i32(120).i32(2).tag("INST").i32(kInstruments);
  for (int i = 0; i < kInstruments; ++i) {
    instrument_header(s);
    instrument_tree(s, i);
  }
  s.tag("CHAN");
  channel_records(s);
  buses(s);
  s.tag("PAT ").i32(kPatterns);
  for (int p = 0; p < kPatterns; ++p) {
    s.i32(kSoundingChannels);
    for (int c = 0; c < kSoundingChannels; ++c) pattern_events(s, p, c);
  }
  s.tag("PORD").i32(order_length);
  for (int i = 0; i < order_length; ++i) s.u32(static_cast<std::uint32_t>(i % kPatterns));
  return s.bytes();
}

}  // namespace pellowin::bench
