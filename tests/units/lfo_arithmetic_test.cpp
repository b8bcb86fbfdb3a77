// LFO units (shapes, unipolar forms, sample clock) and arithmetic units (order of operands, NaN and ties).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <ostream>
#include <string>

#include "unit_rig.h"

namespace pellowin {
namespace {

using test::bits;
using test::UnitRig;

// Checks LFO and arithmetic unit outputs one frame at a time through a UnitRig. The two
// table-driven suites turn each row into a test: the rig is built for the row's type, run is
// called once with two inputs and a slot, and the output and the stored slot are checked. The
// plain tests reuse one unit over several calls to see how the clock and rate move the waveform.
// LFO values are compared exactly or within small tolerances, arithmetic ones by bit pattern.
struct LfoCase {
  // Also the test's name suffix through the suite's name generator, so it must be unique in the
  // suite and hold only letters, digits and underscores.
  const char* name;
  UnitType type;
  float amplitude;
  float phase;
  bool unipolar;
  // Zero in every row below, so the position x comes from the phase alone and the rate has no
  // effect there.
  float clock;  // input_b: the voice's frame counter
  float expected;
};

// GoogleTest finds this by argument-dependent lookup; without it a failure would print the
// struct's raw bytes.
void PrintTo(const LfoCase& c, std::ostream* os) { *os << c.name; }

class LfoValue : public ::testing::TestWithParam<LfoCase> {};

TEST_P(LfoValue, GivesTheShapeValue) {
  const LfoCase& c = GetParam();
  UnitRig rig(c.type);
  rig->amplitude = c.amplitude;
  // The linear shapes add the phase to x, with a period of 2, so 1.5 is three quarters through.
  // The angular ones take it times pi: 0.5 puts the sine at its peak, and for the log square 40
  // gives x about 126, short of its switch near 166, while 60 gives about 188, past it.
  rig->phase = c.phase;
  // For saw, triangle, square and sine the unipolar form is v / 2 + A / 2: the falling triangle's
  // 0.25 at A = 0.5 becomes 0.125 + 0.25 = 0.375.
  rig->unipolar = c.unipolar ? 1 : 0;
  // input_a carries only the slot; its value must not matter.
  EXPECT_EQ(rig.run(12345.0f, c.clock, 6), c.expected);
  EXPECT_EQ(rig->slot, 6);
}

// Rate 10 throughout except where named; amplitude 0.5 separates "A" from "1".
INSTANTIATE_TEST_SUITE_P(
    Lfos, LfoValue,
    ::testing::Values(
        LfoCase{"SawStartsAtA", UnitType::LfoSaw, 0.5f, 0, false, 0, 0.5f},
        LfoCase{"SawUnipolarStartsAtA", UnitType::LfoSaw, 0.5f, 0, true, 0, 0.5f},
        LfoCase{"SawHalfway", UnitType::LfoSaw, 0.5f, 1, false, 0, 0},
        LfoCase{"SawHalfwayUnipolar", UnitType::LfoSaw, 0.5f, 1, true, 0, 0.25f},
        LfoCase{"SawThreeQuarters", UnitType::LfoSaw, 0.5f, 1.5f, false, 0, -0.25f},
        LfoCase{"SawThreeQuartersUnipolar", UnitType::LfoSaw, 0.5f, 1.5f, true, 0, 0.125f},
        LfoCase{"TriangleUnipolarStart", UnitType::LfoTriangle, 0.5f, 0, true, 0, 0.25f},
        LfoCase{"TriangleFalling", UnitType::LfoTriangle, 0.5f, 1.5f, false, 0, 0.25f},
        LfoCase{"TriangleFallingUnipolar", UnitType::LfoTriangle, 0.5f, 1.5f, true, 0, 0.375f},
        LfoCase{"SquareFirstHalf", UnitType::LfoSquare, 0.5f, 0.5f, false, 0, 0.5f},
        LfoCase{"SquareAtOneIsFirstHalf", UnitType::LfoSquare, 0.5f, 1, false, 0, 0.5f},
        LfoCase{"SquareSecondHalf", UnitType::LfoSquare, 0.5f, 1.5f, false, 0, -0.5f},
        LfoCase{"SquareSecondHalfUnipolar", UnitType::LfoSquare, 0.5f, 1.5f, true, 0, 0},
        LfoCase{"SquareFirstHalfUnipolar", UnitType::LfoSquare, 0.5f, 0.25f, true, 0, 0.5f},
        LfoCase{"SineStart", UnitType::LfoSine, 0.5f, 0, false, 0, 0},
        LfoCase{"SineUnipolarStart", UnitType::LfoSine, 0.5f, 0, true, 0, 0.25f},
        LfoCase{"SinePeak", UnitType::LfoSine, 0.5f, 0.5f, false, 0, 0.5f},
        LfoCase{"SineUnipolarTrough", UnitType::LfoSine, 0.5f, 1.5f, true, 0, 0},
        LfoCase{"SincZeroAtStart", UnitType::LfoSinc, 0.5f, 0, false, 0, 0},
        // The unipolar map follows the amplitude: an offset of one half whatever A is.
        LfoCase{"SincUnipolarStart", UnitType::LfoSinc, 2, 0, true, 0, 0.5f},
        LfoCase{"LogSquareStart", UnitType::LfoLogSquare, 0.5f, 0, false, 0, 0.5f},
        LfoCase{"LogSquareBeforeSwitch", UnitType::LfoLogSquare, 0.5f, 40, false, 0, 0.5f},
        LfoCase{"LogSquareAfterSwitch", UnitType::LfoLogSquare, 0.5f, 60, false, 0, -0.5f},
        LfoCase{"LogSquareAfterSwitchUnipolar", UnitType::LfoLogSquare, 0.5f, 60, true, 0, 0},
        LfoCase{"LogSquareUndefinedLogarithm", UnitType::LfoLogSquare, 0.5f, -1, false, 0, 0.5f},
        LfoCase{"ExpSquareStart", UnitType::LfoExpSquare, 0.5f, 0, false, 0, 0.5f},
        LfoCase{"ExpSquareSecondHalf", UnitType::LfoExpSquare, 0.5f, 0.127f, false, 0, -0.5f},
        LfoCase{"ExpSquareSecondHalfUnipolar", UnitType::LfoExpSquare, 0.5f, 0.127f, true, 0, 0},
        LfoCase{"ExpSquareHugeEvenValue", UnitType::LfoExpSquare, 0.5f, 5, false, 0, 0.5f},
        LfoCase{"ExpSquareInfinite", UnitType::LfoExpSquare, 0.5f, 10, false, 0, 0.5f}),
    [](const auto& info) { return std::string(info.param.name); });

// The frame counter drives the LFOs at rate / 44100 periods of 2 units (linear) or 2 pi (angular).
TEST(Lfos, SampleClockScaledByRate) {
  // With amplitude 1 the saw is 1 - x, and x = 2205 * 10 / 44100 = 0.5. At this rate two units of
  // x take 8820 frames, while the sine's 2 pi takes 4410.
  UnitRig saw(UnitType::LfoSaw);
  EXPECT_NEAR(saw.run(0, 2205), 0.5f, 1e-5);  // x = 0.5
  UnitRig sine(UnitType::LfoSine);
  EXPECT_NEAR(sine.run(0, 1102.5f), 1.0f, 1e-6);  // x = pi / 2
  // The new rate must count from the next run on: the same clock value now lands at twice the
  // angle.
  sine->rate = 20;
  EXPECT_NEAR(sine.run(0, 1102.5f), 0.0f, 1e-6);  // x = pi
  UnitRig sinc(UnitType::LfoSinc);
  sinc->amplitude = 2;
  // The reference is worked out in double: x is about 1.425 and z about 4.476, well away from the
  // start, where the unit gives 0 and not the limit A.
  const double z = std::numbers::pi * (1000 * 10 * 2 * std::numbers::pi / 44100);
  EXPECT_NEAR(sinc.run(0, 1000), 2 * std::sin(z) / z, 1e-6);
  // The exp square runs at a tenth of its rate: at rate 100 and sample 271 it is in its second half.
  UnitRig exp_square(UnitType::LfoExpSquare);
  exp_square->rate = 100;
  EXPECT_EQ(exp_square.run(0, 0), 1.0f);
  EXPECT_EQ(exp_square.run(0, 271), -1.0f);
}

TEST(Lfos, LogSquareSwitchesOnceDoublyLogarithmicTimeExceedsOne) {
  // ln(log10(pi x + 1)) passes 1 once pi x + 1 passes 10^e, about 522.7: x about 166.
  UnitRig unit(UnitType::LfoLogSquare);
  unit->rate = 10;
  // Finds the first clock value with a low output, in steps of 100 frames; multiples of 100 up to
  // 200000 are exact in a float, so the steps don't drift.
  const float first_low = [&] {
    for (float tb = 0; tb < 200000; tb += 100) {
      if (unit.run(0, tb) < 0) return tb;
    }
    // If the output never goes low, -1 makes pi x + 1 fall just below 1, and the lower bound of
    // 522 fails.
    return -1.0f;
  }();
  const double x = first_low * 10 * 2 * std::numbers::pi / 44100;
  EXPECT_GT(std::numbers::pi * x + 1, 522.0);
  // One step moves pi x + 1 by about 0.45, so the last high sample must lie below 523 while the
  // first low one lies above 522; together they bracket 10^e.
  EXPECT_LT(std::numbers::pi * (first_low - 100) * 10 * 2 * std::numbers::pi / 44100 + 1, 523.0);
}

// --- Arithmetic ---

struct ArithmeticCase {
  const char* name;
  UnitType type;
  float a;
  float b;
  float expected;
};

void PrintTo(const ArithmeticCase& c, std::ostream* os) { *os << c.name; }

class ArithmeticValue : public ::testing::TestWithParam<ArithmeticCase> {};

TEST_P(ArithmeticValue, CombinesInputs) {
  const ArithmeticCase& c = GetParam();
  UnitRig rig(c.type);
  const float out = rig.run(c.a, c.b, 4);
  // Bit equality: Min and Max copy the chosen input, sign of zero and NaN included.
  EXPECT_EQ(bits(out), bits(c.expected)) << out << " vs " << c.expected;
  EXPECT_EQ(rig->slot, 4);
}

// Serves as input and as expected value, so a unit that copies its input returns the very same
// bits. A float comparison would fail here, since NaN never equals itself.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The Min rows fit a < b ? a : b and the Max rows a > b ? a : b: a tie or a NaN makes the
// comparison false and the second input is taken. std::fmin would give 1 for (1, NaN), where NaN
// is expected. In AddRoundsToSingle, 16777217 lies halfway between two floats and rounds to the
// even 16777216.
INSTANTIATE_TEST_SUITE_P(
    Arithmetic, ArithmeticValue,
    ::testing::Values(ArithmeticCase{"Add", UnitType::Add, 1.5f, 2.25f, 3.75f},
                      ArithmeticCase{"AddRoundsToSingle", UnitType::Add, 16777216.0f, 1.0f, 16777216.0f},
                      ArithmeticCase{"SubtractFirstMinusSecond", UnitType::Subtract, 3, 1, 2},
                      ArithmeticCase{"SubtractReversed", UnitType::Subtract, 1, 3, -2},
                      ArithmeticCase{"Multiply", UnitType::Multiply, 3, -0.5f, -1.5f},
                      ArithmeticCase{"MinSmaller", UnitType::Min, 1, 2, 1},
                      ArithmeticCase{"MinSmallerSecond", UnitType::Min, 2, -1, -1},
                      ArithmeticCase{"MinTieTakesSecond", UnitType::Min, 0.0f, -0.0f, -0.0f},
                      ArithmeticCase{"MinTieTakesSecondReversed", UnitType::Min, -0.0f, 0.0f, 0.0f},
                      ArithmeticCase{"MinNaNFirstTakesSecond", UnitType::Min, kNaN, 1, 1},
                      ArithmeticCase{"MinNaNSecondTakesSecond", UnitType::Min, 1, kNaN, kNaN},
                      ArithmeticCase{"MaxLarger", UnitType::Max, 1, 2, 2},
                      ArithmeticCase{"MaxLargerFirst", UnitType::Max, 3, -1, 3},
                      ArithmeticCase{"MaxTieTakesSecond", UnitType::Max, 0.0f, -0.0f, -0.0f},
                      ArithmeticCase{"MaxNaNFirstTakesSecond", UnitType::Max, kNaN, 1, 1},
                      ArithmeticCase{"MaxNaNSecondTakesSecond", UnitType::Max, 1, kNaN, kNaN}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pellowin
