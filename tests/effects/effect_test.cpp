/*
 * Exercises the life of an effect: its creation, linking into a bus chain, running, clearing,
 * mixing into the master and resetting. Effects are made with `create_effect` and owned by an
 * EffectPtr, while the chain itself links them by raw pointers. The chain tests replace each
 * effect's `process` with a recorder, so order and skipping show up both in a list and in the
 * sample values. That list is reached through the global `g_ran`, which must be set before
 * `run_chain` and set back to null before the local vector it points to goes away.
 */
#include "effects/effect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace pellowin {
namespace {

// In the chain tests each linked effect has its own owner, which relies on `free_effect` releasing
// one effect and not following `next`.
struct EffectDeleter {
  void operator()(Effect* e) const { free_effect(e); }
};
using EffectPtr = std::unique_ptr<Effect, EffectDeleter>;

// A stand-in process that records which effects ran and copies input to output plus one.
std::vector<const Effect*>* g_ran = nullptr;
// Adding one makes the output count the effects that a sample has passed through, and gives a
// nonzero result even for silent input.
void record_and_add_one(Effect& e, std::int32_t frames) {
  if (g_ran != nullptr) g_ran->push_back(&e);
  for (std::int32_t i = 0; i < frames; ++i) {
    e.output[i].left = e.input[i].left + 1.0f;
    e.output[i].right = e.input[i].right + 1.0f;
  }
}

TEST(CreateEffect, DefaultsAndThreeSeparateZeroedBuffers) {
  for (int t = 0; t < kEffectTypeCount; ++t) {
    EffectPtr e(create_effect(static_cast<EffectType>(t)));
    ASSERT_TRUE(e);
    EXPECT_EQ(static_cast<int>(e->type), t);
    EXPECT_EQ(e->level, 1.0f);
    EXPECT_EQ(e->pan, 0.5f);
    EXPECT_EQ(e->capacity, 176400);
    EXPECT_EQ(e->cursor, 0);
    EXPECT_EQ(e->input, e->buffers);
    // The first and output buffers hold one block each, apart from the work buffer.
    ASSERT_NE(e->output, nullptr);
    ASSERT_NE(e->work, nullptr);
    EXPECT_NE(e->output, e->buffers);
    EXPECT_NE(e->work, e->output);
    // 11027 is the last frame of a block, as 176399 is of the work buffer and 15 of the params:
    // probing the far end catches a buffer that is too short or only partly zeroed.
    EXPECT_EQ(e->input[11027].left, 0.0f);
    EXPECT_EQ(e->output[11027].right, 0.0f);
    EXPECT_EQ(e->next, nullptr);
    EXPECT_EQ(e->process, kEffectProcess[t]);
    EXPECT_EQ(e->work[176399].right, 0.0f);
    EXPECT_EQ(e->params[15], 0.0f);
    EXPECT_EQ(e->type_state.word[239], 0u);
  }
}

TEST(BusChain, LaterEffectsReadThePreviousOutputAndRunInOrder) {
  // A null head stands for an empty bus; the first append has to store its effect here.
  Effect* bus = nullptr;
  EffectPtr a(create_effect(EffectType::HardClip)), b(create_effect(EffectType::HardClip)),
      c(create_effect(EffectType::HardClip));
  append_effect(bus, a.get());
  append_effect(bus, b.get());
  append_effect(bus, c.get());
  EXPECT_EQ(bus, a.get());
  EXPECT_EQ(a->input, a->buffers);
  // The buffers are shared, not copied: what one effect writes is directly what the next one
  // reads.
  EXPECT_EQ(b->input, a->output);
  EXPECT_EQ(c->input, b->output);
  EXPECT_EQ(a->next, b.get());
  EXPECT_EQ(b->next, c.get());

  std::vector<const Effect*> ran;
  g_ran = &ran;
  for (Effect* e : {a.get(), b.get(), c.get()}) e->process = record_and_add_one;
  a->input[0].left = 0.5f;
  // The return value is the last effect of the chain, the one whose output, level and pan
  // `return_mix` works from.
  EXPECT_EQ(run_chain(*bus, 3), c.get());
  g_ran = nullptr;
  EXPECT_EQ(ran, (std::vector<const Effect*>{a.get(), b.get(), c.get()}));
  // Left goes 0.5, 1.5, 2.5, 3.5 through the three effects; the silent right channel ends at 3.
  EXPECT_EQ(c->output[0].left, 3.5f);
  EXPECT_EQ(c->output[2].right, 3.0f);
  EXPECT_EQ(c->output[3].right, 0.0f);  // only `frames` frames are processed
}

TEST(BusChain, EffectsWhoseLevelIsNotAboveZeroAreSkipped) {
  // NaN belongs here because it is not above zero, yet a skip written as `level <= 0` would let it
  // run.
  for (float level : {0.0f, -1.0f, std::nanf("")}) {
    Effect* bus = nullptr;
    EffectPtr a(create_effect(EffectType::HardClip)), b(create_effect(EffectType::HardClip)),
        c(create_effect(EffectType::HardClip));
    append_effect(bus, a.get());
    append_effect(bus, b.get());
    append_effect(bus, c.get());
    std::vector<const Effect*> ran;
    g_ran = &ran;
    for (Effect* e : {a.get(), b.get(), c.get()}) e->process = record_and_add_one;
    b->level = level;
    a->input[0].left = 0.5f;
    run_chain(*bus, 1);
    g_ran = nullptr;
    EXPECT_EQ(ran, (std::vector<const Effect*>{a.get(), c.get()})) << level;
    // The skipped effect's output keeps its zeros, so the next one processes silence.
    EXPECT_EQ(b->output[0].left, 0.0f);
    // 0 + 1 = 1. Had the skipped effect passed its input through, this would be 1.5 + 1 = 2.5.
    EXPECT_EQ(c->output[0].left, 1.0f);
  }
}

TEST(ClearChainHead, ClearsInputAndOutputInFullOnly) {
  EffectPtr e(create_effect(EffectType::Reverb));
  e->input[kBlockFrames - 1].left = 1.0f;
  e->output[0].right = 1.0f;
  e->output[kBlockFrames - 1].right = 1.0f;
  // The work buffer carries an effect's past from call to call, so clearing the head for a new
  // block must leave it alone.
  e->work[7].left = 1.0f;
  clear_chain_head(*e);
  EXPECT_EQ(e->input[kBlockFrames - 1].left, 0.0f);
  EXPECT_EQ(e->output[0].right, 0.0f);
  EXPECT_EQ(e->output[kBlockFrames - 1].right, 0.0f);
  EXPECT_EQ(e->work[7].left, 1.0f);
}

TEST(ReturnMix, EqualPowerGainsFromTheLastEffectsLevelAndPan) {
  struct Case {
    float level, pan;
    float left_gain, right_gain;
  };
  const float half = float(std::sqrt(0.5));
  // The gains are sqrt(1 - pan) * level on the left and sqrt(pan) * level on the right, and 0 for
  // a level not above zero. Level 2 at pan 0.25 gives about 1.732 and 1. The root is rounded to
  // float before the level is applied, and the expected values repeat that, since the comparisons
  // are exact.
  const Case cases[] = {
      {1.0f, 0.5f, half, half},
      {0.8f, 0.0f, 0.8f, 0.0f},
      {0.8f, 1.0f, 0.0f, 0.8f},
      {2.0f, 0.25f, float(double(float(std::sqrt(0.75))) * 2.0), float(double(float(std::sqrt(0.25))) * 2.0)},
      {0.0f, 0.5f, 0.0f, 0.0f},
      {-1.0f, 0.5f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    EffectPtr e(create_effect(EffectType::HardClip));
    e->level = c.level;
    e->pan = c.pan;
    e->output[0] = StereoFrame{1.0f, 1.0f};
    e->output[1] = StereoFrame{0.5f, -0.25f};
    e->output[2] = StereoFrame{9.0f, 9.0f};
    // Starting from nonzero values shows that the mix adds to the master instead of overwriting
    // it.
    std::vector<StereoFrame> master(3, StereoFrame{0.125f, -0.125f});
    return_mix(*e, master.data(), 2);
    EXPECT_EQ(master[0].left, float(0.125 + double(c.left_gain) * 1.0)) << c.level << " " << c.pan;
    EXPECT_EQ(master[0].right, float(-0.125 + double(c.right_gain) * 1.0)) << c.level << " " << c.pan;
    EXPECT_EQ(master[1].left, float(0.125 + double(c.left_gain) * 0.5));
    EXPECT_EQ(master[1].right, float(-0.125 + double(c.right_gain) * -0.25));
    EXPECT_EQ(master[2].left, 0.125f);  // beyond `frames`
  }
}

TEST(ResetEffect, ClearsBuffersAndCursorButNotParamsOrTypeState) {
  EffectPtr e(create_effect(EffectType::Flanger));
  // For a Flanger these two are the write index and the LFO phase, which come from the song; a
  // reset that cleared them would lose its starting point.
  e->params[14] = 12.0f;
  e->params[15] = 37716.0f;
  e->cursor = 99;
  e->type_state.biquad[3].b0 = 0.5f;
  e->input[1].left = e->output[2].left = e->work[176399].right = 1.0f;
  reset_effect(*e);
  EXPECT_EQ(e->cursor, 0);
  EXPECT_EQ(e->input[1].left, 0.0f);
  EXPECT_EQ(e->output[2].left, 0.0f);
  EXPECT_EQ(e->work[176399].right, 0.0f);
  EXPECT_EQ(e->params[14], 12.0f);
  EXPECT_EQ(e->params[15], 37716.0f);
  EXPECT_EQ(e->type_state.biquad[3].b0, 0.5f);
}

}  // namespace
}  // namespace pellowin
