// Process functions of the unit types, one per type (the filter types share one).
#pragma once

#include "units/unit.h"

namespace pellowin {

float process_value(Unit& u);

float process_noise(Unit& u);
float process_saw(Unit& u);
float process_triangle(Unit& u);
float process_square(Unit& u);
float process_sine(Unit& u);
float process_rect_sine(Unit& u);
float process_falling_partials(Unit& u);
float process_sqrt_sine(Unit& u);
float process_octave_partials(Unit& u);

float process_lfo_saw(Unit& u);
float process_lfo_triangle(Unit& u);
float process_lfo_square(Unit& u);
float process_lfo_sine(Unit& u);
float process_lfo_sinc(Unit& u);
float process_lfo_log_square(Unit& u);
float process_lfo_exp_square(Unit& u);

float process_add(Unit& u);
float process_subtract(Unit& u);
float process_multiply(Unit& u);
float process_min(Unit& u);
float process_max(Unit& u);

float process_drive(Unit& u);
float process_parabolic_shaper(Unit& u);
float process_quantize(Unit& u);
float process_ramp_gate(Unit& u);
float process_filter(Unit& u);  // LowPass .. HighShelf
float process_waveshaper(Unit& u);
float process_cubic_clip(Unit& u);
float process_ring_mod(Unit& u);
float process_envelope_gain(Unit& u);
float process_sample_hold(Unit& u);

}  // namespace pellowin
