// Reverb and AllpassReverb: comb return times, freeze, wet and dry gains, stage delays.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/numeric.h"
#include "effect_harness.h"

namespace pellowin {
namespace {

using test::EffectPtr;
using test::Signal;

// Wet 1, dry 0, width 1 (left tank only), not frozen.
const test::Params kWetLeftTank = {{0, 0.84375f}, {1, 0.5f}, {2, 1.0f}, {3, 0.0f}, {4, 1.0f}, {5, 0.0f}};

TEST(Reverb, ImpulseReturnsFromTheFirstLeftCombs) {
  // Combs 0 and 2 (1116 and 1188 frames) return the impulse times the input gain
  // 0.015; the four all-pass stages each invert it, leaving it positive. The right
  // tank (comb 1 at 1139) has width weight 0.
  EffectPtr e = test::make_effect(EffectType::Reverb, kWetLeftTank);
  const Signal out = test::run(*e, test::impulse(1189, 1.0f));
  for (std::size_t i = 0; i < out.size(); ++i) {
    const float expected = (i == 1116 || i == 1188) ? 0.015f : 0.0f;
    ASSERT_EQ(out[i].left, expected) << "frame " << i;
    ASSERT_EQ(out[i].right, expected) << "frame " << i;
  }
}

TEST(Reverb, ANaNModeDoesNotFreeze) {
  test::Params params = kWetLeftTank;
  params.push_back({5, std::numeric_limits<float>::quiet_NaN()});
  EffectPtr e = test::make_effect(EffectType::Reverb, params);
  EXPECT_EQ(test::run(*e, test::impulse(1117, 1.0f))[1116].left, 0.015f);
}

TEST(Reverb, FrozenRightAfterLoadingPlaysOnlyTheDryPath) {
  EffectPtr e = test::make_effect(EffectType::Reverb, {{0, 1.0f}, {2, 1.0f}, {3, 0.7f}, {4, 0.5f}, {5, 0.5f}});
  const Signal in = test::music_like(5000);
  const Signal out = test::run(*e, in);
  for (std::size_t i = 0; i < in.size(); ++i) {
    ASSERT_EQ(out[i].left, sp(static_cast<double>(0.7f) * in[i].left)) << "frame " << i;
    ASSERT_EQ(out[i].right, sp(static_cast<double>(0.7f) * in[i].right)) << "frame " << i;
  }
}

TEST(Reverb, NoWetGainPlaysTheDryPathWhileTheLinesRun) {
  EffectPtr e = test::make_effect(EffectType::Reverb, {{0, 0.84375f}, {1, 0.5f}, {2, 0.0f}, {3, 0.5f}, {4, 0.3f}});
  const Signal in = test::music_like(3000);
  const Signal out = test::run(*e, in);
  for (std::size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i].left, sp(0.5 * in[i].left)) << "frame " << i;
  // The lines took the input in: with the wet gain raised, the tail sounds.
  e->params[2] = 1.0f;
  const Signal tail = test::run(*e, test::silence(100));
  EXPECT_NE(tail[50].left, 0.0f);
}

double rms(const Signal& s, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(s[i].left) * s[i].left;
  return std::sqrt(sum / static_cast<double>(to - from));
}

TEST(Reverb, FreezeHoldsTheTailWhereDampedFeedbackLetsItDie) {
  // The same tail, then 100000 frames frozen (the input is ignored) or not frozen and silent.
  const auto tail = [](float mode, const Signal& then) {
    EffectPtr e = test::make_effect(EffectType::Reverb, {{0, 0.0f}, {1, 0.5f}, {2, 1.0f}, {4, 0.5f}});
    test::run(*e, test::music_like(4000));
    e->params[5] = mode;
    return test::run(*e, then);
  };
  const Signal frozen = tail(1.0f, test::music_like(100000, 7));
  EXPECT_GT(rms(frozen, 0, 10000), 1e-3);
  EXPECT_GT(rms(frozen, 90000, 100000), 0.5 * rms(frozen, 0, 10000));
  const Signal decaying = tail(0.0f, test::silence(100000));
  EXPECT_LT(rms(decaying, 90000, 100000), 1e-6);
}

struct DiffuserGains {
  float balance;  // p2
  float dry;
};

TEST(AllpassReverb, EmptyRingsPassTheDryInput) {
  // While the rings hold zeros every stage passes its input on unchanged, so the
  // output is the dry gain times the input: 0.75 at p2 0.5, 0.1 at 0, 0 at 1.
  for (const DiffuserGains& c : {DiffuserGains{0.5f, 0.75f}, DiffuserGains{0.0f, 0.1f}, DiffuserGains{1.0f, 0.0f}}) {
    EffectPtr e = test::make_effect(EffectType::AllpassReverb, {{0, 0.5f}, {1, 0.5f}, {2, c.balance}});
    const Signal out = test::run(*e, test::impulse(1, 1.0f, -0.5f));
    EXPECT_EQ(out[0].left, c.dry) << "p2 " << c.balance;
    EXPECT_EQ(out[0].right, sp(-0.5 * static_cast<double>(c.dry))) << "p2 " << c.balance;
  }
}

// First frame at which an all-wet diffuser (p2 1: dry 0, wet 8) answers an impulse.
std::size_t first_answer(float size) {
  EffectPtr e = test::make_effect(EffectType::AllpassReverb, {{0, size}, {1, 1.0f}, {2, 1.0f}});
  const Signal out = test::run(*e, test::impulse(2000, 1.0f));
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i].left != 0.0f || out[i].right != 0.0f) return i;
  }
  return out.size();
}

