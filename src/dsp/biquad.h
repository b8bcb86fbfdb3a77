// Second-order filter section (direct form I) with the cookbook designs and this synth's q mapping.
#pragma once

#include "common/numeric.h"

namespace pellowin {

// Fourteen floats. A zero-filled section is valid and silent until designed.
struct Biquad {
  float gain;  // applied to every input sample; set by the owner only
  float out;   // most recent output, after the denormal flush
  float b0, b1, b2;
  float a0;    // the design's a0 before normalisation; kept, never read by the step
  float a1, a2;
  float x0, x1, x2;  // last three scaled inputs, newest first
  float y0, y1, y2;  // last three outputs, newest first
};
static_assert(sizeof(Biquad) == 14 * 4);

// The six coefficients of one design, as a section holds them: what a design cache, a table of
// designs or a run's plan keeps of it.
struct BiquadCoefficients {
  float b0, b1, b2;
  float a0;  // before normalisation
  float a1, a2;
};

inline BiquadCoefficients coefficients_of(const Biquad& s) { return {s.b0, s.b1, s.b2, s.a0, s.a1, s.a2}; }

// Sets the six coefficients and nothing else: the section keeps its own gain, output and history.
inline void set_coefficients(Biquad& s, const BiquadCoefficients& c) {
  s.b0 = c.b0;
  s.b1 = c.b1;
  s.b2 = c.b2;
  s.a0 = c.a0;
  s.a1 = c.a1;
  s.a2 = c.a2;
}

// Filters one sample and returns the new `out`. Inline, so that a loop over a run of frames
// keeps the section's history in registers.
inline float biquad_step(Biquad& s, float x) {
  s.x2 = s.x1;
  s.x1 = s.x0;
  s.y2 = s.y1;
  s.y1 = s.y0;
  s.x0 = sp(static_cast<double>(s.gain) * x);
  const double y = static_cast<double>(s.b0) * s.x0 + static_cast<double>(s.b1) * s.x1 +
                   static_cast<double>(s.b2) * s.x2 - static_cast<double>(s.a1) * s.y1 -
                   static_cast<double>(s.a2) * s.y2;
  // Flushing keeps a decaying section from running on in denormal values.
  s.out = flush_denormal(sp(y));
  s.y0 = s.out;
  return s.out;
}

// The angle of a design: w = frequency * 2 pi / 44100 rounded to single, as a double.
double design_angle_of(float frequency);

// Its sine and cosine, each rounded to single (sin_to_float, cos_to_float of w).
struct DesignAngle {
  double sw;
  double cw;
};

// The designs write only b0, b1, b2, a0, a1, a2. For the first five the
// cookbook's Q is 5 * q; the shelves take q as it stands.
void design_low_pass(Biquad& s, float frequency, float q);
void design_high_pass(Biquad& s, float frequency, float q);
void design_band_pass(Biquad& s, float frequency, float q);
void design_notch(Biquad& s, float frequency, float q);
void design_all_pass(Biquad& s, float frequency, float q);
// `a` is a plain amplitude factor: the gain at the centre (or on the shelf side) is a^2.
void design_peaking(Biquad& s, float frequency, float q, float a);
void design_low_shelf(Biquad& s, float frequency, float q, float a);
void design_high_shelf(Biquad& s, float frequency, float q, float a);

// The same designs from the angle's sine and cosine already taken (a filter unit takes many
// at once); design_x(s, f, ...) is design_x_at(s, {sin, cos of design_angle_of(f)}, ...).
void design_low_pass_at(Biquad& s, DesignAngle angle, float q);
void design_high_pass_at(Biquad& s, DesignAngle angle, float q);
void design_band_pass_at(Biquad& s, DesignAngle angle, float q);
void design_notch_at(Biquad& s, DesignAngle angle, float q);
void design_all_pass_at(Biquad& s, DesignAngle angle, float q);
void design_peaking_at(Biquad& s, DesignAngle angle, float q, float a);
void design_low_shelf_at(Biquad& s, DesignAngle angle, float q, float a);
void design_high_shelf_at(Biquad& s, DesignAngle angle, float q, float a);

// Maps a unit parameter or modulation value to hertz: (e^x - 1) * 7040.
float cutoff_map(float x);

}  // namespace pellowin
