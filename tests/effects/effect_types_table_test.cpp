// The effect type table: names, dispatch and parameter blocks that tell the truth about each type's processing.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "effect_harness.h"
#include "effects/effect_checks.h"
#include "effects/effect_types.h"
#include "support/param_block_checks.h"

namespace pellowin {
namespace {

using test::EffectPtr;
using test::Signal;

void set_param(Effect& e, const ParamInfo& p, float v) {
  if (p.field == ParamField::Level) e.level = v;
  if (p.field == ParamField::Param) e.params[p.index] = v;
}

TEST(EffectTypeTable, EveryTypeHasOneRowWhoseNameLeadsBackToIt) {
  ASSERT_EQ(effect_types().size(), static_cast<std::size_t>(kEffectTypeCount));
  std::set<std::string> names;
  for (const EffectTypeInfo& row : effect_types()) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(names.insert(row.name).second) << "name given twice";
    EXPECT_FALSE(row.about.empty()) << "says nothing of what it does";
    EXPECT_EQ(&effect_type_info(row.type), &row);
    EXPECT_STREQ(effect_type_name(row.type), row.name);
    EXPECT_EQ(effect_type_named(row.name), row.type);
    EffectPtr e(create_effect(row.type, 0));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->process, row.process);
    EXPECT_EQ(kEffectProcess[static_cast<int>(row.type)], row.process);
  }
  EXPECT_STREQ(effect_type_name(static_cast<EffectType>(kEffectTypeCount)), "?");
  for (const char* text : {"", "reverb", "Reverb ", "Sine", "?"}) {
    EXPECT_EQ(effect_type_named(text), std::nullopt) << text;
  }
}

TEST(EffectTypeTable, ParamsAreNamedOncePerTypeInPlacesAnEffectHas) {
  for (const EffectTypeInfo& row : effect_types()) {
    SCOPED_TRACE(row.name);
    test::expect_block_well_formed(row.params);
    for (const ParamInfo& p : row.params) {
      SCOPED_TRACE(std::string(p.name));
      EXPECT_TRUE(p.field == ParamField::Param || p.field == ParamField::Level);
      EXPECT_LT(p.index, p.field == ParamField::Param ? 16 : 1);
      // Nothing is computed at load; state words say that they are.
      EXPECT_NE(p.role, ParamRole::Derived);
      if (p.role == ParamRole::State) {
        EXPECT_NE(p.meaning.find("from the song"), std::string_view::npos);
      }
    }
  }
}

TEST(EffectTypeTable, DefaultsAreWhatANewEffectHolds) {
  for (const EffectTypeInfo& row : effect_types()) {
    EffectPtr e(create_effect(row.type, 0));
    ASSERT_TRUE(e);
    for (const ParamInfo& p : row.params) {
      EXPECT_EQ(effect_param_value(*e, p), p.default_value) << row.name << " " << p.name;
    }
  }
}

// What an effect is given for the parameter at `position` of its block: a value inside its
// range, 0.2 to 0.5 of the way up by position (so that no two neighbours are equal), 0.35
// further for a second value; frames a hundredth of that, so that echoes come back within the
// run; switches at either end.
float chosen_value(std::span<const ParamInfo> block, const ParamInfo& p, bool second) {
  const auto position = static_cast<std::size_t>(&p - block.data());
  double share = 0.2 + 0.1 * static_cast<double>(position % 4) + (second ? 0.35 : 0.0);
  if (p.unit == "frames") share /= 100;
  if (p.unit == "switch") share = second ? 1 : 0;
  return static_cast<float>(p.low + (static_cast<double>(p.high) - p.low) * share);
}

struct Outcome {
  Signal out;
  std::vector<std::uint32_t> params;  // the params words afterwards
};

// An effect of the row's type with every setting at its first chosen value, its state words as a
// new effect holds them and `change` applied, as loaded, run over 6144 frames of music in blocks
// of 2048.
template <typename Change>
Outcome run_effect(const EffectTypeInfo& row, Change change) {
  EffectPtr e = test::make_effect(row.type);
  for (const ParamInfo& p : row.params) {
    set_param(*e, p, p.role == ParamRole::State ? p.default_value : chosen_value(row.params, p, false));
  }
  change(*e);
  EXPECT_EQ(check_effect_params(*e), "") << row.name;
  const Signal in = test::music_like(6144);
  const std::int32_t blocks[] = {2048};
  Outcome r{test::run_in_calls(*e, in, blocks), {}};
  for (float w : e->params) r.params.push_back(std::bit_cast<std::uint32_t>(w));
  return r;
}

TEST(EffectTypeTable, EverySettingChangesTheSoundAndNoOtherPlaceIsRead) {
  for (const EffectTypeInfo& row : effect_types()) {
    SCOPED_TRACE(row.name);
    const Outcome base = run_effect(row, [](Effect&) {});
    for (const ParamInfo& p : row.params) {
      if (p.role != ParamRole::Setting) continue;
      const float other = chosen_value(row.params, p, true);
      EXPECT_FALSE(test::same_bits(run_effect(row, [&](Effect& e) { set_param(e, p, other); }).out, base.out))
          << p.name << " is not read";
    }
    std::vector<ParamInfo> unnamed;
    if (find_param(row.params, ParamField::Level, 0) == nullptr) {
      unnamed.push_back(field(ParamField::Level, "x", "x", "x", 0, 1, 0));
    }
    for (int k = 0; k < 16; ++k) {
      if (find_param(row.params, ParamField::Param, k) == nullptr) unnamed.push_back(setting(k, "x", "x", "x", 0, 1));
    }
    for (const ParamInfo& p : unnamed) {
      EXPECT_TRUE(test::same_bits(run_effect(row, [&](Effect& e) { set_param(e, p, 0.375f); }).out, base.out))
          << (p.field == ParamField::Level ? "level" : "p" + std::to_string(p.index)) << " is read";
    }
  }
}

TEST(EffectTypeTable, StateWordsAreTheOnlyOnesProcessingWrites) {
  for (const EffectTypeInfo& row : effect_types()) {
    SCOPED_TRACE(row.name);
    std::vector<std::uint32_t> before;
    const Outcome run = run_effect(row, [&](Effect& e) {
      for (float w : e.params) before.push_back(std::bit_cast<std::uint32_t>(w));
    });
    for (int k = 0; k < 16; ++k) {
      const ParamInfo* p = find_param(row.params, ParamField::Param, k);
      const bool state = p != nullptr && p->role == ParamRole::State;
      EXPECT_EQ(run.params[k] != before[k], state) << "p" << k;
    }
  }
}

}  // namespace
}  // namespace pellowin
