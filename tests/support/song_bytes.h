// Builds SYNP song data byte by byte for loader and player tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

namespace pellowin::test {

class SongBytes {
 public:
  SongBytes& tag(const char* four) {
    // Byte by byte: GCC 12 takes a range insert into a still empty vector for an overflow.
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(four[i]));
    return *this;
  }
  SongBytes& u8(std::uint8_t v) {
    bytes_.push_back(v);
    return *this;
  }
  SongBytes& u8s(std::initializer_list<std::uint8_t> vs) {
    bytes_.insert(bytes_.end(), vs);
    return *this;
  }
  SongBytes& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
  SongBytes& u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  SongBytes& f32(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return u32(bits);
  }
  SongBytes& f32s(std::initializer_list<float> vs) {
    for (float v : vs) f32(v);
    return *this;
  }
  SongBytes& zeros(std::size_t n) {
    bytes_.insert(bytes_.end(), n, 0);
    return *this;
  }
  SongBytes& append(std::span<const std::uint8_t> more) {
    bytes_.insert(bytes_.end(), more.begin(), more.end());
    return *this;
  }

  // Envelope record: state, then value, attack, decay, release, peak, sustain.
  SongBytes& envelope(std::int32_t state, float value, float attack, float decay, float release, float peak,
                      float sustain) {
    return i32(state).f32s({value, attack, decay, release, peak, sustain});
  }
  // An instrument record's two default envelopes and its "DAG " tag; the tree follows.
  SongBytes& instrument_header() {
    tag("AMP ").envelope(-1, 1.0f, 1.0f / 512, 1.0f / 1024, 1.0f / 4096, 1.0f, 0.5f);
    tag("FILT").envelope(-1, 0.0f, 1.0f / 512, 1.0f / 1024, 1.0f / 4096, 0.0f, 0.0f);
    return tag("DAG ");
  }
  // Oscillator node (types 1..9): octave, semitone, fine, amplitude, frequency, phase.
  SongBytes& oscillator(std::uint8_t type, std::uint8_t flags, float octave = 3, float semitone = 0,
                        float fine = 0, float amplitude = 1, float frequency = 440, float phase = 0) {
    return u8s({type, flags}).f32s({octave, semitone, fine, amplitude, frequency, phase});
  }
  // LFO node (types 10..16): amplitude, rate, phase.
  SongBytes& lfo(std::uint8_t type, std::uint8_t flags, float amplitude = 1, float rate = 10, float phase = 0) {
    return u8s({type, flags}).f32s({amplitude, rate, phase});
  }
  // Arithmetic node (types 17..21): no parameters.
  SongBytes& arithmetic(std::uint8_t type, std::uint8_t flags) { return u8s({type, flags}); }
  // Processor node (types 22..37): sixteen params, the rest zero.
  SongBytes& processor(std::uint8_t type, std::uint8_t flags, std::initializer_list<float> params = {}) {
    u8s({type, flags});
    for (float p : params) f32(p);
    return zeros(4 * (16 - params.size()));
  }
  // 32 channel records with the given volume and no send.
  SongBytes& channels(float volume = 1.0f) {
    for (int c = 0; c < 32; ++c) f32(volume).f32(0.5f).f32(0.0f).i32(-1);
    return *this;
  }
  // An effect entry of a bus chain.
  SongBytes& effect(std::uint8_t type, float level = 1.0f, float pan = 0.5f, std::initializer_list<float> params = {}) {
    tag("FILT").u8(type).f32(level).f32(pan);
    for (float p : params) f32(p);
    return zeros(4 * (16 - params.size()));
  }
  SongBytes& end_chain() { return tag("FILT").u8(255); }
  // "SFX ", no send buses, eight empty send chains and a master chain holding one HardClip.
  SongBytes& plain_buses() {
    tag("SFX ").i32(0);
    for (int b = 0; b < 8; ++b) end_chain();
    return effect(6).end_chain();
  }

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }
  std::span<const std::uint8_t> span() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// A complete minimal song: one instrument whose tree the caller writes with `tree`,
// channels at full volume, a HardClip master, one pattern playing `events` on channel 0.
template <typename Tree, typename Events>
std::vector<std::uint8_t> minimal_song(Tree tree, Events events, std::int32_t bpm = 120, std::int32_t speed = 2) {
  SongBytes s;
  s.tag("SYNP").i32(bpm).i32(speed).tag("INST").i32(1).instrument_header();
  tree(s);
  s.tag("CHAN").channels().plain_buses();
  s.tag("PAT ").i32(1).i32(1);
  events(s);
  s.u8(255).tag("PORD").i32(1).u32(0);
  return s.bytes();
}

}  // namespace pellowin::test
