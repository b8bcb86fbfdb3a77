// Process functions of the unit types, one per type (the filter types share one).
#pragma once

#include <cstdint>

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

// Run kernels: out[j] = what `process` would return for frame j of a run of n frames of one
// voice, the input values of frame j being a[j] and b[j] (b is null for a unit without a
// second input). `slot` is already set. Each kernel stands beside the process function it
// must equal, and keeps that function's arithmetic operation for operation.
using UnitRun = void (*)(Unit& u, const float* a, const float* b, float* out, std::int32_t n);

// The run kernel of a type.
UnitRun run_kernel(UnitType type);

// Any type, through its process function frame by frame (the value unit, in a chain only as its head).
void run_by_frames(Unit& u, const float* a, const float* b, float* out, std::int32_t n);

void run_noise(Unit& u, const float* a, const float* b, float* out, std::int32_t n);
void run_saw(Unit& u, const float* a, const float* b, float* out, std::int32_t n);
void run_triangle(Unit& u, const float* a, const float* b, float* out, std::int32_t n);
void run_square(Unit& u, const float* a, const float* b, float* out, std::int32_t n);
void run_sine(Unit& u, const float* a, const float* b, float* out, std::int32_t n);
void run_rect_sine(Unit& u, const float* a, const float* b, float* out, std::int32_t n);
void run_falling_partials(Unit& u, const float* a, const float* b, float* out, std::int32_t n);
void run_sqrt_sine(Unit& u, const float* a, const float* b, float* out, std::int32_t n);
void run_octave_partials(Unit& u, const float* a, const float* b, float* out, std::int32_t n);
void run_lfo_saw(Unit& u, const float* a, const float* b, float* out, std::int32_t n);
void run_lfo_triangle(Unit& u, const float* a, const float* b, float* out, std::int32_t n);
void run_lfo_square(Unit& u, const float* a, const float* b, float* out, std::int32_t n);
void run_lfo_sine(Unit& u, const float* a, const float* b, float* out, std::int32_t n);
void run_lfo_sinc(Unit& u, const float* a, const float* b, float* out, std::int32_t n);
void run_lfo_log_square(Unit& u, const float* a, const float* b, float* out, std::int32_t n);
void run_lfo_exp_square(Unit& u, const float* a, const float* b, float* out, std::int32_t n);
void run_add(Unit& u, const float* a, const float* b, float* out, std::int32_t n);
void run_subtract(Unit& u, const float* a, const float* b, float* out, std::int32_t n);
void run_multiply(Unit& u, const float* a, const float* b, float* out, std::int32_t n);
void run_min(Unit& u, const float* a, const float* b, float* out, std::int32_t n);
void run_max(Unit& u, const float* a, const float* b, float* out, std::int32_t n);
void run_drive(Unit& u, const float* a, const float* b, float* out, std::int32_t n);
void run_parabolic_shaper(Unit& u, const float* a, const float* b, float* out, std::int32_t n);
void run_quantize(Unit& u, const float* a, const float* b, float* out, std::int32_t n);
void run_ramp_gate(Unit& u, const float* a, const float* b, float* out, std::int32_t n);
void run_filter(Unit& u, const float* a, const float* b, float* out, std::int32_t n);

// One filter unit's run for one voice slot: inputs a (signal) and b (modulation), the output.
struct FilterCall {
  Unit* unit;
  std::int32_t slot;
  const float* a;
  const float* b;
  float* out;
};

// Two filters' runs of n frames side by side (two voices' units, or one unit's two slots), each
// exactly as run_filter gives it, the first's designs taken before the second's: the two
// recursions overlap in the processor where one alone waits on its own latency.
void run_filter_pair(const FilterCall& first, const FilterCall& second, std::int32_t n);
void run_waveshaper(Unit& u, const float* a, const float* b, float* out, std::int32_t n);
void run_cubic_clip(Unit& u, const float* a, const float* b, float* out, std::int32_t n);
void run_ring_mod(Unit& u, const float* a, const float* b, float* out, std::int32_t n);
void run_envelope_gain(Unit& u, const float* a, const float* b, float* out, std::int32_t n);
void run_sample_hold(Unit& u, const float* a, const float* b, float* out, std::int32_t n);

}  // namespace pellowin
