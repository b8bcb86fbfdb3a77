// Clearing a chain head over a block's frames only gives every type the blocks that clearing it whole gives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "effect_harness.h"

namespace pellowin {
namespace {

using test::EffectPtr;
using test::Signal;

struct HeadCase {
  std::string name;
  EffectType type;
  test::Params params;
};

// Every type, with params it accepts.
const HeadCase kHeads[] = {
    {"Flanger", EffectType::Flanger, {{0, 0.0625f}, {1, 0.1f}, {2, 0.5f}, {3, 0.5f}, {14, 12.0f}, {15, 37716.0f}}},
    {"ParabolicDrive", EffectType::ParabolicDrive, {{0, 0.3f}}},
    {"Equalizer", EffectType::Equalizer, {{1, 1.0f}, {2, 0.5f}, {3, 2.0f}, {4, 0.25f}, {5, 1.5f}, {6, 0.75f}}},
    {"PingPongDelay", EffectType::PingPongDelay, {{0, 150.5f}, {1, 0.5f}, {2, 0.6f}, {3, 0.8f}}},
    {"MultiTapDelay",
     EffectType::MultiTapDelay,
     {{0, 300.0f}, {1, 1.0f}, {2, 0.3f}, {3, 0.5f}, {4, 0.4f}, {5, 0.2f}, {6, 0.2f}, {7, 0.7f}, {8, 0.6f},
      {9, 0.3f}, {10, 0.7f}}},
    {"SoftClip", EffectType::SoftClip, {}},
    {"HardClip", EffectType::HardClip, {}},
    {"Reverb", EffectType::Reverb, {{0, 0.84375f}, {1, 0.5f}, {2, 1.0f}, {3, 0.5f}, {4, 0.3f}}},
    {"FilteredEcho", EffectType::FilteredEcho, {{0, 200.3f}, {1, 0.6f}, {14, 3.0f}, {15, 199.0f}}},
    {"AllpassReverb", EffectType::AllpassReverb, {{0, 0.7f}, {1, 0.4f}, {2, 0.6f}, {15, 0.1f}}},
    {"CompressorLimiter", EffectType::Compressor, {{0, 0.3f}, {2, 0.2f}, {3, 0.4f}, {4, 1.0f}}},
    {"CompressorThreshold", EffectType::Compressor, {{0, 0.7f}, {2, 0.1f}, {3, 0.3f}}},
    {"StereoChorus", EffectType::StereoChorus, {{2, 0.3f}, {14, 5.0f}, {15, 7.0f}}},
    {"BoxBandPass", EffectType::BoxBandPass, {{0, 120.0f}, {1, 40.0f}, {2, 15.0f}}},
    {"ClippedDelay", EffectType::ClippedDelay, {{0, 77.0f}, {1, 0.9f}}},
    {"Vibrato", EffectType::Vibrato, {{0, 64.0f}, {1, 1.0f}}},
    {"BiasDrive", EffectType::BiasDrive, {{0, 0.5f}, {1, 0.3f}}},
    {"AutoBiasDrive", EffectType::AutoBiasDrive, {{0, 12.0f}, {1, 0.5f}}},
};

void PrintTo(const HeadCase& c, std::ostream* os) { *os << c.name; }

class ChainHeadClear : public ::testing::TestWithParam<HeadCase> {};

// Two chains of the type as head and a ClippedDelay after it, one cleared whole before every
// block, the other over the block's frames after its buffers were filled with leftovers (NaN
// beyond, a longer block's frames within). The head runs, or is skipped with level 0; the
// blocks' inputs are added into the head's input, as the channels do.
TEST_P(ChainHeadClear, BlockFramesAloneGiveTheSameBlocks) {
  const HeadCase& c = GetParam();
  for (const float level : {1.0f, 0.0f}) {
    EffectPtr whole[2] = {test::make_effect(c.type, c.params, level),
                          test::make_effect(EffectType::ClippedDelay, {{0, 50.0f}, {1, 0.5f}})};
    EffectPtr frames[2] = {test::make_effect(c.type, c.params, level),
                           test::make_effect(EffectType::ClippedDelay, {{0, 50.0f}, {1, 0.5f}})};
    ASSERT_TRUE(whole[0] && whole[1] && frames[0] && frames[1]);
    Effect* whole_bus = nullptr;
    Effect* frames_bus = nullptr;
    for (int k = 0; k < 2; ++k) {
      append_effect(whole_bus, whole[k].get());
      append_effect(frames_bus, frames[k].get());
    }
    const float nan = std::nanf("");
    for (std::int32_t i = 0; i < kBlockFrames; ++i) {
      frames[0]->input[i] = {nan, nan};
      frames[0]->output[i] = {nan, nan};
    }

    const Signal in = test::music_like(4000, 7);
    std::size_t at = 0;
    for (const std::int32_t n : {1000, 7, 999, 1500, 494}) {
      clear_chain_head(*whole_bus);
      clear_chain_head(*frames_bus, n, true);
      for (Effect* head : {whole_bus, frames_bus}) {
        for (std::int32_t i = 0; i < n; ++i) {
          head->input[i].left += in[at + i].left;
          head->input[i].right += in[at + i].right;
        }
      }
      run_chain(*whole_bus, n);
      run_chain(*frames_bus, n);
      for (int k = 0; k < 2; ++k) {
        const Signal a(whole[k]->output, whole[k]->output + n);
        const Signal b(frames[k]->output, frames[k]->output + n);
        std::size_t first = 0;
        ASSERT_TRUE(test::same_bits(a, b, &first))
            << "level " << level << ", effect " << k << ", block at " << at << ", frame " << first;
      }
      at += static_cast<std::size_t>(n);
    }
  }
}

// A head whose bus does not run in the block (at or above the send bus count) shows silence
// over the block's frames in both buffers, as after the whole clear.
TEST_P(ChainHeadClear, HeadThatDoesNotRunIsSilentOverTheBlock) {
  const HeadCase& c = GetParam();
  EffectPtr e = test::make_effect(c.type, c.params);
  ASSERT_TRUE(e);
  const float nan = std::nanf("");
  for (std::int32_t i = 0; i < 600; ++i) {
    e->input[i] = {nan, nan};
    e->output[i] = {nan, nan};
  }
  clear_chain_head(*e, 517, false);
  for (std::int32_t i = 0; i < 517; ++i) {
    ASSERT_EQ(e->input[i].left, 0.0f) << i;
    ASSERT_EQ(e->input[i].right, 0.0f) << i;
    ASSERT_EQ(e->output[i].left, 0.0f) << i;
    ASSERT_EQ(e->output[i].right, 0.0f) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryType, ChainHeadClear, ::testing::ValuesIn(kHeads),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace pellowin