TEST(AllpassReverb, FirstStageAnswersAfterItsDelay) {
  EXPECT_EQ(first_answer(0.0f), 2u);    // delays 2, 3, 6, 9
  EXPECT_EQ(first_answer(1.0f), 287u);  // delays 287, 381, 745, 1019
}

TEST(AllpassReverb, WetGainScalesTheAnswer) {
  // p2 0.5: wet = 0.4 against p2 1's 8 (with the dry gain 0.75 on frame 0 only):
  // the stage answer at frame 2 scales with the wet gain.
  const auto answer = [](float balance) {
    EffectPtr e = test::make_effect(EffectType::AllpassReverb, {{0, 0.0f}, {1, 1.0f}, {2, balance}});
    return test::run(*e, test::impulse(3, 1.0f))[2].left;
  };
  EXPECT_FLOAT_EQ(answer(0.5f) / answer(1.0f), 0.4f / 8.0f);
}

TEST(AllpassReverb, CursorWrapsAtTheRingLengthAndSmoothingStateIsKept) {
  EffectPtr e = test::make_effect(EffectType::AllpassReverb, {{0, 0.3f}, {1, 1.0f}, {2, 0.5f}, {15, 0.25f}});
  test::run(*e, test::constant(1024, 0.5f, 0.5f));
  EXPECT_EQ(e->cursor, 0);
  test::run(*e, test::constant(1500, 0.5f, 0.5f));
  EXPECT_EQ(e->cursor, 1500 - 1024);
  // The smoothed mono input settles at (left + right) * wet = 0.4.
  EXPECT_NEAR(e->params[15], 0.4, 1e-6);
}

TEST(AllpassReverb, SmoothingStartsFromTheSongsStateWord) {
  // p1 0: smoothing 0.05, so the first smoothed value is p15 + 0.05 * (0 - p15) and the
  // stages, passing it unchanged, cancel it again: the output is silent, the state not.
  EffectPtr e = test::make_effect(EffectType::AllpassReverb, {{0, 0.5f}, {1, 0.0f}, {2, 0.5f}, {15, 2.0f}});
  const Signal out = test::run(*e, test::silence(1));
  EXPECT_EQ(out[0].left, 0.0f);
  EXPECT_EQ(e->params[15], sp(2.0 + static_cast<double>(0.05f) * (0 - 2.0)));
}

}  // namespace
}  // namespace pellowin
