// Second-order filter section (direct form I) with the cookbook designs and this synth's q mapping.
#include "dsp/biquad.h"

#include <cmath>

#include "common/exact_math.h"
#include "common/numeric.h"

namespace pellowin {

namespace {

// Sine and cosine come from one angle already rounded to single precision, so every design at a
// given frequency starts from the same pair.
DesignAngle design_angle(float frequency) {
  const double w = design_angle_of(frequency);
  return {sin_to_float(w), cos_to_float(w)};
}

// alpha = sin(w) / (2 Q) with Q = 5 q.
double design_alpha(double sw, float q) { return sp(sw / (static_cast<double>(q) * 2 * 5)); }

// Stores a0 at single precision; every other coefficient is divided by that stored value.
void store(Biquad& s, double a0, double b0, double b1, double b2, double a1, double a2) {
  // Later divisions use the rounded a0 read back, not the double argument, so each coefficient is
  // scaled by exactly the value kept in the record.
  s.a0 = sp(a0);
  const double n = s.a0;
  s.b0 = sp(b0 / n);
  s.b1 = sp(b1 / n);
  s.b2 = sp(b2 / n);
  s.a1 = sp(a1 / n);
  s.a2 = sp(a2 / n);
}

}  // namespace

// q divides inside design_alpha and must not be zero; q = 0.2 means Q = 1.
void design_low_pass(Biquad& s, float frequency, float q) { design_low_pass_at(s, design_angle(frequency), q); }

void design_low_pass_at(Biquad& s, DesignAngle angle, float q) {
  const auto [sw, cw] = angle;
  const double alpha = design_alpha(sw, q);
  // At a quarter of the sample rate with q = 0.2, alpha is 0.5 and a0 1.5, giving b = 1/3, 2/3,
  // 1/3 and a2 = 1/3: unity gain at DC.
  store(s, 1 + alpha, (1 - cw) / 2, 1 - cw, (1 - cw) / 2, -2 * cw, 1 - alpha);
}

void design_high_pass(Biquad& s, float frequency, float q) { design_high_pass_at(s, design_angle(frequency), q); }

void design_high_pass_at(Biquad& s, DesignAngle angle, float q) {
  const auto [sw, cw] = angle;
  const double alpha = design_alpha(sw, q);
  // The feed-forward terms sum to zero, which blocks DC.
  store(s, 1 + alpha, (1 + cw) / 2, -(1 + cw), (1 + cw) / 2, -2 * cw, 1 - alpha);
}

void design_band_pass(Biquad& s, float frequency, float q) { design_band_pass_at(s, design_angle(frequency), q); }

void design_band_pass_at(Biquad& s, DesignAngle angle, float q) {
  const auto [sw, cw] = angle;
  const double alpha = design_alpha(sw, q);
  // The peak gain equals Q, that is 5 q, so a larger q is also louder at the centre.
  store(s, 1 + alpha, sw / 2, 0, -(sw / 2), -2 * cw, 1 - alpha);
}

void design_notch(Biquad& s, float frequency, float q) { design_notch_at(s, design_angle(frequency), q); }

void design_notch_at(Biquad& s, DesignAngle angle, float q) {
  const auto [sw, cw] = angle;
  const double alpha = design_alpha(sw, q);
  // b1 equals a1, which puts the zeros on the unit circle at the design angle.
  store(s, 1 + alpha, 1, -2 * cw, 1, -2 * cw, 1 - alpha);
}

void design_all_pass(Biquad& s, float frequency, float q) { design_all_pass_at(s, design_angle(frequency), q); }

void design_all_pass_at(Biquad& s, DesignAngle angle, float q) {
  const auto [sw, cw] = angle;
  const double alpha = design_alpha(sw, q);
  // b0 equals a2 and b1 equals a1, the mirror image that keeps the magnitude flat; the 1 passed
  // for b2 is only a filler, replaced below.
  store(s, 1 + alpha, 1 - alpha, -2 * cw, 1, -2 * cw, 1 - alpha);
  s.b2 = 1.0f;  // the all-pass keeps its last feed-forward coefficient at exactly 1
}

void design_peaking(Biquad& s, float frequency, float q, float a) {
  design_peaking_at(s, design_angle(frequency), q, a);
}

void design_peaking_at(Biquad& s, DesignAngle angle, float q, float a) {
  const auto [sw, cw] = angle;
  const double alpha = design_alpha(sw, q);
  const double A = a;
  // The centre gain is A squared (a = 2 gives 4); a = 1 makes both halves equal and passes the
  // signal unchanged. a must not be zero.
  store(s, 1 + alpha / A, 1 + alpha * A, -2 * cw, 1 - alpha * A, -2 * cw, 1 - alpha / A);
}

void design_low_shelf(Biquad& s, float frequency, float q, float a) {
  design_low_shelf_at(s, design_angle(frequency), q, a);
}

void design_low_shelf_at(Biquad& s, DesignAngle angle, float q, float a) {
  const auto [sw, cw] = angle;
  const double A = a;
  // The shelves use q directly as Q, without design_alpha's factor of 5. A negative a would give a
  // NaN here.
  const double t = static_cast<double>(sp(std::sqrt(A) / q)) * sw;
  // Gain is A squared at DC and falls to 1 at half the sample rate.
  store(s, (A + 1) + (A - 1) * cw + t,             //
        A * ((A + 1) - (A - 1) * cw + t),         //
        2 * A * ((A - 1) - (A + 1) * cw),         //
        A * ((A + 1) - (A - 1) * cw - t),         //
        -2 * ((A - 1) + (A + 1) * cw),            //
        (A + 1) + (A - 1) * cw - t);
}

void design_high_shelf(Biquad& s, float frequency, float q, float a) {
  design_high_shelf_at(s, design_angle(frequency), q, a);
}

void design_high_shelf_at(Biquad& s, DesignAngle angle, float q, float a) {
  const auto [sw, cw] = angle;
  const double A = a;
  const double t = static_cast<double>(sp(std::sqrt(A) / q)) * sw;
  // The low shelf mirrored: gain 1 at DC, A squared at half the sample rate.
  store(s, (A + 1) - (A - 1) * cw + t,             //
        A * ((A + 1) + (A - 1) * cw + t),         //
        -2 * A * ((A - 1) + (A + 1) * cw),        //
        A * ((A + 1) + (A - 1) * cw - t),         //
        2 * ((A - 1) - (A + 1) * cw),             //
        (A + 1) - (A - 1) * cw - t);
}

// Radians per sample: a quarter of the sample rate gives pi/2.
double design_angle_of(float frequency) { return sp(static_cast<double>(frequency) * kTwoPi / kSampleRate); }

// Exponential map through zero: x = 0 gives 0, x = 1 about 12097, and a negative x a negative
// result.
float cutoff_map(float x) {
  return sp((static_cast<double>(exp_to_float(static_cast<double>(x))) - 1) * 7040);
}

}  // namespace pellowin
