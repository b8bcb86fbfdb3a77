// The 38 unit types, one row each: the enum, names, classes, process functions, run kernels and parameters come from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>

#include "common/param_info.h"

// One row per type, in the order of the type numbers, which are the song format's opcodes:
// X(name, number, class, process function, run kernel, parameter block). The process
// function computes one frame (Unit& -> float), the run kernel a run of frames of one voice
// (unit_process.h); the parameter block (unit_types.cpp) names what a musician sets.
// The filter types share one process function and one run kernel. The value unit, evaluated
// only as the head of a chain, runs frame by frame through its process function.
#define PELLOWIN_UNIT_TYPES(X)                                                                                  \
  X(Value, 0, Value, process_value, run_by_frames, kNoParams)                                                \
  X(Noise, 1, Oscillator, process_noise, run_noise, kNoiseParams)                                            \
  X(Saw, 2, Oscillator, process_saw, run_saw, kWaveformParams)                                               \
  X(Triangle, 3, Oscillator, process_triangle, run_triangle, kWaveformParams)                                \
  X(Square, 4, Oscillator, process_square, run_square, kWaveformParams)                                      \
  X(Sine, 5, Oscillator, process_sine, run_sine, kWaveformParams)                                            \
  X(RectSine, 6, Oscillator, process_rect_sine, run_rect_sine, kWaveformParams)                              \
  X(FallingPartials, 7, Oscillator, process_falling_partials, run_falling_partials, kFallingPartialsParams)   \
  X(SqrtSine, 8, Oscillator, process_sqrt_sine, run_sqrt_sine, kSqrtSineParams)                              \
  X(OctavePartials, 9, Oscillator, process_octave_partials, run_octave_partials, kOctavePartialsParams)      \
  X(LfoSaw, 10, Lfo, process_lfo_saw, run_lfo_saw, kLinearLfoParams)                                         \
  X(LfoTriangle, 11, Lfo, process_lfo_triangle, run_lfo_triangle, kLfoTriangleParams)                        \
  X(LfoSquare, 12, Lfo, process_lfo_square, run_lfo_square, kLfoSquareParams)                                \
  X(LfoSine, 13, Lfo, process_lfo_sine, run_lfo_sine, kLfoSineParams)                                        \
  X(LfoSinc, 14, Lfo, process_lfo_sinc, run_lfo_sinc, kLfoSincParams)                                        \
  X(LfoLogSquare, 15, Lfo, process_lfo_log_square, run_lfo_log_square, kLfoLogSquareParams)                  \
  X(LfoExpSquare, 16, Lfo, process_lfo_exp_square, run_lfo_exp_square, kLfoExpSquareParams)                  \
  X(Add, 17, Arithmetic, process_add, run_add, kNoParams)                                                    \
  X(Subtract, 18, Arithmetic, process_subtract, run_subtract, kNoParams)                                     \
  X(Multiply, 19, Arithmetic, process_multiply, run_multiply, kNoParams)                                     \
  X(Min, 20, Arithmetic, process_min, run_min, kNoParams)                                                    \
  X(Max, 21, Arithmetic, process_max, run_max, kNoParams)                                                    \
  X(Drive, 22, Processor, process_drive, run_drive, kDriveParams)                                            \
  X(ParabolicShaper, 23, Processor, process_parabolic_shaper, run_parabolic_shaper, kParabolicShaperParams)  \
  X(Quantize, 24, Processor, process_quantize, run_quantize, kQuantizeParams)                                \
  X(RampGate, 25, Processor, process_ramp_gate, run_ramp_gate, kRampGateParams)                              \
  X(LowPass, 26, Filter, process_filter, run_filter, kPassFilterParams)                                      \
  X(HighPass, 27, Filter, process_filter, run_filter, kPassFilterParams)                                     \
  X(Notch, 28, Filter, process_filter, run_filter, kPassFilterParams)                                        \
  X(AllPass, 29, Filter, process_filter, run_filter, kPassFilterParams)                                      \
  X(BandPass, 30, Filter, process_filter, run_filter, kPassFilterParams)                                     \
  X(LowShelf, 31, Filter, process_filter, run_filter, kShelfFilterParams)                                    \
  X(HighShelf, 32, Filter, process_filter, run_filter, kShelfFilterParams)                                   \
  X(Waveshaper, 33, Processor, process_waveshaper, run_waveshaper, kWaveshaperParams)                        \
  X(CubicClip, 34, Processor, process_cubic_clip, run_cubic_clip, kCubicClipParams)                          \
  X(RingMod, 35, Processor, process_ring_mod, run_ring_mod, kRingModParams)                                  \
  X(EnvelopeGain, 36, Processor, process_envelope_gain, run_envelope_gain, kEnvelopeGainParams)              \
  X(SampleHold, 37, Processor, process_sample_hold, run_sample_hold, kSampleHoldParams)

