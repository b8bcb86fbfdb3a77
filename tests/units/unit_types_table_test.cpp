// The unit type table: names, classes, dispatch and parameter blocks that tell the truth about each type's processing.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dsp/noise_table.h"
#include "support/param_block_checks.h"
#include "songtext/song_source_defaults.h"
#include "unit_rig.h"
#include "units/unit_graph.h"
#include "units/unit_process.h"
#include "units/unit_types.h"

namespace pellowin {
namespace {

using test::UnitRig;

// The fields a unit of each class has outside its params words.
std::vector<ParamField> fields_of(UnitClass c) {
  if (c == UnitClass::Oscillator) {
    return {ParamField::Octave, ParamField::Semitone, ParamField::Fine,
            ParamField::Amplitude, ParamField::Frequency, ParamField::Phase};
  }
  if (c == UnitClass::Lfo) return {ParamField::Amplitude, ParamField::Rate, ParamField::Phase, ParamField::Unipolar};
  return {};
}

bool has_params_words(UnitClass c) { return c == UnitClass::Processor || c == UnitClass::Filter; }

void set_param(Unit& u, const ParamInfo& p, float v) {
  switch (p.field) {
    case ParamField::Param: u.params[p.index] = v; break;
    case ParamField::Octave: u.octave = v; break;
    case ParamField::Semitone: u.semitone = v; break;
    case ParamField::Fine: u.fine = v; break;
    case ParamField::Amplitude: u.amplitude = v; break;
    case ParamField::Frequency: u.frequency = v; break;
    case ParamField::Rate: u.rate = v; break;
    case ParamField::Phase: u.phase = v; break;
    case ParamField::Unipolar: u.unipolar = v != 0 ? 1 : 0; break;
    case ParamField::Level: break;
  }
}

TEST(UnitTypeTable, EveryTypeHasOneRowWhoseNameLeadsBackToIt) {
  ASSERT_EQ(unit_types().size(), static_cast<std::size_t>(kUnitTypeCount));
  std::set<std::string> names;
  for (const UnitTypeInfo& row : unit_types()) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(names.insert(row.name).second) << "name given twice";
    EXPECT_FALSE(row.about.empty()) << "says nothing of what it does";
    EXPECT_EQ(&unit_type_info(row.type), &row);
    EXPECT_STREQ(unit_type_name(row.type), row.name);
    EXPECT_EQ(unit_type_named(row.name), row.type);
  }
  for (const char* text : {"", "sine", "Sine ", "LowPas", "?", "Flanger"}) {
    EXPECT_EQ(unit_type_named(text), std::nullopt) << text;
  }
}

TEST(UnitTypeTable, ClassesCoverTheSongFormatsTypeRanges) {
  struct Range {
    int first, last;
    UnitClass unit_class;
  };
  // The song format stores a node's floats by these ranges of type numbers.
  const Range ranges[] = {{0, 0, UnitClass::Value},        {1, 9, UnitClass::Oscillator},
                          {10, 16, UnitClass::Lfo},        {17, 21, UnitClass::Arithmetic},
                          {22, 25, UnitClass::Processor},  {26, 32, UnitClass::Filter},
                          {33, 37, UnitClass::Processor}};
  for (const Range& r : ranges) {
    for (int t = r.first; t <= r.last; ++t) {
      const auto type = static_cast<UnitType>(t);
      const UnitClass c = unit_type_info(type).unit_class;
      EXPECT_EQ(c, r.unit_class) << unit_type_name(type);
      EXPECT_EQ(is_oscillator(type), c == UnitClass::Oscillator) << unit_type_name(type);
      EXPECT_EQ(is_lfo(type), c == UnitClass::Lfo) << unit_type_name(type);
      EXPECT_EQ(is_arithmetic(type), c == UnitClass::Arithmetic) << unit_type_name(type);
      EXPECT_EQ(is_processor(type), has_params_words(c)) << unit_type_name(type);
      EXPECT_EQ(is_filter(type), c == UnitClass::Filter) << unit_type_name(type);
    }
  }
  for (int t : {38, 200, 255}) {
    const auto type = static_cast<UnitType>(t);
    EXPECT_FALSE(is_oscillator(type) || is_lfo(type) || is_arithmetic(type) || is_processor(type) || is_filter(type));
  }
}

TEST(UnitTypeTable, UnitsAndChainsDispatchThroughTheirRows) {
  for (const UnitTypeInfo& row : unit_types()) {
    std::unique_ptr<Unit> u(create_unit(row.type));
    ASSERT_TRUE(u);
    EXPECT_EQ(u->process, row.process) << row.name;
    EXPECT_EQ(kUnitProcess[static_cast<int>(row.type)], row.process) << row.name;
    EXPECT_EQ(run_kernel(row.type), row.run) << row.name;
  }
}

TEST(UnitTypeTable, ParamsAreNamedOncePerTypeInPlacesTheClassHas) {
  for (const UnitTypeInfo& row : unit_types()) {
    SCOPED_TRACE(row.name);
    const std::vector<ParamField> fields = fields_of(row.unit_class);
    test::expect_block_well_formed(row.params);
    for (const ParamInfo& p : row.params) {
      SCOPED_TRACE(std::string(p.name));
      if (p.field == ParamField::Param) {
        EXPECT_TRUE(has_params_words(row.unit_class));
        EXPECT_LT(p.index, 16);
      } else {
        EXPECT_NE(std::find(fields.begin(), fields.end(), p.field), fields.end()) << "no such field in this class";
        EXPECT_EQ(p.index, 0);
      }
      // Only loading computes values; no unit keeps running state in a parameter.
      EXPECT_NE(p.role, ParamRole::State);
    }
  }
}

TEST(UnitTypeTable, FieldNamesAreTheSongSourcesNames) {
  for (const UnitTypeInfo& row : unit_types()) {
    const auto source_names = unit_param_names(static_cast<std::uint8_t>(row.type));
    for (const ParamInfo& p : row.params) {
      if (p.field == ParamField::Param || p.field == ParamField::Unipolar) continue;
      EXPECT_NE(std::find(source_names.begin(), source_names.end(), p.name), source_names.end())
          << row.name << " " << p.name;
    }
  }
}

TEST(UnitTypeTable, DefaultsAreWhatANewUnitHolds) {
  for (const UnitTypeInfo& row : unit_types()) {
    std::unique_ptr<Unit> u(create_unit(row.type));
    ASSERT_TRUE(u);
    for (const ParamInfo& p : row.params) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(unit_param_value(*u, p)), std::bit_cast<std::uint32_t>(p.default_value))
          << row.name << " " << p.name;
    }
  }
}

