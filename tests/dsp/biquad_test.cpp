/*
 * Checks the filter designs and the sample-by-sample step of a second-order section. Designs are
 * judged mostly by their frequency response, computed from the coefficients alone, and in places
 * by exact coefficient values. The step is judged by exact outputs and by the history it leaves in
 * the section, which a later design must not disturb.
 */
#include "dsp/biquad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>

namespace pellowin {
namespace {

// Magnitude of the section's response at `frequency` Hz, ignoring `gain`.
double response(const Biquad& s, double frequency) {
  // z1 is a delay of one sample at 44100 Hz. At 11025 Hz it is a quarter turn back, -i, and z2 is
  // -1.
  const std::complex<double> z1 = std::polar(1.0, -2 * M_PI * frequency / 44100);
  const std::complex<double> z2 = z1 * z1;
  // The denominator starts with 1 because the stored coefficients are already divided by a0.
  return std::abs((double(s.b0) + double(s.b1) * z1 + double(s.b2) * z2) /
                  (1.0 + double(s.a1) * z1 + double(s.a2) * z2));
}

TEST(Biquad, ZeroFilledSectionIsSilentUntilDesigned) {
  Biquad s{};
  EXPECT_EQ(biquad_step(s, 1.0f), 0.0f);
  s.gain = 2.0f;
  EXPECT_EQ(biquad_step(s, 0.7f), 0.0f);
  // Doubling is exact in binary, so 2 * 0.7f equals 1.4f to the bit.
  EXPECT_EQ(s.x0, 1.4f);  // the input still enters the history
}

TEST(Biquad, DesignsWriteOnlyTheSixCoefficients) {
  Biquad s{};
  // Nonzero values, so that a design that cleared or overwrote these fields would show.
  s.gain = 0.25f;
  s.out = 3.0f;
  s.x0 = 1.0f;
  s.y1 = 2.0f;
  design_low_pass(s, 1000.0f, 0.2f);
  EXPECT_EQ(s.gain, 0.25f);
  EXPECT_EQ(s.out, 3.0f);
  EXPECT_EQ(s.x0, 1.0f);
  EXPECT_EQ(s.y1, 2.0f);
  EXPECT_NE(s.b0, 0.0f);
}

TEST(Biquad, LowPassOfTheEchoFilterIsTheCookbookDesignWithQOne) {
  Biquad s{};
  design_low_pass(s, 4800.0f, 0.2f);
  EXPECT_EQ(s.b1, 2 * s.b0);
  EXPECT_EQ(s.b2, s.b0);
  EXPECT_NEAR(response(s, 0.0), 1.0, 1e-6);
  EXPECT_NEAR(response(s, 4800.0), 1.0, 1e-5);  // 5q = 1 at the cutoff
  // Against the cookbook formula in double precision, rounded to single.
  const double w = double(float(4800.0 * double(6.2831855f) / 44100));
  // Sine, cosine, alpha and a0 are each rounded to single before their next use. The comparisons
  // below are exact, so rounding only at the end could miss by a last bit.
  const double sw = float(std::sin(w)), cw = float(std::cos(w));
  // The divisor is 2Q with Q = 5q, here 2 * 5 * 0.2 = 2.
  const double alpha = float(sw / (double(0.2f) * 2 * 5));
  const float a0 = float(1 + alpha);
  EXPECT_EQ(s.a0, a0);
  EXPECT_EQ(s.b0, float((1 - cw) / 2 / a0));
  EXPECT_EQ(s.a1, float(-2 * cw / a0));
  EXPECT_EQ(s.a2, float((1 - alpha) / a0));
}

TEST(Biquad, QMappingSetsTheGainAtTheCentre) {
  // For the first three designs the expected gain at the design frequency is 5q: 0.3 gives 1.5 and
  // 0.1 gives 0.5. The notch gives 0 there.
  struct Case {
    const char* name;
    void (*design)(Biquad&, float, float);
    float frequency;
    float q;
    double expected;
  };
  const Case cases[] = {
      {"band-pass q 0.3", design_band_pass, 1000.0f, 0.3f, 1.5},
      {"low-pass q 0.1", design_low_pass, 2000.0f, 0.1f, 0.5},
      {"high-pass q 0.1", design_high_pass, 2000.0f, 0.1f, 0.5},
      {"notch", design_notch, 3000.0f, 0.2f, 0.0},
  };
  for (const Case& c : cases) {
    Biquad s{};
    c.design(s, c.frequency, c.q);
    EXPECT_NEAR(response(s, c.frequency), c.expected, 2e-4) << c.name;
  }
  Biquad bp{};
  design_band_pass(bp, 1000.0f, 0.3f);
  EXPECT_NEAR(response(bp, 0.0), 0.0, 1e-7);
  // 22050 Hz is half the sample rate, the upper end of the band.
  EXPECT_NEAR(response(bp, 22050.0), 0.0, 1e-6);
}

TEST(Biquad, PeakingBandOfTheEqualizer) {
  Biquad s{};
  design_peaking(s, 1000.0f, 0.5f, 1.4f);
  // The peak is the square of the factor: 1.4 * 1.4 = 1.96.
  EXPECT_NEAR(response(s, 1000.0), 1.96, 1e-4);
  EXPECT_NEAR(response(s, 5.0), 1.0, 1e-3);
  EXPECT_NEAR(response(s, 21000.0), 1.0, 2e-2);
}

TEST(Biquad, UnitGainFactorGivesAFlatResponse) {
  // With a factor of 1 these three must leave the signal's level alone at any frequency, so the
  // probes lie below, at and above 700 Hz.
  for (auto design : {design_peaking, design_low_shelf, design_high_shelf}) {
    Biquad s{};
    design(s, 700.0f, 0.7f, 1.0f);
    for (double f : {10.0, 700.0, 5000.0, 20000.0}) EXPECT_NEAR(response(s, f), 1.0, 1e-5) << f;
  }
}

TEST(Biquad, ShelvesReachTheSquareOfTheirFactorOnTheShelfSide) {
  Biquad low{};
  design_low_shelf(low, 500.0f, 0.7f, 2.0f);
  EXPECT_NEAR(response(low, 1.0), 4.0, 1e-3);
  EXPECT_NEAR(response(low, 21000.0), 1.0, 1e-2);
  Biquad high{};
  design_high_shelf(high, 500.0f, 0.7f, 2.0f);
  EXPECT_NEAR(response(high, 1.0), 1.0, 1e-3);
  EXPECT_NEAR(response(high, 21000.0), 4.0, 2e-2);
}

TEST(Biquad, AllPassHasUnitGainEverywhere) {
  for (float f : {50.0f, 1000.0f, 15000.0f}) {
    Biquad s{};
    design_all_pass(s, f, 0.3f);
    // The numerator is the denominator's coefficients in reverse order (a2, a1, 1), which gives
    // both the same magnitude at every frequency.
    EXPECT_EQ(s.b0, s.a2);
    EXPECT_EQ(s.b1, s.a1);
    EXPECT_EQ(s.b2, 1.0f);
    for (double probe : {10.0, 440.0, 8000.0, 21000.0}) EXPECT_NEAR(response(s, probe), 1.0, 1e-5);
  }
}

TEST(Biquad, StepScalesTheInputAndRunsDirectFormOne) {
  Biquad s{};
  design_low_pass(s, 3000.0f, 0.15f);
  s.gain = 0.5f;
  // With an empty history only the b0 term counts, and the input enters it already scaled by the
  // gain.
  EXPECT_EQ(biquad_step(s, 1.0f), float(0.5 * double(s.b0)));
  EXPECT_EQ(s.x0, 0.5f);
  const float y1 = s.out;
  // The second input is 0.5 * 0.5 = 0.25. Nothing is two steps old yet, so b2 and a2 have no part;
  // the sum is taken in double and rounded once.
  const float expected = float(double(s.b0) * 0.25 + double(s.b1) * 0.5 - double(s.a1) * y1);
  EXPECT_EQ(biquad_step(s, 0.5f), expected);
  EXPECT_EQ(s.x1, 0.5f);
  EXPECT_EQ(s.y1, y1);
}

TEST(Biquad, DenormalAndNegativeZeroOutputsBecomePositiveZero) {
  Biquad s{};
  s.gain = 1.0f;
  s.b0 = 1e-30f;
  EXPECT_EQ(biquad_step(s, 1e-10f), 0.0f);  // 1e-40 is denormal
  EXPECT_FALSE(std::signbit(s.out));
  // The feedback history gets the flushed value too, so no denormal is fed back into later steps.
  EXPECT_EQ(s.y0, 0.0f);
  s.b0 = -1.0f;
  const float out = biquad_step(s, 0.0f);  // -1 * 0 = -0
  EXPECT_EQ(out, 0.0f);
  EXPECT_FALSE(std::signbit(out));
  s.b0 = 1.0f;
  // The smallest normal float must pass unchanged: only values below it are flushed.
  EXPECT_EQ(biquad_step(s, std::numeric_limits<float>::min()), std::numeric_limits<float>::min());
}

TEST(Biquad, RedesignKeepsTheHistory) {
  Biquad s{};
  s.gain = 1.0f;
  design_low_pass(s, 500.0f, 0.2f);
  biquad_step(s, 1.0f);
  biquad_step(s, -0.5f);
  // Copied before the redesign, because the next step shifts the history and the expected value
  // needs it as it was.
  const Biquad before = s;
  design_low_pass(s, 5000.0f, 0.2f);
  EXPECT_EQ(s.x0, before.x0);
  EXPECT_EQ(s.x1, before.x1);
  EXPECT_EQ(s.y0, before.y0);
  EXPECT_EQ(s.y1, before.y1);
  const float expected = float(double(s.b0) * 0.25 + double(s.b1) * before.x0 + double(s.b2) * before.x1 -
                               double(s.a1) * before.y0 - double(s.a2) * before.y1);
  EXPECT_EQ(biquad_step(s, 0.25f), expected);
}

TEST(CutoffMap, ZeroOneAndNegativeValues) {
  EXPECT_EQ(cutoff_map(0.0f), 0.0f);
  // The map is (e^x - 1) * 7040, with the exponential rounded to single before the subtraction.
  EXPECT_EQ(cutoff_map(1.0f), float((double(float(std::exp(1.0))) - 1) * 7040));
  EXPECT_NEAR(cutoff_map(1.0f), 12096.8, 0.1);
  for (float x : {-0.001f, -1.0f, -10.0f, -1000.0f}) {
    EXPECT_LT(cutoff_map(x), 0.0f) << x;
    // The bound is reached: at -1000 the exponential underflows to 0 and the result is exactly
    // -7040.
    EXPECT_GE(cutoff_map(x), -7040.0f) << x;
  }
}

}  // namespace
}  // namespace pellowin
