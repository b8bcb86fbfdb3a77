// Test helpers for effect types: fresh effects with chosen params, signals, and running calls over them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "effects/effect.h"

namespace pellowin::test {

struct EffectDeleter {
  void operator()(Effect* e) const { free_effect(e); }
};
using EffectPtr = std::unique_ptr<Effect, EffectDeleter>;

using Signal = std::vector<StereoFrame>;

// Params as (index, value) pairs.
using Params = std::vector<std::pair<int, float>>;

// A reset effect of `type` with the listed params set, as a song loads it.
inline EffectPtr make_effect(EffectType type, const Params& params = {}, float level = 1.0f) {
  EffectPtr e(create_effect(type));
  if (!e) return e;
  e->level = level;
  for (const auto& [k, v] : params) e->params[k] = v;
  reset_effect(*e);
  return e;
}

// `in` as the render gives it, placed as a chain head: calls of a whole block
// (kBlockFrames, what the buffers hold) and the rest, input and output cleared over each
// call's frames first (which matters for the Compressor, which adds into its output).
inline Signal run(Effect& e, std::span<const StereoFrame> in) {
  Signal out;
  out.reserve(in.size());
  for (std::size_t at = 0; at < in.size();) {
    const std::size_t n = std::min<std::size_t>(kBlockFrames, in.size() - at);
    std::memset(e.output, 0, sizeof(StereoFrame) * n);
    std::memcpy(e.input, in.data() + at, sizeof(StereoFrame) * n);
    e.process(e, static_cast<std::int32_t>(n));
    out.insert(out.end(), e.output, e.output + n);
    at += n;
  }
  return out;
}

// Consecutive calls over `in`, their lengths taken from `lengths` in turn.
inline Signal run_in_calls(Effect& e, std::span<const StereoFrame> in, std::span<const std::int32_t> lengths) {
  Signal out;
  std::size_t at = 0;
  for (std::size_t call = 0; at < in.size(); ++call) {
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(lengths[call % lengths.size()]), in.size() - at);
    const Signal part = run(e, in.subspan(at, n));
    out.insert(out.end(), part.begin(), part.end());
    at += n;
  }
  return out;
}

inline Signal silence(std::size_t frames) { return Signal(frames, StereoFrame{0.0f, 0.0f}); }

inline Signal constant(std::size_t frames, float left, float right) {
  return Signal(frames, StereoFrame{left, right});
}

// Frame 0 holds (left, right); every later frame is silent.
inline Signal impulse(std::size_t frames, float left, float right = 0.0f) {
  Signal s = silence(frames);
  s[0] = {left, right};
  return s;
}

// Noise plus two sines, up to about 1.3 in magnitude, different on the two channels.
inline Signal music_like(std::size_t frames, std::uint32_t seed = 1) {
  Signal s(frames);
  std::uint32_t r = seed;
  const auto noise = [&r] {
    r = r * 1664525u + 1013904223u;
    return static_cast<double>(r >> 8) / 8388608.0 - 1.0;
  };
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i);
    s[i].left = static_cast<float>(0.7 * std::sin(t * 0.031) + 0.3 * noise() + 0.3 * std::sin(t * 0.0007));
    s[i].right = static_cast<float>(0.6 * std::sin(t * 0.047 + 1) + 0.4 * noise());
  }
  return s;
}

// True when both signals hold the same bits frame by frame; names the first difference.
inline bool same_bits(const Signal& a, const Signal& b, std::size_t* first_difference = nullptr) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::memcmp(&a[i], &b[i], sizeof(StereoFrame)) != 0) {
      if (first_difference != nullptr) *first_difference = i;
      return false;
    }
  }
  return true;
}

}  // namespace pellowin::test
