// Oscillator units: waveform values, phase modulation, time scaling, noise indexing and pink memory, partial sums.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <ostream>
#include <string>

#include "common/numeric.h"
#include "dsp/noise_table.h"
#include "unit_rig.h"
#include "units/unit_graph.h"

namespace pellowin {
namespace {

using test::UnitRig;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// --- Saw, Triangle, Square, Sine, RectSine at time 0: the phase alone places x. ---

struct WaveCase {
  const char* name;
  UnitType type;
  float amplitude;
  float phase;
  float expected;
};

void PrintTo(const WaveCase& c, std::ostream* os) { *os << c.name; }

class WaveformAtPhase : public ::testing::TestWithParam<WaveCase> {};

TEST_P(WaveformAtPhase, GivesTheWaveformValue) {
  const WaveCase& c = GetParam();
  UnitRig rig(c.type, /*with_input_b=*/false);
  rig->amplitude = c.amplitude;
  rig->phase = c.phase;
  EXPECT_EQ(rig.run(0.0f), c.expected);
  EXPECT_EQ(rig->value, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Oscillators, WaveformAtPhase,
    ::testing::Values(
        WaveCase{"SawStartsAtA", UnitType::Saw, 1, 0, 1},
        WaveCase{"SawMidPeriod", UnitType::Saw, 1, 1, 0},
        WaveCase{"SawThreeQuarters", UnitType::Saw, 1, 1.5f, -0.5f},
        WaveCase{"SawNegativePositionAboveA", UnitType::Saw, 1, -0.5f, 1.5f},
        WaveCase{"SawScaled", UnitType::Saw, 2, 1.5f, -1},
        WaveCase{"TriangleRising", UnitType::Triangle, 1, 0.5f, 0.5f},
        WaveCase{"TrianglePeak", UnitType::Triangle, 1, 1, 1},
        WaveCase{"TriangleFalling", UnitType::Triangle, 1, 1.5f, 0.5f},
        WaveCase{"TriangleNegativePositionAsFmodGives", UnitType::Triangle, 1, -0.5f, -0.5f},
        WaveCase{"TriangleScaled", UnitType::Triangle, 0.5f, 1, 0.5f},
        WaveCase{"SquarePositiveWhereSineIsZero", UnitType::Square, 1, 0, 1},
        WaveCase{"SquareFirstHalf", UnitType::Square, 1, 0.5f, 1},
        // Single-precision pi lies just past pi, where the sine is already negative.
        WaveCase{"SquareAtSinglePrecisionPi", UnitType::Square, 1, 1, -1},
        WaveCase{"SquareSecondHalf", UnitType::Square, 0.25f, 1.5f, -0.25f},
        WaveCase{"SineAtZero", UnitType::Sine, 1, 0, 0},
        WaveCase{"SinePeak", UnitType::Sine, 1, 0.5f, 1},
        WaveCase{"SineAtSinglePrecisionPi", UnitType::Sine, 1, 1, -8.742278e-08f},
        WaveCase{"SineTrough", UnitType::Sine, 0.5f, 1.5f, -0.5f},
        WaveCase{"RectSineTroughFolded", UnitType::RectSine, 1, 1.5f, 1},
        WaveCase{"RectSineAtSinglePrecisionPi", UnitType::RectSine, 1, 1, 8.742278e-08f},
        WaveCase{"RectSineScaled", UnitType::RectSine, 0.5f, 0.5f, 0.5f}),
    [](const auto& info) { return std::string(info.param.name); });

// The time input is scaled by frequency / 44100: two units of x per period for Saw,
// 2 pi for the sine shapes.
TEST(Oscillators, TimeInputAdvancesBySampleRateConstants) {
  UnitRig saw(UnitType::Saw, false);
  saw->frequency = 44100;
  EXPECT_NEAR(saw.run(0.5f), 0.5f, 1e-6);  // x = 0.5

  UnitRig sine(UnitType::Sine, false);
  sine->frequency = 44100;
  EXPECT_NEAR(sine.run(0.25f), 1.0f, 1e-6);   // x = pi / 2
  EXPECT_NEAR(sine.run(0.75f), -1.0f, 1e-6);  // x = 3 pi / 2

  UnitRig square(UnitType::Square, false);
  square->frequency = 44100;
  EXPECT_EQ(square.run(0.75f), -1.0f);
}

// The position is computed in double and rounded once; a float computation would
// land on a different sample value here.
TEST(Oscillators, SawPositionIsRoundedOnceFromDouble) {
  const float t = 1234.5677f;
  const float f = 3530.4712f;
  const float p = 0.3f;
  UnitRig saw(UnitType::Saw, false);
  saw->frequency = f;
  saw->phase = p;
  const float x = sp(static_cast<double>(t) * f * kInvSampleRate + p);
  const float expected = sp(1 - static_cast<double>(sp(std::fmod(static_cast<double>(x), 2.0))));
  const float x_in_float = t * f * kInvSampleRate + p;
  const float in_float = 1.0f - std::fmod(x_in_float, 2.0f);
  ASSERT_NE(expected, in_float) << "values chosen to tell the two evaluations apart";
  EXPECT_EQ(saw.run(t), expected);
}

// An input_b value of 1 shifts the waveform by half a period, exactly as adding 1 to the phase.
TEST(Oscillators, PhaseModulationEqualsPhaseOffset) {
  for (UnitType type : {UnitType::Saw, UnitType::Triangle, UnitType::Square, UnitType::Sine, UnitType::RectSine}) {
    for (float phase : {0.0f, 0.25f, 0.7f, -0.4f}) {
      for (float modulation : {1.0f, 0.5f, -0.25f}) {
        UnitRig modulated(type, true);
        UnitRig offset(type, false);
        modulated->frequency = offset->frequency = 3520;
        modulated->phase = phase;
        offset->phase = sp(static_cast<double>(phase) + modulation);
        for (float t : {0.0f, 0.37f, 5.1f}) {
          EXPECT_EQ(modulated.run(t, modulation), offset.run(t))
              << unit_type_name(type) << " phase " << phase << " modulation " << modulation << " t " << t;
        }
      }
    }
  }
  // Half a period turns the sine over.
  UnitRig sine(UnitType::Sine, true);
  sine->frequency = 3520;
  EXPECT_NEAR(sine.run(0.37f, 1.0f), -sine.run(0.37f, 0.0f), 1e-6);
}

// --- Noise ---

class NoiseOscillator : public ::testing::Test {
 protected:
  void SetUp() override { fill_noise_table(); }
  static float white(int index) { return sp(noise_table.entry[index] / 32767.0); }
};

struct NoiseIndexCase {
  float phase;
  int index;
};

// At time 0 a white unit reads position x = 2 * phase, index = trunc(x * 65536) mod 2^16.
TEST_F(NoiseOscillator, PositionSelectsTableIndexWithWrap) {
  ASSERT_NE(noise_table.entry[0], noise_table.entry[3]);
  ASSERT_NE(noise_table.entry[0], noise_table.entry[65535]);
  const NoiseIndexCase cases[] = {
      {0.0f, 0},
      {3.0f / 131072, 3},
      {0.5f, 0},             // still white; x = 1 wraps to index 0
      {-1.0f / 131072, 65535},  // x = -1/65536
      {-0.5f, 0},            // x = -1
      {-1e6f, 0},            // product outside the 32-bit range
      {kNaN, 0},
  };
  for (const NoiseIndexCase& c : cases) {
    UnitRig noise(UnitType::Noise, false);
    noise->phase = c.phase;
    EXPECT_EQ(noise.run(0.0f), white(c.index)) << "phase " << c.phase;
  }
}

TEST_F(NoiseOscillator, TimeInputMovesThroughTable) {
  UnitRig noise(UnitType::Noise, false);
  noise->frequency = 44100;
  noise->amplitude = 0.5f;
  const float x = sp(static_cast<double>(0.25f) * 44100 * kInvSampleRate);
  const int index = static_cast<int>(static_cast<double>(x) * 65536) & 0xffff;
  EXPECT_EQ(noise.run(0.25f), sp(static_cast<double>(white(index)) * 0.5));
  // Far beyond the 32-bit range of the position: index 0, no undefined conversion.
  EXPECT_EQ(noise.run(1e9f), sp(static_cast<double>(white(0)) * 0.5));
}

TEST_F(NoiseOscillator, PinkModeFiltersPerSlotWithMemory) {
  // Phase 0.75 is pink with offset 0.5: index 32768, the entry a white unit reads at phase 0.25.
  UnitRig white_unit(UnitType::Noise, false);
  white_unit->phase = 0.25f;
  const double w = white_unit.run(0.0f);
  ASSERT_EQ(w, white(32768));
  ASSERT_NE(w, 0.0);

  UnitRig pink(UnitType::Noise, false);
  pink->phase = 0.75f;
  pink->amplitude = 2;
  const double c[6] = {0.0555179, 0.0750759, 0.153852, 0.3104856, 0.5329522, -0.016898};
  const double k[6] = {0.99886, 0.99332, 0.969, 0.8665, 0.55, -0.7616};
  double first = 0.5362;
  for (double ci : c) first += ci;
  double second = 0.5362 + 0.115926;
  for (int i = 0; i < 6; ++i) second += c[i] * k[i] + c[i];

  EXPECT_NEAR(pink.run(0.0f, 0, /*slot=*/0), first * w * 2, 1e-5);
  EXPECT_NEAR(pink.run(0.0f, 0, 0), second * w * 2, 1e-5);
  // Another slot starts from its own zero memory.
  EXPECT_NEAR(pink.run(0.0f, 0, 5), first * w * 2, 1e-5);
  EXPECT_EQ(pink->slot, 5);

  // Note on leaves the pink memory alone: the slot continues its filter.
  const float before[7] = {pink->slot_state[0].word[0], pink->slot_state[0].word[1], pink->slot_state[0].word[2],
                           pink->slot_state[0].word[3], pink->slot_state[0].word[4], pink->slot_state[0].word[5],
                           pink->slot_state[0].word[6]};
  unit_note_on(pink.unit.get(), 0);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(pink->slot_state[0].word[i], before[i]);
}

TEST_F(NoiseOscillator, PhaseOneHalfIsWhite) {
  UnitRig noise(UnitType::Noise, false);
  noise->phase = 0.5f;
  EXPECT_EQ(noise.run(0.0f), white(0));
  EXPECT_EQ(noise.run(0.0f), white(0));  // no filter memory builds up
  for (float w : noise->slot_state[0].word) EXPECT_EQ(w, 0.0f);
}

// --- Pitch-falling shapes ---

double falling_partials_reference(double t, double f, double a) {
  const double m[5] = {8, 6, 4, 2, 1};
  const double k[5] = {700, 800, 400, 800, 900};
  const double weight[5] = {1.0 / 16, 1.0 / 16, 1.0 / 8, 1.0 / 4, 1.0 / 2};
  double sum = 0;
  for (int j = 0; j < 5; ++j) sum += weight[j] * std::sin(2 * std::numbers::pi / 44100 * t * m[j] * f / (1 + t / k[j]));
  return sum * a;
}

double octave_partials_reference(double t, double base, double a) {
  const double m[8] = {1.0 / 16, 1.0 / 8, 1.0 / 4, 1.0 / 2, 1, 2, 4, 8};
  const double weight[8] = {6096, 6096, 6096, 6096, 2096, 1396, 196, 96};
  double sum = 0;
  for (int j = 0; j < 8; ++j) sum += weight[j] * std::sin(2 * std::numbers::pi / 44100 * base * m[j] * t);
  return sum * a / 32767;
}

TEST(Oscillators, FallingPartialsSumsFiveFallingSines) {
  UnitRig unit(UnitType::FallingPartials, false);
  unit->frequency = 440;
  unit->amplitude = 0.8f;
  unit->phase = 0.9f;  // not read
  EXPECT_EQ(unit.run(0.0f), 0.0f);
  for (float t : {1.0f, 17.5f, 250.0f, 3000.0f}) {
    EXPECT_NEAR(unit.run(t), falling_partials_reference(t, 440, 0.8), 2e-5) << "t " << t;
  }
}

TEST(Oscillators, OctavePartialsSweepsBaseAndFloorsItAt30) {
  UnitRig unit(UnitType::OctavePartials, false);
  unit->frequency = 100;
  unit->phase = 128;  // base held at the frequency
  EXPECT_EQ(unit.run(0.0f), 0.0f);
  EXPECT_NEAR(unit.run(300.0f), octave_partials_reference(300, 100, 1), 2e-5);

  // Phase 228 at t = 256 lowers the base by 100 to 0; the floor makes it 30,
  // exactly what a unit held at 30 gives.
  UnitRig floored(UnitType::OctavePartials, false);
  floored->frequency = 100;
  floored->phase = 228;
  UnitRig held(UnitType::OctavePartials, false);
  held->frequency = 30;
  held->phase = 128;
  EXPECT_EQ(floored.run(256.0f), held.run(256.0f));
  EXPECT_NEAR(floored.run(256.0f), octave_partials_reference(256, 30, 1), 2e-5);

  // Below 128 the base rises: phase 127 at t = 256 gives base 101.
  UnitRig rising(UnitType::OctavePartials, false);
  rising->frequency = 100;
  rising->phase = 127;
  rising->amplitude = 0.5f;
  held->frequency = 101;
  held->amplitude = 0.5f;
  EXPECT_EQ(rising.run(256.0f), held.run(256.0f));
}

TEST(Oscillators, SqrtSineFollowsSquareRootOfScaledTime) {
  UnitRig unit(UnitType::SqrtSine, false);
  EXPECT_EQ(unit->frequency, 1.0f);
  EXPECT_EQ(unit.run(0.0f), 0.0f);
  const float quarter_turn_squared = static_cast<float>(std::numbers::pi * std::numbers::pi / 4);
  EXPECT_NEAR(unit.run(quarter_turn_squared), 1.0f, 1e-6);
  unit->phase = 3;  // time scaled by 4
  unit->amplitude = 0.5f;
  EXPECT_NEAR(unit.run(quarter_turn_squared / 4), 0.5f, 1e-6);
  unit->phase = -2;  // negative scaled time
  EXPECT_TRUE(std::isnan(unit.run(1.0f)));
}

}  // namespace
}  // namespace pellowin
