// Compressor, BiasDrive and AutoBiasDrive against their defining sequences.
#include <gtest/gtest.h>

#include <cmath>

#include "common/numeric.h"
#include "effect_harness.h"

namespace pellowin {
namespace {

using test::EffectPtr;
using test::Signal;

constexpr float kLimiter = 1.0f;    // p4 above 0.5
constexpr float kThreshold = 0.0f;  // p4 at or below 0.5

TEST(Compressor, LimiterWithUnitOutputGainHalvesAConstantHalf) {
  // p0 0.5: F = 1; p2 0: attack 1, so g drops at the first frame to t = 1 / (|0.5 + 0.5| + 1).
  EffectPtr e = test::make_effect(EffectType::Compressor, {{0, 0.5f}, {2, 0.0f}, {3, 0.3f}, {4, kLimiter}});
  for (const StereoFrame& f : test::run(*e, test::constant(100, 0.5f, 0.5f))) {
    ASSERT_EQ(f.left, 0.25f);
    ASSERT_EQ(f.right, 0.25f);
  }
}

TEST(Compressor, LimiterWithGainTenHoldsAtOneThird) {
  EffectPtr e = test::make_effect(EffectType::Compressor, {{0, 0.0f}, {2, 0.0f}, {4, kLimiter}});
  for (const StereoFrame& f : test::run(*e, test::constant(100, 0.1f, 0.1f))) {
    ASSERT_EQ(f.left, sp(1.0 / 3));
    ASSERT_EQ(f.right, sp(1.0 / 3));
  }
}

TEST(Compressor, ThresholdModeAtTheThresholdPassesUnchanged) {
  // p0 1: F = 1 is the output gain and the threshold; t = |1 + 1| * g / 2 is not above it.
  EffectPtr e = test::make_effect(EffectType::Compressor, {{0, 1.0f}, {2, 0.0f}, {3, 0.0f}, {4, kThreshold}});
  for (const StereoFrame& f : test::run(*e, test::constant(100, 1.0f, 1.0f))) {
    ASSERT_EQ(f.left, 1.0f);
    ASSERT_EQ(f.right, 1.0f);
  }
}

TEST(Compressor, ThresholdModeAboveTheThresholdCutsThenRecovers) {
  EffectPtr e = test::make_effect(EffectType::Compressor, {{0, 1.0f}, {2, 0.0f}, {3, 0.0f}, {4, kThreshold}});
  const Signal out = test::run(*e, test::constant(3, 2.0f, 2.0f));
  const double r = 0.01f;  // release 10^-2 in single precision
  EXPECT_EQ(out[0].left, 0.0f);
  EXPECT_EQ(out[1].left, sp(2 * r));
  EXPECT_EQ(out[2].left, sp(2.0 * sp(r + (1 - r) * r)));
  EXPECT_EQ(out[2].right, out[2].left);
}

TEST(Compressor, SilenceStaysSilentInBothModes) {
  for (const float mode : {kLimiter, kThreshold}) {
    EffectPtr e = test::make_effect(EffectType::Compressor, {{0, 0.3f}, {2, 0.2f}, {3, 0.4f}, {4, mode}});
    for (const StereoFrame& f : test::run(*e, test::silence(500))) {
      ASSERT_EQ(f.left, 0.0f);
      ASSERT_EQ(f.right, 0.0f);
    }
  }
}

TEST(Compressor, AddsIntoWhatItsOutputHolds) {
  // Later in a chain the output keeps the previous block, and the compressor adds to it.
  EffectPtr e = test::make_effect(EffectType::Compressor, {{0, 0.5f}, {2, 0.0f}, {4, kLimiter}});
  const std::int32_t frames = 8;
  for (std::int32_t i = 0; i < frames; ++i) {
    e->input[i] = {0.5f, 0.5f};
    e->output[i] = {0.125f, -1.0f};
  }
  e->process(*e, frames);
  for (std::int32_t i = 0; i < frames; ++i) {
    EXPECT_EQ(e->output[i].left, 0.375f);
    EXPECT_EQ(e->output[i].right, -0.75f);
  }
}

TEST(Compressor, GainRestartsAtOneEveryCall) {
  // A slow attack: the gain glides down within a call and starts from 1 again at the next.
  EffectPtr e = test::make_effect(EffectType::Compressor, {{0, 0.5f}, {2, 0.5f}, {4, kLimiter}});
  const Signal in = test::constant(50, 0.5f, 0.5f);
  const Signal first = test::run(*e, in);
  const Signal second = test::run(*e, in);
  EXPECT_GT(first.front().left, first.back().left);
  EXPECT_TRUE(test::same_bits(first, second));
}

TEST(BiasDrive, ZeroBiasStartsAtOneOverKAndDecays) {
  // p0 0.999: b = 0; p1 1: K = 40.1. Silence shapes to 1/K, which the blocker lets
  // through once and then decays by 0.999 per frame.
  EffectPtr e = test::make_effect(EffectType::BiasDrive, {{0, 0.999f}, {1, 1.0f}});
  const Signal out = test::run(*e, test::silence(2000));
  EXPECT_FLOAT_EQ(out[0].left, 1 / 40.1);
  EXPECT_EQ(out[0].right, out[0].left);
  for (std::size_t i = 1; i < out.size(); ++i) {
    ASSERT_EQ(out[i].left, sp(static_cast<double>(0.999f) * out[i - 1].left)) << "frame " << i;
  }
  // The state words hold the last outputs and shaped values.
  EXPECT_EQ(e->params[2], out.back().left);
  EXPECT_EQ(e->params[3], out.back().right);
  EXPECT_EQ(e->params[4], out[0].left);
  EXPECT_EQ(e->params[5], out[0].left);
}

TEST(BiasDrive, NonZeroBiasShapesSilenceToExactlyZero) {
  EffectPtr e = test::make_effect(EffectType::BiasDrive, {{0, 0.0f}, {1, 1.0f}});
  for (const StereoFrame& f : test::run(*e, test::silence(1000))) {
    ASSERT_EQ(f.left, 0.0f);
    ASSERT_EQ(f.right, 0.0f);
  }
}

TEST(BiasDrive, RectifiesAroundTheBias) {
  // Bias 0.5 (p0 1.499), sharp knee: far above the bias the shape passes the signal,
  // far below it passes only -rho(-b), about the bias itself.
  EffectPtr e = test::make_effect(EffectType::BiasDrive, {{0, 1.499f}, {1, 1.0f}});
  const Signal out = test::run(*e, Signal{{1.5f, -1.5f}});
  EXPECT_NEAR(out[0].left, 1.0, 1e-3);   // rho(1) - rho(-0.5)
  EXPECT_NEAR(out[0].right, 0.0, 1e-3);  // rho(-2) - rho(-0.5), both about 0
}

TEST(BiasDrive, StartsFromTheStateWordsOfTheSong) {
  // A blocker output of 0.5 and previous shaped value 0 in the left state words: the
  // first frame of silence with b = 0 gives 0.999 * 0.5 + 1/K.
  EffectPtr e = test::make_effect(EffectType::BiasDrive, {{0, 0.999f}, {1, 1.0f}, {2, 0.5f}});
  const Signal out = test::run(*e, test::silence(1));
  EXPECT_FLOAT_EQ(out[0].left, 0.999 * 0.5 + 1 / 40.1);
  EXPECT_FLOAT_EQ(out[0].right, 1 / 40.1);
}

TEST(BiasDrive, InputsTooCloseToTheBiasForTheExponentialTakeTheValueAtTheBias) {
  // With b = 0, x = 1e-10 rounds e^(-K x) to exactly 1: the quotient would be an
  // infinity that stays in the state words for good. It shapes like x = 0 instead.
  for (float x : {1e-10f, -1e-10f, 1e-30f}) {
    EffectPtr e = test::make_effect(EffectType::BiasDrive, {{0, 0.999f}, {1, 1.0f}});
    EffectPtr silent = test::make_effect(EffectType::BiasDrive, {{0, 0.999f}, {1, 1.0f}});
    const Signal out = test::run(*e, Signal(500, StereoFrame{x, x}));
    const Signal reference = test::run(*silent, test::silence(500));
    EXPECT_TRUE(test::same_bits(out, reference)) << x;
    for (int w = 2; w <= 5; ++w) EXPECT_TRUE(std::isfinite(e->params[w])) << x;
  }
  // A bias so small that e^(K b) rounds to 1 has the offset's limit -1/K.
  EffectPtr tiny = test::make_effect(EffectType::BiasDrive, {{0, 0.999f + 1e-9f}, {1, 1.0f}});
  for (const StereoFrame& f : test::run(*tiny, test::silence(100))) ASSERT_TRUE(std::isfinite(f.left));
}

TEST(AutoBiasDrive, SilenceIsExactlyZero) {
  EffectPtr e = test::make_effect(EffectType::AutoBiasDrive, {{0, 5.0f}, {1, 0.7f}});
  for (const StereoFrame& f : test::run(*e, test::silence(6000))) {
    ASSERT_EQ(f.left, 0.0f);
    ASSERT_EQ(f.right, 0.0f);
  }
}

TEST(AutoBiasDrive, RingIndexContinuesAcrossCallsAndWraps) {
  EffectPtr e = test::make_effect(EffectType::AutoBiasDrive, {{1, 0.5f}});
  test::run(*e, test::silence(4899));
  EXPECT_EQ(e->cursor, 4899);
  test::run(*e, test::silence(3));
  EXPECT_EQ(e->cursor, 2);
}

TEST(AutoBiasDrive, SteadyPeakSettlesTheBias) {
  // A steady |x| = p: the peak is p, the average 9p, the bias T = p (m - 9.18) - 1, and
  // the output rho(x - T) - rho(-T).
  const double m = 20, p = 0.05, k = sp(0.5 * 40 + static_cast<double>(0.1f));
  EffectPtr e = test::make_effect(EffectType::AutoBiasDrive, {{0, static_cast<float>(m)}, {1, 0.5f}});
  const Signal out = test::run(*e, test::constant(40000, 0.05f, -0.05f));
  const double t = p * (m - 9.18) - 1;
  const auto rho = [k](double z) { return z / (1 - std::exp(-k * z)); };
  EXPECT_NEAR(out.back().left, rho(p - t) - rho(-t), 1e-4);
  EXPECT_NEAR(out.back().right, rho(-p - t) - rho(-t), 1e-4);
  EXPECT_FLOAT_EQ(e->params[4], 0.05f);  // left peak
  EXPECT_NEAR(e->params[5], 9 * p, 1e-3);  // left average
  EXPECT_FLOAT_EQ(e->params[6], 0.05f);  // right peak
  // The left running sum over the ring, drifting slightly with its single-precision updates.
  EXPECT_NEAR(e->params[2], 4900 * p, 0.1);
}

}  // namespace
}  // namespace pellowin