// What a unit is given for the parameter at `position` of its block: a value inside its range,
// 0.2 to 0.5 of the way up by position (so that no two neighbours, a ramp's gains or an
// envelope's peak and sustain, are equal), 0.35 further for a second value; frames a hundredth
// of that, so that envelope stages and ramps pass within the run; switches at either end.
float chosen_value(std::span<const ParamInfo> block, const ParamInfo& p, bool second) {
  const auto position = static_cast<std::size_t>(&p - block.data());
  double share = 0.2 + 0.1 * static_cast<double>(position % 4) + (second ? 0.35 : 0.0);
  if (p.unit == "frames") share /= 100;
  if (p.unit == "switch") share = second ? 1 : 0;
  return static_cast<float>(p.low + (static_cast<double>(p.high) - p.low) * share);
}

// Prepares a unit whose stored values are set as loading does.
void load(Unit& u) {
  if (is_oscillator(u.type)) compute_pitch(u);
  if (is_processor(u.type)) init_unit(u);
}

// A unit of the row's type with every setting at its first chosen value, `change` applied
// before loading, then evaluated over a note: 3000 frames, note off, 3000 frames.
template <typename Change>
std::vector<std::uint32_t> sound(const UnitTypeInfo& row, Change change) {
  UnitRig rig(row.type, !is_oscillator(row.type));
  for (const ParamInfo& p : row.params) {
    if (p.role == ParamRole::Setting) set_param(*rig, p, chosen_value(row.params, p, false));
  }
  change(*rig);
  load(*rig);
  unit_note_on(rig.unit.get(), 0);
  std::vector<std::uint32_t> out;
  for (int j = 0; j < 6000; ++j) {
    if (j == 3000) unit_note_off(rig.unit.get(), 0);
    const double t = j;
    // First input: a time input for the sources, a signal for the rest. Second input: a
    // frame counter stepping 100 a frame (the LFOs' log and exp clocks switch within the
    // run), a small cutoff modulation for the filters.
    const float a = is_oscillator(row.type) ? static_cast<float>(0.05 * t)
                                            : static_cast<float>(0.8 * std::sin(0.05 * t) + 0.1 * std::sin(0.71 * t));
    const float b = is_filter(row.type) ? 0.01f : static_cast<float>(100 * t);
    out.push_back(std::bit_cast<std::uint32_t>(rig.run(a, b, 0)));
  }
  return out;
}

TEST(UnitTypeTable, EverySettingChangesTheSoundAndNoOtherPlaceIsRead) {
  fill_noise_table();
  for (const UnitTypeInfo& row : unit_types()) {
    if (row.type == UnitType::Value || is_arithmetic(row.type)) continue;
    SCOPED_TRACE(row.name);
    const std::vector<std::uint32_t> base = sound(row, [](Unit&) {});
    for (const ParamInfo& p : row.params) {
      if (p.role != ParamRole::Setting) continue;
      const float other = chosen_value(row.params, p, true);
      EXPECT_NE(sound(row, [&](Unit& u) { set_param(u, p, other); }), base) << p.name << " is not read";
    }
    // Every place the table leaves out: a field of the class, a params word.
    std::vector<ParamInfo> unnamed;
    for (ParamField f : fields_of(row.unit_class)) {
      if (find_param(row.params, f, 0) == nullptr) unnamed.push_back(field(f, "x", "x", "x", 0, 1, 0));
    }
    for (int k = 0; k < 16 && has_params_words(row.unit_class); ++k) {
      if (find_param(row.params, ParamField::Param, k) == nullptr) unnamed.push_back(setting(k, "x", "x", "x", 0, 1));
    }
    for (const ParamInfo& p : unnamed) {
      EXPECT_EQ(sound(row, [&](Unit& u) { set_param(u, p, 7.25f); }), base)
          << "field " << static_cast<int>(p.field) << " p" << static_cast<int>(p.index) << " is read";
    }
  }
}

TEST(UnitTypeTable, DerivedParamsAreTheOnesLoadingComputes) {
  for (const UnitTypeInfo& row : unit_types()) {
    std::unique_ptr<Unit> u(create_unit(row.type));
    ASSERT_TRUE(u);
    constexpr float kMark = -1234.5f;
    for (const ParamInfo& p : row.params) {
      set_param(*u, p, p.role == ParamRole::Derived ? kMark : chosen_value(row.params, p, false));
    }
    load(*u);
    for (const ParamInfo& p : row.params) {
      const float v = unit_param_value(*u, p);
      if (p.role == ParamRole::Derived) {
        EXPECT_NE(v, kMark) << row.name << " " << p.name << " is not computed at load";
      } else {
        EXPECT_EQ(v, chosen_value(row.params, p, false)) << row.name << " " << p.name << " is changed at load";
      }
    }
  }
}

}  // namespace
}  // namespace pellowin
