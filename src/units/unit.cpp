// The unit record: creation with the class defaults, the process table and type names.
#include "units/unit.h"

#include <new>

#include "units/unit_process.h"

namespace pellowin {

const UnitProcess kUnitProcess[kUnitTypeCount] = {
    process_value,           process_noise,          process_saw,
    process_triangle,        process_square,         process_sine,
    process_rect_sine,       process_falling_partials, process_sqrt_sine,
    process_octave_partials, process_lfo_saw,        process_lfo_triangle,
    process_lfo_square,      process_lfo_sine,       process_lfo_sinc,
    process_lfo_log_square,  process_lfo_exp_square, process_add,
    process_subtract,        process_multiply,       process_min,
    process_max,             process_drive,          process_parabolic_shaper,
    process_quantize,        process_ramp_gate,      process_filter,
    process_filter,          process_filter,         process_filter,
    process_filter,          process_filter,         process_filter,
    process_waveshaper,      process_cubic_clip,     process_ring_mod,
    process_envelope_gain,   process_sample_hold,
};

namespace {

// The defaults of a unit of `type` on a zero-filled record.
void set_up_unit(Unit& u, UnitType type) {
  u.type = type;
  u.process = kUnitProcess[static_cast<int>(type)];
  if (is_oscillator(type)) {
    u.input_count = 1;
    u.amplitude = 1.0f;
    u.frequency = type == UnitType::SqrtSine ? 1.0f : 440.0f;
    u.octave = 3.0f;
  } else if (is_lfo(type)) {
    u.input_count = 1;
    u.amplitude = 1.0f;
    u.rate = 10.0f;
  } else if (is_arithmetic(type)) {
    u.input_count = 2;
  } else if (is_processor(type)) {
    u.input_count = 1;
    u.mix = 1.0f;
  }
}

}  // namespace

Unit* create_unit(UnitType type) {
  Unit* u = new (std::nothrow) Unit{};
  if (u == nullptr) return nullptr;
  set_up_unit(*u, type);
  return u;
}

Unit* create_unit_block(UnitType type, int count) {
  Unit* block = new (std::nothrow) Unit[count]{};
  if (block == nullptr) return nullptr;
  for (int i = 0; i < count; ++i) set_up_unit(block[i], type);
  return block;
}

void free_unit_block(Unit* block) { delete[] block; }

const char* unit_type_name(UnitType type) {
  static const char* const kNames[kUnitTypeCount] = {
      "Value",      "Noise",        "Saw",          "Triangle",        "Square",
      "Sine",       "RectSine",     "FallingPartials", "SqrtSine",     "OctavePartials",
      "LfoSaw",     "LfoTriangle",  "LfoSquare",    "LfoSine",         "LfoSinc",
      "LfoLogSquare", "LfoExpSquare", "Add",        "Subtract",        "Multiply",
      "Min",        "Max",          "Drive",        "ParabolicShaper", "Quantize",
      "RampGate",   "LowPass",      "HighPass",     "Notch",           "AllPass",
      "BandPass",   "LowShelf",     "HighShelf",    "Waveshaper",      "CubicClip",
      "RingMod",    "EnvelopeGain", "SampleHold",
  };
  const int i = static_cast<int>(type);
  return i < kUnitTypeCount ? kNames[i] : "?";
}

// The value unit returns what was written into it and keeps its own slot.
float process_value(Unit& u) { return u.value; }

}  // namespace pellowin
