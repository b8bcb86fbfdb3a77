// The process table: every unit type computes from its inputs, takes the slot of its first input and stores its output.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "dsp/noise_table.h"
#include "unit_rig.h"

namespace pellowin {
namespace {

using test::UnitRig;

TEST(UnitTypes, EveryTypeTakesSlotFromFirstInputAndStoresOutput) {
  fill_noise_table();
  for (int i = 1; i < kUnitTypeCount; ++i) {
    const auto type = static_cast<UnitType>(i);
    UnitRig rig(type);
    if (is_processor(type)) rig.params({0.5f, 0.2f, 1, 0.5f, 0.5f});
    if (type == UnitType::EnvelopeGain) unit_note_on(rig.unit.get(), 5);
    bool any_nonzero = false;
    // Second inputs: a frame counter for LFOs and RampGate, a cutoff modulation for filters.
    const std::array<float, 3> second_inputs =
        is_filter(type) ? std::array<float, 3>{0.0f, 0.01f, 0.05f} : std::array<float, 3>{0.0f, 0.05f, 250.0f};
    for (float a : {0.3f, 0.7f, 1.9f}) {
      for (float b : second_inputs) {
        const float out = rig.run(a, b, 5);
        EXPECT_EQ(rig->slot, 5) << unit_type_name(type);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(rig->value), std::bit_cast<std::uint32_t>(out)) << unit_type_name(type);
        EXPECT_TRUE(std::isfinite(out)) << unit_type_name(type) << " a " << a << " b " << b;
        any_nonzero = any_nonzero || out != 0;
      }
    }
    EXPECT_TRUE(any_nonzero) << unit_type_name(type) << " never produced a sample";
  }
}

TEST(UnitTypes, FilterTypesShareOneProcessFunction) {
  for (int i = static_cast<int>(UnitType::LowPass); i <= static_cast<int>(UnitType::HighShelf); ++i) {
    EXPECT_EQ(kUnitProcess[i], kUnitProcess[static_cast<int>(UnitType::LowPass)]);
  }
}

}  // namespace
}  // namespace pellowin
