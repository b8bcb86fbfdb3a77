/*
 * Checks units as create_unit leaves them, before any input is wired or parameter set. The first
 * two tests walk the type numbers up to kUnitTypeCount, covering starting fields and the dispatch
 * table; the last two cover value units and type names.
 */
#include "units/unit.h"

#include <gtest/gtest.h>

#include <memory>

namespace pellowin {
namespace {

struct UnitDeleter {
  void operator()(Unit* u) const { delete u; }
};
using UnitPtr = std::unique_ptr<Unit, UnitDeleter>;

TEST(CreateUnit, EveryTypeGetsItsClassDefaultsAndProcessFunction) {
  for (int t = 0; t < kUnitTypeCount; ++t) {
    const auto type = static_cast<UnitType>(t);
    UnitPtr u(create_unit(type));
    // Ends the whole test on null, since the checks below dereference u.
    ASSERT_TRUE(u);
    SCOPED_TRACE(unit_type_name(type));
    EXPECT_EQ(u->type, type);
    EXPECT_EQ(u->process, kUnitProcess[t]);
    EXPECT_EQ(u->slot, 0);
    EXPECT_EQ(u->input_a, nullptr);
    EXPECT_EQ(u->input_b, nullptr);
    EXPECT_EQ(u->next, nullptr);
    // The branches follow ranges of type numbers, so their order matters: type 12 fails t <= 9 and
    // lands in t <= 16.
    if (t == 0) {
      EXPECT_EQ(u->input_count, 0);
    } else if (t <= 9) {
      EXPECT_EQ(u->input_count, 1);
      EXPECT_EQ(u->amplitude, 1.0f);
      EXPECT_EQ(u->frequency, type == UnitType::SqrtSine ? 1.0f : 440.0f);
      EXPECT_EQ(u->octave, 3.0f);
      EXPECT_EQ(u->phase, 0.0f);
    } else if (t <= 16) {
      EXPECT_EQ(u->input_count, 1);
      EXPECT_EQ(u->amplitude, 1.0f);
      EXPECT_EQ(u->rate, 10.0f);
      EXPECT_EQ(u->unipolar, 0);
    } else if (t <= 21) {
      EXPECT_EQ(u->input_count, 2);
    } else {
      EXPECT_EQ(u->input_count, 1);
      EXPECT_EQ(u->mix, 1.0f);
      EXPECT_EQ(u->params[0], 0.0f);
    }
    EXPECT_EQ(u->slot_state[7].word[15], 0.0f);
  }
}

TEST(ProcessTable, FilterTypesShareOneFunctionAndOthersAreDistinct) {
  for (int t = 27; t <= 32; ++t) EXPECT_EQ(kUnitProcess[t], kUnitProcess[26]) << t;
  for (int a = 0; a < kUnitTypeCount; ++a) {
    for (int b = a + 1; b < kUnitTypeCount; ++b) {
      // Skips a pair only when both types are filters; 25 with 26 and 32 with 33 must still
      // differ.
      if (a >= 26 && a <= 32 && b >= 26 && b <= 32) continue;
      EXPECT_NE(kUnitProcess[a], kUnitProcess[b]) << a << " " << b;
    }
  }
}

TEST(ValueUnit, ReturnsWhatWasWrittenAndKeepsItsSlot) {
  UnitPtr u(create_unit(UnitType::Value));
  for (float v : {0.0f, 1.5f, -3.25f}) {
    u->value = v;
    // With no input to take a slot from, a value unit must leave this one alone.
    u->slot = 5;
    EXPECT_EQ(u->process(*u), v);
    EXPECT_EQ(u->slot, 5);
  }
}

TEST(UnitTypeName, NamesTheTableAndFlagsUnknownTypes) {
  EXPECT_STREQ(unit_type_name(UnitType::Value), "Value");
  EXPECT_STREQ(unit_type_name(UnitType::OctavePartials), "OctavePartials");
  EXPECT_STREQ(unit_type_name(UnitType::LowPass), "LowPass");
  EXPECT_STREQ(unit_type_name(UnitType::SampleHold), "SampleHold");
  // 38 is the first number past the table, whose last type is 37.
  EXPECT_STREQ(unit_type_name(static_cast<UnitType>(38)), "?");
}

}  // namespace
}  // namespace pellowin