namespace pellowin {

#define PELLOWIN_UNIT_ENUMERATOR(name, number, ...) name = number,
enum class UnitType : std::uint8_t { PELLOWIN_UNIT_TYPES(PELLOWIN_UNIT_ENUMERATOR) };
#undef PELLOWIN_UNIT_ENUMERATOR

constexpr int kUnitTypeCount = 38;

// What a type is made of: its area of the unit record, how the song stores it and which
// inputs the unit tree gives it.
enum class UnitClass : std::uint8_t {
  Value,       // the phase or a counter, written from outside
  Oscillator,  // octave, semitone, fine, amplitude, frequency and phase; a time input
  Lfo,         // amplitude, rate and phase; the voice's frame counter
  Arithmetic,  // two inputs, no settings
  Processor,   // p0..p15 over a first input
  Filter,      // a processor whose first section is designed anew from its second input every frame
};

namespace unit_types_detail {

#define PELLOWIN_UNIT_NUMBER(name, number, ...) number,
inline constexpr int kNumber[] = {PELLOWIN_UNIT_TYPES(PELLOWIN_UNIT_NUMBER)};
#undef PELLOWIN_UNIT_NUMBER

#define PELLOWIN_UNIT_CLASS(name, number, class_name, ...) UnitClass::class_name,
inline constexpr UnitClass kClass[] = {PELLOWIN_UNIT_TYPES(PELLOWIN_UNIT_CLASS)};
#undef PELLOWIN_UNIT_CLASS

constexpr bool numbered_in_order() {
  for (int i = 0; i < kUnitTypeCount; ++i) {
    if (kNumber[i] != i) return false;
  }
  return true;
}

static_assert(std::size(kNumber) == kUnitTypeCount, "one row per unit type");
static_assert(numbered_in_order(), "rows stand in the order of their numbers, from 0 without a gap");

constexpr bool of_class(UnitType t, UnitClass c) {
  const auto i = static_cast<std::size_t>(t);
  return i < std::size(kClass) && kClass[i] == c;
}

}  // namespace unit_types_detail

// The class predicates; false for a number outside the table.
constexpr bool is_oscillator(UnitType t) { return unit_types_detail::of_class(t, UnitClass::Oscillator); }
constexpr bool is_lfo(UnitType t) { return unit_types_detail::of_class(t, UnitClass::Lfo); }
constexpr bool is_arithmetic(UnitType t) { return unit_types_detail::of_class(t, UnitClass::Arithmetic); }
constexpr bool is_filter(UnitType t) { return unit_types_detail::of_class(t, UnitClass::Filter); }
constexpr bool is_processor(UnitType t) {
  return unit_types_detail::of_class(t, UnitClass::Processor) || is_filter(t);
}

struct Unit;
using UnitProcess = float (*)(Unit& unit);
// Run kernels: out[j] = what `process` would return for frame j of a run of n frames of one
// voice, the input values of frame j being a[j] and b[j] (b is null for a unit without a
// second input). `slot` is already set.
using UnitRun = void (*)(Unit& u, const float* a, const float* b, float* out, std::int32_t n);

// A type's row.
struct UnitTypeInfo {
  UnitType type;
  const char* name;  // as the song source and the tools print it
  UnitClass unit_class;
  UnitProcess process;
  UnitRun run;
  std::span<const ParamInfo> params;  // in the order of their place: fields first, then p0..p15
  std::string_view about;             // what it does, in a line
};

// Every type's row, in the order of the type numbers.
std::span<const UnitTypeInfo> unit_types();

// The row of a type, which must be one of the table's.
const UnitTypeInfo& unit_type_info(UnitType type);

// The name of a type as the song source and the tools print it; "?" for a number outside the table.
const char* unit_type_name(UnitType type);

// The type of a name as unit_type_name gives it; none for any other text.
std::optional<UnitType> unit_type_named(std::string_view name);

// The value a unit holds in a parameter's place; NaN for a place no unit has (an effect's level).
float unit_param_value(const Unit& unit, const ParamInfo& param);

// The process function of each type, indexed by type.
extern const UnitProcess kUnitProcess[kUnitTypeCount];

// The run kernel of a type.
UnitRun run_kernel(UnitType type);

}  // namespace pellowin
