// PingPongDelay, MultiTapDelay, FilteredEcho and ClippedDelay: echo times, gains and ring positions.
#include <gtest/gtest.h>

#include <vector>

#include "common/numeric.h"
#include "dsp/biquad.h"
#include "effect_harness.h"

namespace pellowin {
namespace {

using test::EffectPtr;
using test::Signal;

struct Echo {
  std::size_t frame;
  float left;
  float right;
};

// Every frame of `out` is silent except the listed ones, which hold exactly their values.
void expect_echoes(const Signal& out, const std::vector<Echo>& echoes) {
  std::vector<StereoFrame> expected(out.size(), StereoFrame{0.0f, 0.0f});
  for (const Echo& e : echoes) expected[e.frame] = {e.left, e.right};
  for (std::size_t i = 0; i < out.size(); ++i) {
    ASSERT_EQ(out[i].left, expected[i].left) << "frame " << i;
    ASSERT_EQ(out[i].right, expected[i].right) << "frame " << i;
  }
}

TEST(PingPongDelay, ImpulseCrossesOverEveryRingLength) {
  EffectPtr e = test::make_effect(EffectType::PingPongDelay, {{0, 4.0f}, {1, 1.0f}, {2, 0.0f}, {3, 1.0f}});
  expect_echoes(test::run(*e, test::impulse(32, 1.0f)), {{0, 1.0f, 0.0f}, {4, 0.0f, 1.0f}});
}

TEST(PingPongDelay, FeedbackReturnsInvertedOnTheOtherSide) {
  EffectPtr e = test::make_effect(EffectType::PingPongDelay, {{0, 4.0f}, {1, 1.0f}, {2, 0.5f}, {3, 1.0f}});
  expect_echoes(test::run(*e, test::impulse(14, 1.0f)),
                {{0, 1.0f, 0.0f}, {4, 0.0f, 1.0f}, {8, -0.5f, 0.0f}, {12, 0.0f, 0.25f}});
}

TEST(PingPongDelay, LengthsZeroAndOneDelayByOneFrame) {
  for (const float length : {0.0f, 1.0f, 1.9f}) {
    EffectPtr e = test::make_effect(EffectType::PingPongDelay, {{0, length}, {1, 1.0f}, {3, 1.0f}});
    expect_echoes(test::run(*e, test::impulse(8, 1.0f)), {{0, 1.0f, 0.0f}, {1, 0.0f, 1.0f}});
    EXPECT_EQ(e->cursor, 0);
  }
}

TEST(PingPongDelay, WithoutDampingTheRingOnlySwapsItsLastFrame) {
  // Damping 0: the input never enters; each frame written is the previous one with
  // its channels swapped, starting from the oldest frame at the call's start.
  EffectPtr e = test::make_effect(EffectType::PingPongDelay, {{0, 6.0f}, {1, 0.0f}, {2, 0.3f}, {3, 0.0f}});
  e->work[0] = {0.25f, 0.75f};
  test::run(*e, test::music_like(6));
  for (int k = 0; k < 6; ++k) {
    const StereoFrame expected = k % 2 == 0 ? StereoFrame{0.75f, 0.25f} : StereoFrame{0.25f, 0.75f};
    EXPECT_EQ(e->work[k].left, expected.left) << "slot " << k;
    EXPECT_EQ(e->work[k].right, expected.right) << "slot " << k;
  }
}

TEST(PingPongDelay, SmoothingRestartsFromTheOldestFrameAtEveryCall) {
  // Damping 0.5 (keep 0.5), no feedback, ring 4, an impulse on the left.
  const test::Params params = {{0, 4.0f}, {1, 0.0f}, {2, 0.0f}, {3, 0.5f}};
  const Signal in = test::impulse(3, 1.0f);

  // In one call the third write is smoothed against the second: (0, 0.5 * 0.25).
  EffectPtr whole = test::make_effect(EffectType::PingPongDelay, params);
  test::run(*whole, in);
  EXPECT_EQ(whole->work[0].right, 0.5f);
  EXPECT_EQ(whole->work[1].left, 0.25f);
  EXPECT_EQ(whole->work[2].right, 0.125f);

  // Split after two frames, the third write is smoothed against slot 2's old, empty frame.
  EffectPtr split = test::make_effect(EffectType::PingPongDelay, params);
  test::run_in_calls(*split, in, std::vector<std::int32_t>{2, 1});
  EXPECT_EQ(split->work[0].right, 0.5f);
  EXPECT_EQ(split->work[1].left, 0.25f);
  EXPECT_EQ(split->work[2].right, 0.0f);
  EXPECT_EQ(split->work[2].left, 0.0f);
}

// Tap positions 0.1 to 0.4 of a 100-frame ring: an impulse on the left comes back on
// the right 90, 80, 70 and 60 frames later, each with its normalised gain.
Signal tap_echoes(float g1, float g2, float g3, float g4) {
  EffectPtr e = test::make_effect(EffectType::MultiTapDelay, {{0, 100.0f}, {1, 0.1f}, {2, g1}, {3, 0.2f}, {4, g2},
                                                              {5, 0.3f}, {6, g3}, {7, 0.4f}, {8, g4}, {10, 1.0f}});
  return test::run(*e, test::impulse(200, 1.0f));
}

TEST(MultiTapDelay, GainsAboveOneInSumAreScaledToSumToOne) {
  const Signal out = tap_echoes(0.3f, 0.4f, 0.2f, 0.6f);
  EXPECT_EQ(out[0].left, 1.0f);
  EXPECT_FLOAT_EQ(out[90].right, 0.3 / 1.5);
  EXPECT_FLOAT_EQ(out[80].right, 0.4 / 1.5);
  EXPECT_FLOAT_EQ(out[70].right, 0.2 / 1.5);
  EXPECT_FLOAT_EQ(out[60].right, 0.6 / 1.5);
}

TEST(MultiTapDelay, GainsAtOrBelowOneInSumAreMultipliedByTheirSum) {
  const Signal out = tap_echoes(0.1f, 0.2f, 0.1f, 0.05f);
  EXPECT_FLOAT_EQ(out[90].right, 0.1 * 0.45);
  EXPECT_FLOAT_EQ(out[80].right, 0.2 * 0.45);
  EXPECT_FLOAT_EQ(out[70].right, 0.1 * 0.45);
  EXPECT_FLOAT_EQ(out[60].right, 0.05 * 0.45);
  // Nothing else returns within two ring lengths (no feedback, damping 1).
  int echoes = 0;
  for (std::size_t i = 1; i < out.size(); ++i) echoes += out[i].left != 0.0f || out[i].right != 0.0f;
  EXPECT_EQ(echoes, 4);
}

TEST(MultiTapDelay, SongDelayUsesItsGainsAsStored) {
  // Length 44088; taps at 1, 1/2, 1/3 and 1/4 sound after 44088, 22044, 29392 and
  // 33066 frames. The gains sum to exactly 1 and are used as they are; the damping
  // 0.796875 scales the frame that enters the ring.
  const float damp = 0.796875f;
  EffectPtr e = test::make_effect(EffectType::MultiTapDelay,
                                  {{0, 44088.0f}, {1, 1.0f}, {2, 0.1f}, {3, 0.5f}, {4, 0.75f}, {5, 1.0f / 3},
                                   {6, 0.1f}, {7, 0.25f}, {8, 0.05f}, {9, 0.096874997f}, {10, damp}});
  const Signal out = test::run(*e, test::impulse(44089, 1.0f));
  EXPECT_EQ(out[22044].right, sp(static_cast<double>(0.75f) * damp));
  EXPECT_EQ(out[29392].right, sp(static_cast<double>(0.1f) * damp));
  EXPECT_EQ(out[33066].right, sp(static_cast<double>(0.05f) * damp));
  EXPECT_EQ(out[44088].right, sp(static_cast<double>(0.1f) * damp));
  EXPECT_EQ(out[22043].right, 0.0f);
  EXPECT_EQ(out[44087].right, 0.0f);
}

// Positions after one call of `frames` frames from 0, 0.
std::pair<float, float> echo_positions(float length, std::int32_t frames) {
  EffectPtr e = test::make_effect(EffectType::FilteredEcho, {{0, length}, {1, 0.5f}});
  test::run(*e, test::silence(static_cast<std::size_t>(frames)));
  return {e->params[14], e->params[15]};
}

TEST(FilteredEcho, PositionsStepByTheRingOffsets) {
  // p0 37.4: a = 37, tA = 9, tB = 24; ring A moves by 1 - 9, ring B by 1 + 24, modulo 37.
  EXPECT_EQ(echo_positions(37.4f, 1), std::pair(29.0f, 25.0f));
  EXPECT_EQ(echo_positions(37.4f, 10), std::pair(static_cast<float>(37 * 3 - 80), static_cast<float>(250 % 37)));
}

TEST(FilteredEcho, FullLengthPositionsRecurEveryQuarterAndEveryTwentyFrames) {
  // a = 44100, tA = 11025, tB = floor(44100 * 0.65f) = 28664: ring A positions recur
  // every 11025 frames, ring B positions every 20. Lengths above 44100 are cut to it.
  for (const float length : {44100.0f, 1e9f}) {
    EffectPtr e = test::make_effect(EffectType::FilteredEcho, {{0, length}, {14, 5.0f}, {15, 7.0f}});
    int first_a = 0, first_b = 0;
    for (int frame = 1; frame <= 11025 && first_a == 0; ++frame) {
      test::run(*e, test::silence(1));
      if (first_a == 0 && e->params[14] == 5.0f) first_a = frame;
      if (first_b == 0 && e->params[15] == 7.0f) first_b = frame;
    }
    EXPECT_EQ(first_a, 11025);
    EXPECT_EQ(first_b, 20);
  }
}

TEST(FilteredEcho, WithoutFeedbackAnImpulsePassesOnceThroughEachRing) {
  // The dry input doubled at once; ring A's copy 36 frames later; then ring B's copy,
  // negated and low-passed, a quarter as loud from 36 frames after it was stored.
  EffectPtr e = test::make_effect(EffectType::FilteredEcho, {{0, 37.0f}, {1, 0.0f}});
  const Signal out = test::run(*e, test::impulse(400, 1.0f));
  Biquad low_pass{};
  low_pass.gain = 1.0f;
  design_low_pass(low_pass, 4800.0f, 0.2f);
  std::vector<StereoFrame> expected(out.size(), StereoFrame{0.0f, 0.0f});
  expected[0].left = 2.0f;
  expected[36].left = 1.0f;
  for (std::size_t j = 37; j + 36 < out.size(); ++j) {
    expected[j + 36].left = 0.25f * biquad_step(low_pass, j == 37 ? -1.0f : 0.0f);
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    ASSERT_EQ(out[i].left, expected[i].left) << "frame " << i;
    ASSERT_EQ(out[i].right, 0.0f) << "frame " << i;
  }
  EXPECT_LT(out[73].left, -0.01f);
}

TEST(FilteredEcho, SetsUpItsFiltersOnceAtTheFirstCall) {
  EffectPtr e = test::make_effect(EffectType::FilteredEcho, {{0, 50.0f}, {1, 0.7f}});
  EXPECT_EQ(e->cursor, 0);
  test::run(*e, test::music_like(100));
  EXPECT_EQ(e->cursor, 1);
  const Biquad* f = e->type_state.biquad;
  Biquad designed{};
  design_low_pass(designed, 4800.0f, 0.2f);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(f[k].gain, 1.0f);
    EXPECT_EQ(f[k].b0, designed.b0);
    EXPECT_EQ(f[k].a2, designed.a2);
  }
  // Later calls keep the sections' histories.
  const float history = f[0].y0;
  EXPECT_NE(history, 0.0f);
  test::run(*e, test::silence(1));
  EXPECT_NE(f[0].y1, 0.0f);
  EXPECT_EQ(f[0].y1, history);
}

TEST(ClippedDelay, FeedbackSaturatesAtFullScale) {
  EffectPtr e = test::make_effect(EffectType::ClippedDelay, {{0, 10.0f}, {1, 0.9f}});
  const Signal out = test::run(*e, test::constant(1000, 0.5f, -0.5f));
  EXPECT_EQ(out[0].left, 0.5f);
  EXPECT_EQ(out[10].left, sp(0.5 + static_cast<double>(0.9f) * 0.5f));
  for (std::size_t i = 20; i < out.size(); ++i) {
    ASSERT_EQ(out[i].left, 1.0f) << "frame " << i;
    ASSERT_EQ(out[i].right, -1.0f) << "frame " << i;
  }
}

}  // namespace
}  // namespace pellowin
