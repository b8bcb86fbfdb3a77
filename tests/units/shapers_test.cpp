// Shaper and modulation units: curve values, RampGate timing, RingMod carrier and feedback, EnvelopeGain steps, SampleHold timing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "unit_rig.h"

namespace pellowin {
namespace {

using test::UnitRig;

// --- Stateless curves ---

struct CurveCase {
  // Doubles as the generated test name, so each entry needs its own name made only of letters,
  // digits and underscores.
  const char* name;
  UnitType type;
  float p0;
  float p1;
  float x;
  float expected;
  // Zero selects an exact float comparison in ShapesInput, so a row with tolerance 0 needs an
  // expected value the unit reproduces to the last bit.
  float tolerance;  // 0: exact
};

// googletest finds this overload by argument-dependent lookup and prints the name on failure,
// instead of a raw byte dump of the struct.
void PrintTo(const CurveCase& c, std::ostream* os) { *os << c.name; }

class CurveValue : public ::testing::TestWithParam<CurveCase> {};

// Runs one sample through a new unit in slot 3 rather than slot 0, then checks that the returned
// output is also left in the unit's value and that the slot number was recorded.
TEST_P(CurveValue, ShapesInput) {
  const CurveCase& c = GetParam();
  UnitRig rig(c.type);
  rig.params({c.p0, c.p1});
  const float out = rig.run(c.x, 0, 3);
  if (c.tolerance == 0) {
    EXPECT_EQ(out, c.expected);
  } else {
    EXPECT_NEAR(out, c.expected, c.tolerance);
  }
  EXPECT_EQ(rig->value, out);
  EXPECT_EQ(rig->slot, 3);
}

// The expected values can be worked by hand. The waveshaper rows fit x(|x| + a) / (x² + (a - 1)|x|
// + 1): a = 2 at 0.5 gives 1.25 / 1.75. The parabola rows fit 4x(1 - |x|) blended with p0 of dry
// input, so 2 gives -8. Quantize fits floor(x * p0 + 0.5) / p0, which sends -0.375 to -0.25. The
// cubic rows fit 1.5u - 0.5u³ with u = (1 + p0)x + p1, so a bias of 1 turns input 1 into u = 2 and
// output -1.
INSTANTIATE_TEST_SUITE_P(
    Shapers, CurveValue,
    ::testing::Values(
        CurveCase{"WaveshaperUnitSlopeHalf", UnitType::Waveshaper, 1, 0, 0.5f, 0.6f, 0},
        CurveCase{"WaveshaperThroughOne", UnitType::Waveshaper, 1, 0, 1, 1, 0},
        CurveCase{"WaveshaperThroughMinusOne", UnitType::Waveshaper, 1, 0, -1, -1, 0},
        CurveCase{"WaveshaperSteeper", UnitType::Waveshaper, 2, 0, 0.5f, 1.25f / 1.75f, 0},
        CurveCase{"WaveshaperFlattensForLargeInput", UnitType::Waveshaper, 3, 0, 1000, 1.0f, 3e-3f},
        CurveCase{"DriveFullSteepAtSmallInput", UnitType::Drive, 1, 0, 0.01f, 0.50502f, 1e-5f},
        CurveCase{"DriveFullThroughOne", UnitType::Drive, 1, 0, 1, 1, 0},
        CurveCase{"DriveFullThroughMinusOne", UnitType::Drive, 1, 0, -1, -1, 0},
        // p0 = 0.578125 gives a curve factor a little above 1.4: slope a at zero.
        CurveCase{"DriveSongSettingSlope", UnitType::Drive, 0.578125f, 0, 1e-6f, 1.4174e-6f, 1e-9f},
        CurveCase{"DriveZeroIsUnitSlope", UnitType::Drive, 0, 0, 0.5f, 0.6f, 0},
        CurveCase{"ParabolaPeak", UnitType::ParabolicShaper, 0, 0, 0.5f, 1, 0},
        CurveCase{"ParabolaZeroAtOne", UnitType::ParabolicShaper, 0, 0, 1, 0, 0},
        CurveCase{"ParabolaTrough", UnitType::ParabolicShaper, 0, 0, -0.5f, -1, 0},
        CurveCase{"ParabolaTurnsBeyondOne", UnitType::ParabolicShaper, 0, 0, 2, -8, 0},
        CurveCase{"ParabolaDry", UnitType::ParabolicShaper, 1, 0, 0.3f, 0.3f, 0},
        CurveCase{"ParabolaHalfDry", UnitType::ParabolicShaper, 0.5f, 0, 0.5f, 0.75f, 0},
        CurveCase{"QuantizeDown", UnitType::Quantize, 4, 0, 0.3f, 0.25f, 0},
        CurveCase{"QuantizeHalfRoundsUp", UnitType::Quantize, 4, 0, 0.375f, 0.5f, 0},
        CurveCase{"QuantizeNegativeHalfRoundsUp", UnitType::Quantize, 4, 0, -0.375f, -0.25f, 0},
        CurveCase{"QuantizeThirds", UnitType::Quantize, 3, 0, 0.5f, 2.0f / 3, 0},
        CurveCase{"QuantizeNoStepsPassesInput", UnitType::Quantize, 0, 0, 0.3f, 0.3f, 0},
        CurveCase{"CubicThroughOne", UnitType::CubicClip, 0, 0, 1, 1, 0},
        CurveCase{"CubicHalf", UnitType::CubicClip, 0, 0, 0.5f, 0.6875f, 0},
        CurveCase{"CubicTurnsBack", UnitType::CubicClip, 0, 0, 2, -1, 0},
        CurveCase{"CubicUnlimited", UnitType::CubicClip, 0, 0, 3, -9, 0},
        CurveCase{"CubicGain", UnitType::CubicClip, 1, 0, 0.5f, 1, 0},
        CurveCase{"CubicBias", UnitType::CubicClip, 0, 1, 1, -1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// --- RampGate ---

struct RampCase {
  // Sample position handed to the unit as its clock. It may be fractional or lie many periods in.
  float clock;
  float gain;  // expected output / input
};

TEST(RampGate, GainRampsInsideEveryPeriod) {
  // Period 100, ramp from sample 25 to 75, gain 0.25 before and 1 after.
  UnitRig rig(UnitType::RampGate);
  // The order is period, ramp start, gain before, ramp end, gain after; start and end are
  // fractions of the period. Sample 26 is 1/50 into the ramp, so its gain is 0.25 + 0.75 * 0.02 =
  // 0.265.
  rig.params({100, 0.25f, 0.25f, 0.75f, 1});
  // 50.9 expects the gain of 50 because the clock counts whole samples. 100 and 1075 check the
  // wrap: 1075 is position 75 of its period, where the ramp has just ended.
  const RampCase cases[] = {
      {0, 0.25f},  {10, 0.25f}, {25, 0.25f},  {26, 0.265f}, {50, 0.625f}, {50.9f, 0.625f},
      {75, 1},     {99, 1},     {100, 0.25f}, {150, 0.625f}, {1075, 1},
  };
  for (const RampCase& c : cases) EXPECT_FLOAT_EQ(rig.run(2, c.clock), 2 * c.gain) << "sample " << c.clock;
}

TEST(RampGate, FromSilenceToFullInput) {
  UnitRig rig(UnitType::RampGate);
  rig.params({100, 0.25f, 0, 0.75f, 1});
  EXPECT_EQ(rig.run(0.8f, 0), 0.0f);
  EXPECT_EQ(rig.run(0.8f, 25), 0.0f);
  // Halfway between 25 and 75 the gain is 0.5, and 0.8 * 0.5 is exact in float, so no tolerance is
  // needed.
  EXPECT_EQ(rig.run(0.8f, 50), 0.4f);
  EXPECT_EQ(rig.run(0.8f, 75), 0.8f);
  EXPECT_EQ(rig.run(0.8f, 99), 0.8f);
}

TEST(RampGate, DegenerateSettingsStayNumbers) {
  // A period below one sample leaves the gate open: the input passes.
  UnitRig no_period(UnitType::RampGate);
  // Both gains differ from 1, so an output equal to the input shows that neither was applied.
  no_period.params({0.5f, 0.25f, 0.1f, 0.75f, 0.2f});
  EXPECT_EQ(no_period.run(0.7f, 0), 0.7f);
  EXPECT_EQ(no_period.run(0.7f, 1234), 0.7f);

  // A ramp of zero length steps from p2 to p4 at the ramp start.
  UnitRig step(UnitType::RampGate);
  // Start and end coincide, so the ramp has no length to divide by. Sample 49 still has gain 0.25
  // and sample 50 already has gain 1.
  step.params({100, 0.5f, 0.25f, 0.5f, 1});
  EXPECT_EQ(step.run(2, 49), 0.5f);
  EXPECT_EQ(step.run(2, 50), 2.0f);
  EXPECT_EQ(step.run(2, 99), 2.0f);
  EXPECT_EQ(step.run(2, 100), 0.5f);

  // Clocks and parameters far outside the integer range, or NaN, give finite output.
  for (float clock : {1e20f, -1e20f, std::numeric_limits<float>::quiet_NaN()}) {
    // Converting such a float to an integer is undefined in C++, so the clock needs a guard before
    // any conversion. Only finiteness is checked here, not a particular gain.
    EXPECT_TRUE(std::isfinite(step.run(2, clock))) << clock;
  }
  UnitRig huge(UnitType::RampGate);
  huge.params({1e20f, 0.25f, 0.25f, 0.75f, 1});
  EXPECT_TRUE(std::isfinite(huge.run(2, 5)));
  UnitRig nan_period(UnitType::RampGate);
  nan_period.params({std::numeric_limits<float>::quiet_NaN(), 0.25f, 0.25f, 0.75f, 1});
  EXPECT_TRUE(std::isfinite(nan_period.run(2, 5)));
}

// --- RingMod ---

// Carrier (p0 * 160 + p1) * 100 Hz: p1 = 10 gives 1000 Hz.
TEST(RingMod, DryMixPassesInputWhileCarrierRuns) {
  UnitRig rig(UnitType::RingMod);
  // p4 is the wet share: 0 returns the input unchanged, while p2 = 0.5 keeps the feedback path
  // active behind it.
  rig.params({0, 10, 0.5f, 0, 0});
  for (int n = 0; n < 10; ++n) EXPECT_EQ(rig.run(0.1f * n, 0, 2), 0.1f * n);
  // word[1] is the carrier phase in radians. Ten steps of about 0.1425 reach 1.425, still below
  // one turn, so the sum can be compared without wrapping.
  EXPECT_NEAR(rig->slot_state[2].word[1], 10 * 2 * std::numbers::pi * 1000 / 44100, 1e-5);
  EXPECT_NE(rig->slot_state[2].word[0], 0.0f);  // feedback memory still follows
  EXPECT_EQ(rig->slot_state[0].word[1], 0.0f);  // other slots untouched
}

TEST(RingMod, ModulatesBySineCarrierWithWrappedPhase) {
  UnitRig rig(UnitType::RingMod);
  rig.params({0, 10, 0, 0, 1});
  // The reference uses the unit's own rounded step. An ideal 1000 Hz step would add its rounding
  // difference on every sample and drift away over 500 samples.
  const double step = rig->params[15];  // single-precision step for 1000 Hz
  EXPECT_NEAR(step, 2 * std::numbers::pi * 1000 / 44100, 1e-7);
  for (int n = 0; n < 500; ++n) {
    const double carrier = std::sin(n * step);
    ASSERT_NEAR(rig.run(0.6f), 0.6 * carrier, 2e-5) << "sample " << n;
    // 500 steps cover about 71 radians, or eleven full turns, so the wrap into [0, 2π) is
    // exercised repeatedly.
    ASSERT_GE(rig->slot_state[0].word[1], 0.0f);
    ASSERT_LT(rig->slot_state[0].word[1], 6.2831855f);
  }
}

TEST(RingMod, FeedsBackPreviousModulatedSample) {
  UnitRig rig(UnitType::RingMod);
  rig.params({0, 10, 1, 0, 1});  // feedback gain 0.95
  EXPECT_EQ(rig->params[14], 0.95f);
  const double step = rig->params[15];
  double memory = 0;
  for (int n = 0; n < 200; ++n) {
    const double x = 0.5 * std::cos(0.01 * n);
    // The memory is added before the carrier multiplies, and what is stored is the product. The
    // first sample is therefore 0 whatever the input, because the carrier starts at sin(0).
    const double e = (x + 0.95 * memory) * std::sin(n * step);
    ASSERT_NEAR(rig.run(static_cast<float>(x)), e, 1e-4) << "sample " << n;
    memory = e;
  }
}

TEST(RingMod, NoteOnContinuesCarrierAndMemory) {
  UnitRig restarted(UnitType::RingMod);
  UnitRig continuous(UnitType::RingMod);
  restarted.params({0, 7, 0.6f, 0, 0.8f});
  continuous.params({0, 7, 0.6f, 0, 0.8f});
  for (int n = 0; n < 5; ++n) EXPECT_EQ(restarted.run(0.3f, 0, 1), continuous.run(0.3f, 0, 1));
  // Only one of two identical rigs gets the note-on. If it cleared the phase or the feedback
  // memory of slot 1, the next five outputs would differ.
  unit_note_on(restarted.unit.get(), 1);
  for (int n = 0; n < 5; ++n) EXPECT_EQ(restarted.run(0.3f, 0, 1), continuous.run(0.3f, 0, 1));
}

// --- EnvelopeGain ---

TEST(EnvelopeGain, StepsBeforeReadingThroughAttackDecaySustainRelease) {
  UnitRig rig(UnitType::EnvelopeGain);
  rig.params({4, 2, 4, 1, 0.5f});  // attack 4, decay 2, release 4 samples per unit; peak 1, sustain 0.5
  unit_note_on(rig.unit.get(), 3);
  std::vector<float> gains;
  // The input is 2, so halving the output recovers the gain. The first gain is 0.25 rather than 0
  // because the envelope steps before it is read. The decay step of 1/2 takes the peak to the 0.5
  // sustain in a single sample.
  for (int n = 0; n < 8; ++n) gains.push_back(rig.run(2, 0, 3) / 2);
  EXPECT_EQ(gains, (std::vector<float>{0.25f, 0.5f, 0.75f, 1, 0.5f, 0.5f, 0.5f, 0.5f}));
  unit_note_off(rig.unit.get(), 3);
  gains.clear();
  for (int n = 0; n < 4; ++n) gains.push_back(rig.run(2, 0, 3) / 2);
  // Release falls by 1/4 a sample from the sustain level: 0.5 to 0.25 to 0, where it stays instead
  // of going negative.
  EXPECT_EQ(gains, (std::vector<float>{0.25f, 0, 0, 0}));
  // Slot 0 never started: silent.
  EXPECT_EQ(rig.run(2, 0, 0), 0.0f);
}

TEST(EnvelopeGain, ZeroAttackReachesPeakOnFirstSample) {
  UnitRig rig(UnitType::EnvelopeGain);
  // An attack length of 0 has no finite reciprocal to use as a step, so the peak has to be reached
  // directly.
  rig.params({0, 8, 8, 0.8f, 0.4f});
  unit_note_on(rig.unit.get(), 0);
  EXPECT_EQ(rig.run(1), 0.8f);
}

// --- SampleHold ---

TEST(SampleHold, HeldValueCarriesOverAndMovesEverySampleForLengthOne) {
  UnitRig rig(UnitType::SampleHold);
  rig.params({0.5f, 1});
  rig->slot_state[0].word[0] = 5;     // counter left by an earlier note
  rig->slot_state[0].word[1] = 0.8f;  // held value left by an earlier note
  unit_note_on(rig.unit.get(), 0);
  // Note-on resets the counter but keeps the held value, so the first output of a note still
  // blends in what the previous note left.
  EXPECT_EQ(rig->slot_state[0].word[0], 0.0f);
  EXPECT_EQ(rig->slot_state[0].word[1], 0.8f);
  EXPECT_FLOAT_EQ(rig.run(0.4f), 0.6f);     // 0.4 * 0.5 + 0.8 * 0.5
  // A move takes the held value three quarters of the way to the input instead of jumping to it.
  // The third sample follows the same way: 0.5 * 0.25 + 0.4 * 0.75 = 0.425.
  EXPECT_FLOAT_EQ(rig.run(0.4f), 0.45f);    // held 0.8 * 0.25 + 0.4 * 0.75 = 0.5
  EXPECT_FLOAT_EQ(rig.run(0.4f), 0.4125f);  // held 0.425
}

TEST(SampleHold, HoldLengthThreeMovesOnFourthThenEveryThird) {
  UnitRig rig(UnitType::SampleHold);
  rig.params({1, 3});
  unit_note_on(rig.unit.get(), 6);
  std::vector<int> moves;
  float held = rig->slot_state[6].word[1];
  for (int n = 1; n <= 12; ++n) {
    // The input rises by 1 each sample, so the held value never already equals its target and each
    // move shows up as a change.
    const float out = rig.run(static_cast<float>(n), 0, 6);
    EXPECT_EQ(out, rig->slot_state[6].word[1]);  // p0 = 1: the held value alone
    if (rig->slot_state[6].word[1] != held) moves.push_back(n);
    held = rig->slot_state[6].word[1];
  }
  // The first three samples use the value carried into the note, so the first move comes on sample
  // 4. The next after 10 would be 13, beyond the loop.
  EXPECT_EQ(moves, (std::vector<int>{4, 7, 10}));
  EXPECT_EQ(rig->slot_state[0].word[1], 0.0f);
}

}  // namespace
}  // namespace pellowin
