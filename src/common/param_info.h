// What a musician sets on a unit or an effect: one parameter's name, meaning, unit, useful range, default and place.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace pellowin {

// Where a parameter stands in its record: one of the 16 params words, a field of the
// oscillator and LFO area (by the name the song source gives it), or an effect's level.
enum class ParamField : std::uint8_t {
  Param,  // params[index], p0..p15
  Octave,
  Semitone,
  Fine,
  Amplitude,
  Frequency,
  Rate,  // an LFO's speed, stored where an oscillator keeps its frequency
  Phase,
  Unipolar,
  Level,
};

// Where the value comes from.
enum class ParamRole : std::uint8_t {
  Setting,  // read as the song gives it
  State,    // running state: the song gives its first value, processing writes it back
  Derived,  // computed at load from the settings; whatever the song holds there is replaced
};

struct ParamInfo {
  std::string_view name;     // lower_snake_case, unique within its type
  std::string_view meaning;  // one line
  std::string_view unit;     // what one step of the value is: "Hz", "frames", "share", ...
  float low;                 // the range a musician would use (the value itself is not limited)
  float high;
  float default_value;  // what a new record holds
  ParamField field;
  std::uint8_t index;  // 0..15 for ParamField::Param, 0 otherwise
  ParamRole role;
};

// p<index> read as it stands; a new record holds 0 there.
constexpr ParamInfo setting(int index, std::string_view name, std::string_view meaning, std::string_view unit,
                            float low, float high) {
  return {name, meaning, unit, low, high, 0.0f, ParamField::Param, static_cast<std::uint8_t>(index),
          ParamRole::Setting};
}

// p<index> holding running state.
constexpr ParamInfo state(int index, std::string_view name, std::string_view meaning, std::string_view unit,
                          float low, float high) {
  return {name, meaning, unit, low, high, 0.0f, ParamField::Param, static_cast<std::uint8_t>(index),
          ParamRole::State};
}

// p<index> computed at load.
constexpr ParamInfo derived(int index, std::string_view name, std::string_view meaning, std::string_view unit,
                            float low, float high) {
  return {name, meaning, unit, low, high, 0.0f, ParamField::Param, static_cast<std::uint8_t>(index),
          ParamRole::Derived};
}

// The parameter of `block` standing at `where` (and params word `index`), or null.
constexpr const ParamInfo* find_param(std::span<const ParamInfo> block, ParamField where, int index = 0) {
  for (const ParamInfo& p : block) {
    if (p.field == where && p.index == index) return &p;
  }
  return nullptr;
}

// A named field other than the params words.
constexpr ParamInfo field(ParamField where, std::string_view name, std::string_view meaning, std::string_view unit,
                          float low, float high, float default_value, ParamRole role = ParamRole::Setting) {
  return {name, meaning, unit, low, high, default_value, where, 0, role};
}

}  // namespace pellowin
