// Flanger, StereoChorus, BoxBandPass and Vibrato: ring positions, phases and read offsets.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "common/numeric.h"
#include "effect_harness.h"

namespace pellowin {
namespace {

using test::EffectPtr;
using test::Signal;

// The embedded song's flanger: period floor(0.0625 * 90 * 44100) = 248062 frames,
// depth 103, ring 206 frames.
const test::Params kSongFlanger = {{0, 0.0625f}, {1, 0.1f}, {2, 0.5f}, {3, 0.5f}, {14, 12.0f}, {15, 37716.0f}};

TEST(Flanger, SongFlangerAdvancesIndexAndPhase) {
  EffectPtr e = test::make_effect(EffectType::Flanger, kSongFlanger);
  test::run(*e, test::music_like(1000));
  EXPECT_EQ(e->params[14], static_cast<float>((12 + 1000) % 206));
  EXPECT_EQ(e->params[15], 37716.0f + 1000);
}

TEST(Flanger, PhaseWrapsAtThePeriodAndStartsModuloIt) {
  EffectPtr e = test::make_effect(EffectType::Flanger, {{0, 0.0625f}, {1, 0.1f}, {15, 248060.0f}});
  test::run(*e, test::silence(5));
  EXPECT_EQ(e->params[15], 3.0f);
  // Stored values beyond the period or the ring are taken modulo them.
  EffectPtr f = test::make_effect(EffectType::Flanger, {{0, 0.0625f}, {1, 0.1f}, {14, 206.0f * 3 + 5}, {15, 248062.0f + 7}});
  test::run(*f, test::silence(1));
  EXPECT_EQ(f->params[14], 6.0f);
  EXPECT_EQ(f->params[15], 8.0f);
}

TEST(Flanger, AtRestReadsTheSlotAfterTheWriteIndex) {
  // Period 1 keeps the LFO at sin(0) = 0, so the read position is the write index with
  // fraction 0: the whole weight goes to the slot after it, which holds the frame
  // written N - 1 frames ago. All wet, nothing kept: the output is the input delayed
  // by 205 frames.
  EffectPtr e = test::make_effect(EffectType::Flanger, {{0, 0.0f}, {1, 0.1f}, {2, 0.0f}, {3, 0.0f}});
  const Signal in = test::music_like(1000);
  const Signal out = test::run(*e, in);
  for (std::size_t i = 0; i < 205; ++i) {
    ASSERT_EQ(out[i].left, 0.0f);
    ASSERT_EQ(out[i].right, 0.0f);
  }
  for (std::size_t i = 205; i < in.size(); ++i) {
    ASSERT_EQ(out[i].left, in[i - 205].left) << "frame " << i;
    ASSERT_EQ(out[i].right, in[i - 205].right) << "frame " << i;
  }
}

TEST(Flanger, AllDryPassesTheInputWhileTheRingRuns) {
  test::Params params = kSongFlanger;
  params.push_back({2, 1.0f});
  EffectPtr e = test::make_effect(EffectType::Flanger, params);
  const Signal in = test::music_like(3000);
  EXPECT_TRUE(test::same_bits(test::run(*e, in), in));
  const bool ring_written = std::any_of(e->work, e->work + 206, [](const StereoFrame& f) { return f.left != 0; });
  EXPECT_TRUE(ring_written);
}

TEST(StereoChorus, HalfTheInputUntilTheRingsComeRound) {
  EffectPtr e = test::make_effect(EffectType::StereoChorus, {{2, 0.4f}});
  const Signal in = test::music_like(6000);
  const Signal out = test::run(*e, in);
  // The shorter (right) ring holds at least 2850 slots and is stepped two per frame.
  for (std::size_t i = 0; i < 1400; ++i) {
    ASSERT_EQ(out[i].left, sp(0.5 * in[i].left)) << "frame " << i;
    ASSERT_EQ(out[i].right, sp(0.5 * in[i].right)) << "frame " << i;
  }
  std::size_t echoed_left = 0, echoed_right = 0;
  for (std::size_t i = 1400; i < out.size(); ++i) {
    echoed_left += out[i].left != sp(0.5 * in[i].left);
    echoed_right += out[i].right != sp(0.5 * in[i].right);
  }
  EXPECT_GT(echoed_left, 1000u);
  EXPECT_GT(echoed_right, 1000u);
}

TEST(StereoChorus, FirstFrameUsesTheRestLengthsAndStepsByTwo) {
  // At frame counter 0 both sines are 0: M = 4242, L = 3000. Stored indexes are taken
  // modulo those lengths, the frame is stored there, and each index moves on by 2.
  EffectPtr e = test::make_effect(EffectType::StereoChorus, {{2, 0.4f}, {14, 10000.0f}, {15, 10000.0f}});
  const StereoFrame x{0.25f, -0.5f};
  test::run(*e, Signal{x});
  const StereoFrame left_slot = e->work[10000 % 4242];
  const StereoFrame right_slot = e->work[e->capacity / 2 + 10000 % 3000];
  EXPECT_EQ(left_slot.left, x.left);
  EXPECT_EQ(left_slot.right, x.right);
  EXPECT_EQ(right_slot.left, x.left);
  EXPECT_EQ(right_slot.right, x.right);
  EXPECT_EQ(e->params[14], static_cast<float>(10000 % 4242 + 2));
  EXPECT_EQ(e->params[15], static_cast<float>(10000 % 3000 + 2));
  EXPECT_EQ(e->cursor, 1);
}

TEST(StereoChorus, RingsStoreFlushedSamplesButTheDryPathDoesNot) {
  EffectPtr e = test::make_effect(EffectType::StereoChorus);
  const float tiny = 1e-40f;  // denormal
  const Signal out = test::run(*e, Signal{{tiny, -tiny}});
  EXPECT_EQ(std::bit_cast<std::uint32_t>(e->work[0].left), 0u);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(e->work[0].right), 0u);  // -denormal becomes +0
  EXPECT_EQ(out[0].left, sp(0.5 * tiny));
  EXPECT_NE(out[0].left, 0.0f);
}

TEST(StereoChorus, RingIndexesStayInsideTheVaryingLengths) {
  EffectPtr e = test::make_effect(EffectType::StereoChorus, {{2, 0.77f}});
  const Signal in = test::music_like(11028);
  for (int call = 0; call < 20; ++call) {
    test::run(*e, in);
    ASSERT_LT(e->params[14], 4242 * 1.05f);
    ASSERT_LT(e->params[15], 3000 * 1.05f);
  }
  EXPECT_EQ(e->cursor, 20 * 11028);
}

TEST(BoxBandPass, EqualWindowsCancel) {
  EffectPtr e = test::make_effect(EffectType::BoxBandPass, {{0, 100.0f}, {1, 100.0f}, {2, 0.0f}});
  for (const StereoFrame& f : test::run(*e, test::music_like(2000))) {
    ASSERT_EQ(f.left, 0.0f);
    ASSERT_EQ(f.right, 0.0f);
  }
}

TEST(BoxBandPass, ConstantInputOnceBothWindowsAreFull) {
  // Windows 50 and 150 frames, divided by 51 and 151.
  EffectPtr e = test::make_effect(EffectType::BoxBandPass, {{0, 100.0f}, {1, 100.0f}, {2, 50.0f}});
  const Signal out = test::run(*e, test::constant(400, 0.5f, -0.5f));
  const float expected = sp(25.0 / 51 - 75.0 / 151);
  for (std::size_t i = 150; i < out.size(); ++i) {
    ASSERT_EQ(out[i].left, expected) << "frame " << i;
    ASSERT_EQ(out[i].right, -expected) << "frame " << i;
  }
  EXPECT_NE(out[100].left, expected);  // the long window is not full yet
}

TEST(BoxBandPass, EveryCallStartsAfreshAndKeepsTheCursor) {
  // The sums restart and the sweep (from p1 towards p0) starts again at every call,
  // and each call writes the same ring slots: equal inputs give equal outputs.
  EffectPtr e = test::make_effect(EffectType::BoxBandPass, {{0, 900.0f}, {1, 30.0f}, {2, 20.0f}});
  const Signal in = test::music_like(3000);
  const Signal first = test::run(*e, in);
  EXPECT_EQ(e->cursor, 0);
  const Signal second = test::run(*e, in);
  EXPECT_EQ(e->cursor, 0);
  EXPECT_TRUE(test::same_bits(first, second));
}

TEST(BoxBandPass, WindowsAtTheRingsEnds) {
  // The longest window that fits and the shortest: everything stays inside the ring.
  EffectPtr e = test::make_effect(EffectType::BoxBandPass, {{0, 16383.0f}, {1, 0.5f}, {2, 0.5f}});
  const Signal out = test::run(*e, test::constant(20000, 0.5f, 0.5f));
  for (const StereoFrame& f : out) ASSERT_TRUE(std::isfinite(f.left));
  EXPECT_EQ(e->cursor, 0);
}

// Expected Vibrato offsets with p0 64 and p1 1: period 8, offset -(int)(4 sin(2 pi c / 8)).
constexpr int kVibratoOffsets[8] = {0, -2, -4, -2, 0, 2, 4, 2};

// Frame i reads frame (i - offset) of its own call, wrapped into the call.
void expect_vibrato_reads(const Signal& in, const Signal& out, int first_phase) {
  const int frames = static_cast<int>(in.size());
  for (int i = 0; i < frames; ++i) {
    int k = (i - kVibratoOffsets[(first_phase + i) % 8]) % frames;
    if (k < 0) k += frames;
    ASSERT_EQ(out[i].left, 0.5f * in[k].left) << "frame " << i << " of " << frames;
    ASSERT_EQ(out[i].right, 0.5f * in[k].right) << "frame " << i << " of " << frames;
  }
}

Signal ramp(int frames) {
  Signal s(frames);
  for (int i = 0; i < frames; ++i) s[i] = {static_cast<float>(i + 1), -static_cast<float>(i + 1)};
  return s;
}

TEST(Vibrato, OffsetsFollowTheSineAndWrapAtTheBlockEnds) {
  EffectPtr e = test::make_effect(EffectType::Vibrato, {{0, 64.0f}, {1, 1.0f}});
  const Signal in = ramp(16);
  expect_vibrato_reads(in, test::run(*e, in), 0);
  EXPECT_EQ(e->cursor, 0);
}

TEST(Vibrato, PhaseContinuesFromCallToCall) {
  EffectPtr e = test::make_effect(EffectType::Vibrato, {{0, 64.0f}, {1, 1.0f}});
  const Signal a = ramp(5), b = ramp(9);
  expect_vibrato_reads(a, test::run(*e, a), 0);
  EXPECT_EQ(e->cursor, 5);
  expect_vibrato_reads(b, test::run(*e, b), 5);
  EXPECT_EQ(e->cursor, (5 + 9) % 8);
}

TEST(Vibrato, BlocksShorterThanTheOffsetReadInsideTheBlock) {
  // Offsets up to 4 frames against blocks of 1 to 4 frames: every read stays in the block.
  EffectPtr e = test::make_effect(EffectType::Vibrato, {{0, 64.0f}, {1, 1.0f}});
  int phase = 0;
  for (const int frames : {1, 2, 3, 1, 4, 3, 2, 1}) {
    const Signal in = ramp(frames);
    expect_vibrato_reads(in, test::run(*e, in), phase);
    phase = (phase + frames) % 8;
  }
}

TEST(Vibrato, SlowOrShallowSettingsPassHalfTheInput) {
  for (const auto& [rate, depth] : {std::pair{1.0f, 1.0f}, std::pair{0.3f, 0.5f}, std::pair{64.0f, 0.1f}}) {
    EffectPtr e = test::make_effect(EffectType::Vibrato, {{0, rate}, {1, depth}});
    const Signal in = test::music_like(500);
    const Signal out = test::run(*e, in);
    for (std::size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i].left, 0.5f * in[i].left) << i;
  }
}

}  // namespace
}  // namespace pellowin
