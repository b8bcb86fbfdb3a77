// Concert pitch: oscillator settings that make a note sound at its own pitch (A-4 at 440 Hz), transposed at will.
//
// The note's phase runs at the note's frequency; an oscillator multiplies it by frequency / 44100 (Saw and
// Triangle by frequency / 88200), so it sounds at the note's pitch when its frequency factor is 44100 (88200;
// 22050 for RectSine, whose rectified sine repeats twice per cycle). The noise reads its whole table once per
// cycle at 44100, so it repeats at the note's pitch too.
// The factor comes from octave and semitone on the 440 Hz scale, with fine interpolating linearly to the next
// semitone; fine is a float, so the factor reaches any value to within a float's step (0.004 at 44100, a
// ten-thousandth of a cent).
#include "songtext/song_source_pitch.h"

#include <cmath>
#include <cstdio>

#include "common/exact_math.h"
#include "common/std_compat.h"
#include "songtext/song_source_defaults.h"
#include "units/unit_types.h"

namespace pellowin {

namespace {

using namespace node_field;

float value(FloatBits b) { return bit_cast<float>(b); }
FloatBits bits(float f) { return bit_cast<FloatBits>(f); }

// The frequency factor loading computes from the pitch fields, and the parts it interpolates between.
float computed_frequency(std::uint8_t type, std::span<const FloatBits> params) {
  std::vector<FloatBits> scratch(params.begin(), params.end());
  compute_derived_unit_params(type, scratch);
  return value(scratch[kFrequency]);
}

// The factor a transposition asks for.
double target_frequency(std::uint8_t type, double transpose) {
  return concert_frequency(type) * static_cast<double>(pow_to_float(2.0, transpose / 12));
}

}  // namespace

bool has_concert_pitch(std::uint8_t type) {
  const auto t = static_cast<UnitType>(type);
  return is_oscillator(t) && t != UnitType::SqrtSine;
}

double concert_frequency(std::uint8_t type) {
  const auto t = static_cast<UnitType>(type);
  if (t == UnitType::Saw || t == UnitType::Triangle) return 88200;
  // The rectified sine repeats twice per cycle of its sine.
  if (t == UnitType::RectSine) return 22050;
  return 44100;
}

void set_concert_pitch(std::uint8_t type, double transpose, std::span<FloatBits> params) {
  const double target = target_frequency(type, transpose);
  // The semitone at or below the target on the 440 Hz scale; fine then lies in 0..100.
  int n = static_cast<int>(std::floor(12 * std::log2(target / 440)));
  auto step = [&](int semis) {
    return static_cast<double>(pow_to_float(2.0, semis / 12.0)) * 440;
  };
  if (step(n) > target) --n;
  if (step(n + 1) <= target) ++n;
  const int octave = static_cast<int>(std::floor(n / 12.0));
  params[kOctave] = bits(static_cast<float>(octave));
  params[kSemitone] = bits(static_cast<float>(n - 12 * octave));
  params[kFine] = bits(0.0f);
  const double low = computed_frequency(type, params);
  params[kFine] = bits(100.0f);
  const double high = computed_frequency(type, params);
  float fine = static_cast<float>((target - low) / (high - low) * 100);
  // The float nearest the estimate need not give the nearest factor: look at its neighbours.
  float best = fine;
  double best_error = INFINITY;
  for (int k = 0; k < 8; ++k) fine = std::nextafter(fine, -INFINITY);
  for (int k = 0; k < 17; ++k, fine = std::nextafter(fine, INFINITY)) {
    params[kFine] = bits(fine);
    const double error = std::fabs(computed_frequency(type, params) - target);
    if (error < best_error) best_error = error, best = fine;
  }
  params[kFine] = bits(best);
  params[kFrequency] = bits(computed_frequency(type, params));
}

std::optional<std::string> concert_pitch_text(std::uint8_t type, std::span<const FloatBits> params) {
  if (!has_concert_pitch(type)) return std::nullopt;
  const double f = computed_frequency(type, params);
  if (!(f > 0) || !std::isfinite(f)) return std::nullopt;
  // The transposition in hundredths of a semitone (cents), the resolution a dump writes.
  const double cents = std::round(1200 * std::log2(f / concert_frequency(type)));
  if (!(std::fabs(cents) <= kMaxTranspose * 100)) return std::nullopt;
  std::vector<FloatBits> again(params.begin(), params.end());
  set_concert_pitch(type, cents / 100, again);
  for (std::size_t i : {kOctave, kSemitone, kFine}) {
    if (again[i] != params[i]) return std::nullopt;
  }
  if (cents == 0) return "concert";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", cents / 100);
  return std::string(buf);
}

}  // namespace pellowin
