// Placeholder process functions: each returns 0 until its unit type is built.
#include "units/unit_process.h"

namespace pellowin {

namespace {
// Shared body of the functions below: it writes only the unit's slot and value, so per-slot state,
// filter sections and parameters stay as they were.
float pending(Unit& u) {
  // The slot is handed on from input to unit, since units further along index their per-slot state
  // by it; with slot 1 on the input, this unit takes 1. A unit without an input keeps its own
  // slot.
  u.slot = u.input_a != nullptr ? u.input_a->slot : u.slot;
  // Readers take a unit's output from this field through their input pointers, so it must agree
  // with the returned 0.
  u.value = 0.0f;
  return 0.0f;
}
}  // namespace

float process_noise(Unit& u) { return pending(u); }
float process_saw(Unit& u) { return pending(u); }
float process_triangle(Unit& u) { return pending(u); }
float process_square(Unit& u) { return pending(u); }
float process_sine(Unit& u) { return pending(u); }
float process_rect_sine(Unit& u) { return pending(u); }
float process_falling_partials(Unit& u) { return pending(u); }
float process_sqrt_sine(Unit& u) { return pending(u); }
float process_octave_partials(Unit& u) { return pending(u); }
float process_lfo_saw(Unit& u) { return pending(u); }
float process_lfo_triangle(Unit& u) { return pending(u); }
float process_lfo_square(Unit& u) { return pending(u); }
float process_lfo_sine(Unit& u) { return pending(u); }
float process_lfo_sinc(Unit& u) { return pending(u); }
float process_lfo_log_square(Unit& u) { return pending(u); }
float process_lfo_exp_square(Unit& u) { return pending(u); }
float process_add(Unit& u) { return pending(u); }
float process_subtract(Unit& u) { return pending(u); }
float process_multiply(Unit& u) { return pending(u); }
float process_min(Unit& u) { return pending(u); }
float process_max(Unit& u) { return pending(u); }
// The input's value is not passed through: an input of 0.5 still gives 0.
float process_drive(Unit& u) { return pending(u); }
float process_parabolic_shaper(Unit& u) { return pending(u); }
float process_quantize(Unit& u) { return pending(u); }
float process_ramp_gate(Unit& u) { return pending(u); }
// Neither section's history advances here, nor does the note's frame count.
float process_filter(Unit& u) { return pending(u); }
float process_waveshaper(Unit& u) { return pending(u); }
float process_cubic_clip(Unit& u) { return pending(u); }
float process_ring_mod(Unit& u) { return pending(u); }
float process_envelope_gain(Unit& u) { return pending(u); }
float process_sample_hold(Unit& u) { return pending(u); }

}  // namespace pellowin
