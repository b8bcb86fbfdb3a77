// ParabolicDrive, SoftClip, HardClip and Equalizer against their defining values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "common/numeric.h"
#include "effect_harness.h"

namespace pellowin {
namespace {

using test::EffectPtr;
using test::Signal;

// Runs one frame holding (x, -x) through a fresh effect and checks both channels.
void expect_shapes(EffectType type, const test::Params& params, float level, float x, float expected) {
  EffectPtr e = test::make_effect(type, params, level);
  ASSERT_TRUE(e);
  const Signal out = test::run(*e, Signal{{x, -x}});
  EXPECT_EQ(out[0].left, expected) << "x = " << x;
  EXPECT_EQ(out[0].right, -expected) << "x = " << -x;
}

struct ShapeCase {
  float p0;
  float x;
  float expected;
};

TEST(ParabolicDrive, MixesCleanAndParabolicShapes) {
  const ShapeCase cases[] = {
      {1.0f, 0.3f, 0.3f},                                     // all clean
      {0.0f, 0.5f, 1.0f},    {0.0f, 0.25f, 0.75f},            // 4x(1 - |x|)
      {0.0f, 1.0f, 0.0f},    {0.0f, 2.0f, -8.0f},             // nothing clips beyond 1
      {0.5f, 0.5f, 0.75f},   {0.5f, 1.0f, 0.5f},
  };
  for (const ShapeCase& c : cases) expect_shapes(EffectType::ParabolicDrive, {{0, c.p0}}, 1.0f, c.x, c.expected);
}

TEST(SoftClip, CubicBelowTwoThirdsAndAStepToTheClipLevel) {
  // Drive with level 1: 1 + 0.6666667 rounded to single precision (a tie, to even).
  const double g = 1.6666667461395264;
  const float two_thirds = 0.6666667f;
  const double t = two_thirds;
  expect_shapes(EffectType::SoftClip, {}, 1.0f, 0.5f, sp(g * (0.5 - 0.125 / 3)));
  expect_shapes(EffectType::SoftClip, {}, 1.0f, two_thirds, sp(g * (t - t * t * t / 3)));
  expect_shapes(EffectType::SoftClip, {}, 1.0f, 0.9f, sp(10.0 / 9));
  expect_shapes(EffectType::SoftClip, {}, 1.0f, std::nextafter(two_thirds, 1.0f), sp(10.0 / 9));
  expect_shapes(EffectType::SoftClip, {}, 1.0f, 100.0f, sp(10.0 / 9));

  // The largest output below the clip is g * 46/81, well under the clip level.
  EffectPtr e = test::make_effect(EffectType::SoftClip);
  const Signal out = test::run(*e, Signal{{two_thirds, 0.0f}});
  EXPECT_NEAR(out[0].left, g * 46 / 81, 1e-6);
  EXPECT_LT(out[0].left, sp(10.0 / 9) - 0.1f);
}

TEST(SoftClip, LevelSetsTheDrive) {
  // Level 2.5: the clip level becomes (2.5 * 2/3 + 1) * 2/3.
  const double g = sp(2.5 * static_cast<double>(0.6666667f) + 1);
  expect_shapes(EffectType::SoftClip, {}, 2.5f, 3.0f, sp(g * static_cast<double>(0.6666667f)));
  expect_shapes(EffectType::SoftClip, {}, 2.5f, 0.25f, sp(g * (0.25 - 0.25 * 0.25 * 0.25 / 3)));
}

TEST(HardClip, ClampsToFullScale) {
  const ShapeCase cases[] = {{0, 1.5f, 1.0f}, {0, -3.0f, -1.0f}, {0, 0.3f, 0.3f}, {0, 1.0f, 1.0f}, {0, 1e30f, 1.0f}};
  for (const ShapeCase& c : cases) expect_shapes(EffectType::HardClip, {}, 1.0f, c.x, c.expected);
}

TEST(Equalizer, AllBandGainsZeroIsSilent) {
  EffectPtr e = test::make_effect(EffectType::Equalizer);
  const Signal out = test::run(*e, test::music_like(5000));
  for (const StereoFrame& f : out) {
    ASSERT_EQ(f.left, 0.0f);
    ASSERT_EQ(f.right, 0.0f);
  }
}

TEST(Equalizer, ConstantInputSettlesAtTheSumOfTheBandGains) {
  EffectPtr e = test::make_effect(EffectType::Equalizer,
                                  {{1, 1.0f}, {2, 0.5f}, {3, 2.0f}, {4, 0.25f}, {5, 1.5f}, {6, 0.75f}});
  const Signal out = test::run(*e, test::constant(44100, 0.5f, -0.25f));
  // Within 0.3%: with its coefficients in single precision the 35 Hz band has a DC
  // gain of about 1.0024, and its single-precision history settles near, not at, the
  // exact steady state.
  EXPECT_NEAR(out.back().left, 0.5 * 6.0, 0.5 * 6.0 * 0.003);
  EXPECT_NEAR(out.back().right, -0.25 * 6.0, 0.25 * 6.0 * 0.003);
}

TEST(Equalizer, OneBandPeaksAtItsCentre) {
  // Only the 400 Hz band: a 400 Hz sine comes out at A^2 = 1.96 times its amplitude,
  // a far lower or higher one at about its own amplitude.
  const auto settled_peak = [](double hz) {
    EffectPtr e = test::make_effect(EffectType::Equalizer, {{4, 1.0f}});
    Signal in(44100);
    for (std::size_t i = 0; i < in.size(); ++i) {
      const float v = static_cast<float>(0.25 * std::sin(2 * M_PI * hz * static_cast<double>(i) / 44100));
      in[i] = {v, -v};
    }
    const Signal out = test::run(*e, in);
    double peak = 0;
    for (std::size_t i = 40000; i < out.size(); ++i) peak = std::max(peak, std::fabs(static_cast<double>(out[i].right)));
    return peak / 0.25;
  };
  EXPECT_NEAR(settled_peak(400), 1.96, 0.01);
  EXPECT_NEAR(settled_peak(20), 1.0, 0.05);
  EXPECT_NEAR(settled_peak(12000), 1.0, 0.02);
}

}  // namespace
}  // namespace pellowin
