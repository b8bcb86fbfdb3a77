// Load-time checks of effect params that would make an effect index outside its buffers.
#include "effects/effect_checks.h"

#include <cmath>
#include <cstdio>

#include "common/numeric.h"

namespace pellowin {

namespace {

// Range of float-to-int conversions: a value that truncates into int32. False for NaN.
bool truncates_to_int32(double v) { return v > -2147483649.0 && v < 2147483648.0; }

// Upper limit for periods and offsets that the effects add small indexes to.
constexpr double kMaxSpan = 1073741824.0;  // 2^30

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}

std::string param(int k, const float* p) { return "p" + std::to_string(k) + " = " + number(p[k]); }

// State words that a type uses as ring indexes or phase counters must not be negative
// and must convert to a 32-bit integer.
std::string check_position(const float* p, int k, const char* what) {
  if (!(p[k] >= 0.0f && p[k] < 2147483648.0f)) {
    return std::string(what) + " " + param(k, p) + " must be from 0 to 2147483647";
  }
  return {};
}

// PingPongDelay, ClippedDelay: the ring must fit the work buffer.
std::string check_ring_length(const Effect& e) {
  const float* p = e.params;
  if (!(truncates_to_int32(p[0]) && std::trunc(p[0]) >= 0 && std::trunc(p[0]) <= e.capacity)) {
    return "ring length " + param(0, p) + " must be from 0 to " + std::to_string(e.capacity) + " frames";
  }
  return {};
}

std::string check_flanger(const Effect& e) {
  const float* p = e.params;
  // The phase is stored back as a float and converted to an integer at the next call:
  // periods up to 2^30 frames keep its rounded value convertible.
  const float period = sp(std::floor(static_cast<double>(p[0]) * 90 * kSampleRate));
  if (!(period >= -2147483648.0f && period <= kMaxSpan)) {
    return "LFO period " + param(0, p) + " must give at most " + number(kMaxSpan) + " frames (1 = 90 s)";
  }
  const float depth = sp(std::floor(static_cast<double>(p[1]) * 1024 + 1));
  if (!(p[1] >= 0.0f && 2.0 * depth <= e.capacity)) {
    return "depth " + param(1, p) + " must be from 0 to " + number((e.capacity / 2 - 1) / 1024.0) +
           " (a ring of at most " + std::to_string(e.capacity) + " frames)";
  }
  std::string problem = check_position(p, 14, "write index");
  if (problem.empty()) problem = check_position(p, 15, "LFO phase");
  return problem;
}

std::string check_stereo_chorus(const Effect& e) {
  const float* p = e.params;
  if (!std::isfinite(sp(static_cast<double>(p[2]) * 1.11111f))) {
    return "rate " + param(2, p) + " must be a finite number";
  }
  std::string problem = check_position(p, 14, "left ring index");
  if (problem.empty()) problem = check_position(p, 15, "right ring index");
  return problem;
}

// Both windows, len - p2 and len + p2, must lie in the ring at every frame. The window
// length moves between p1 and p0, so its extremes are at those two values.
std::string check_box_band_pass(const Effect& e) {
  const float* p = e.params;
  for (const float length : {p[0], p[1]}) {
    for (const double window : {sp(static_cast<double>(length) - p[2]), sp(static_cast<double>(length) + p[2])}) {
      if (!(window >= 0 && window < 16384)) {
        return "windows p0 -/+ p2 and p1 -/+ p2 must lie from 0 to below 16384 frames (" + param(0, p) + ", " +
               param(1, p) + ", " + param(2, p) + ")";
      }
    }
  }
  return {};
}

std::string check_vibrato(const Effect& e) {
  const float* p = e.params;
  if (!std::isfinite(p[0])) return "rate " + param(0, p) + " must be a finite number";
  if (!truncates_to_int32(8.0 * p[1])) return "depth " + param(1, p) + " is too large";
  return {};
}

std::string check_multi_tap_delay(const Effect& e) {
  const float* p = e.params;
  if (!(p[0] >= 1.0f && std::trunc(p[0]) <= e.capacity)) {
    return "ring length " + param(0, p) + " must be from 1 to " + std::to_string(e.capacity) + " frames";
  }
  for (const int k : {1, 3, 5, 7}) {
    if (!(p[k] >= 0.0f && static_cast<double>(p[k]) * p[0] < kMaxSpan)) {
      return "tap position " + param(k, p) + " must be from 0 to " + number(kMaxSpan / p[0]);
    }
  }
  return {};
}

std::string check_filtered_echo(const Effect& e) {
  const float* p = e.params;
  if (!(p[0] >= 0.5f)) return "ring length " + param(0, p) + " must be at least 0.5 (one frame)";
  const double length = std::fmin(std::floor(static_cast<double>(p[0]) + 0.5), static_cast<double>(kEchoMaxLength));
  for (const int k : {14, 15}) {
    const double position = std::floor(static_cast<double>(p[k]) + 0.5);
    if (!(position >= 0 && position < length)) {
      return std::string(k == 14 ? "ring A" : "ring B") + " position " + param(k, p) + " must round to 0 to " +
             number(length - 1);
    }
  }
  return {};
}

// The longest and shortest stage delays, 379 and 107 times the size, must stay from 0
// (the rings are indexed by read index + delay) to a span that cannot overflow.
std::string check_allpass_reverb(const Effect& e) {
  const float* p = e.params;
  const double size = sp(static_cast<double>(p[0]) * 2.665f + 0.025f);
  for (const double delay : {107 * size, 379 * size}) {
    if (!(delay > -1 && delay < kMaxSpan)) {
      return "size " + param(0, p) + " gives a stage delay of " + number(delay) + " frames, outside 0 to " +
             number(kMaxSpan);
    }
  }
  return {};
}

}  // namespace

std::string check_effect_params(const Effect& effect) {
  switch (effect.type) {
    case EffectType::Flanger:
      return check_flanger(effect);
    case EffectType::PingPongDelay:
    case EffectType::ClippedDelay:
      return check_ring_length(effect);
    case EffectType::MultiTapDelay:
      return check_multi_tap_delay(effect);
    case EffectType::FilteredEcho:
      return check_filtered_echo(effect);
    case EffectType::AllpassReverb:
      return check_allpass_reverb(effect);
    case EffectType::StereoChorus:
      return check_stereo_chorus(effect);
    case EffectType::BoxBandPass:
      return check_box_band_pass(effect);
    case EffectType::Vibrato:
      return check_vibrato(effect);
    // The shapers, the equaliser, the dynamics types and the comb reverb index nothing
    // from their params: any value plays (NaN and infinity included, as sound).
    default:
      return {};
  }
}

}  // namespace pellowin
