// Effects give the same frames whether a signal arrives in one call or in calls of any lengths.
#include <gtest/gtest.h>

#include <string>

#include "effect_harness.h"

namespace pellowin {
namespace {

using test::EffectPtr;
using test::Signal;

struct SplitCase {
  std::string name;
  EffectType type;
  test::Params params;
  float level = 1.0f;
};

// The types whose state carries over exactly from one call to the next. Left out by
// nature: Compressor (its gain restarts every call), BoxBandPass (its sums restart and
// its sweep starts again every call), Vibrato (it reads only the current call's
// input); PingPongDelay and MultiTapDelay are here with damping 1, where the smoothing
// pair that they reload at every call plays no part.
const SplitCase kCases[] = {
    {"ParabolicDrive", EffectType::ParabolicDrive, {{0, 0.3f}}},
    {"Equalizer", EffectType::Equalizer, {{1, 1.0f}, {2, 0.5f}, {3, 2.0f}, {4, 0.25f}, {5, 1.5f}, {6, 0.75f}}},
    {"SoftClip", EffectType::SoftClip, {}, 1.0f},
    {"HardClip", EffectType::HardClip, {}},
    {"BiasDrive", EffectType::BiasDrive, {{0, 0.5f}, {1, 0.3f}, {2, 0.01f}, {3, -0.02f}, {4, 0.1f}, {5, 0.2f}}},
    {"AutoBiasDrive", EffectType::AutoBiasDrive, {{0, 12.0f}, {1, 0.5f}, {2, 3.0f}, {4, 0.2f}, {7, 0.5f}}},
    {"FlangerAsInTheSong",
     EffectType::Flanger,
     {{0, 0.0625f}, {1, 0.1f}, {2, 0.5f}, {3, 0.5f}, {14, 12.0f}, {15, 37716.0f}}},
    {"FlangerShortPeriod", EffectType::Flanger, {{0, 0.0001f}, {1, 0.37f}, {2, 0.2f}, {3, 0.8f}, {15, 390.0f}}},
    {"StereoChorus", EffectType::StereoChorus, {{2, 0.3f}, {14, 5.0f}, {15, 7.0f}}},
    {"PingPongDelay", EffectType::PingPongDelay, {{0, 1500.5f}, {1, 0.5f}, {2, 0.6f}, {3, 1.0f}}},
    {"MultiTapDelay",
     EffectType::MultiTapDelay,
     {{0, 3000.0f}, {1, 1.0f}, {2, 0.3f}, {3, 0.5f}, {4, 0.4f}, {5, 0.2f}, {6, 0.2f}, {7, 1.7f}, {8, 0.6f},
      {9, 0.3f}, {10, 1.0f}}},
    {"FilteredEcho", EffectType::FilteredEcho, {{0, 2000.3f}, {1, 0.6f}, {14, 3.0f}, {15, 1999.0f}}},
    {"ClippedDelay", EffectType::ClippedDelay, {{0, 777.0f}, {1, 0.9f}}},
    {"ReverbLeftTank", EffectType::Reverb, {{0, 0.84375f}, {1, 0.5f}, {2, 1.0f}, {3, 0.5f}, {4, 1.0f}}},
    {"ReverbBothTanks", EffectType::Reverb, {{0, 1.0f}, {1, 0.2f}, {2, 0.7f}, {3, 0.3f}, {4, 0.3f}}},
    {"AllpassReverb", EffectType::AllpassReverb, {{0, 0.7f}, {1, 0.4f}, {2, 0.6f}, {15, 0.1f}}},
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class CallLengths : public ::testing::TestWithParam<SplitCase> {};

TEST_P(CallLengths, SplitCallsMatchOneLongCall) {
  const SplitCase& c = GetParam();
  const Signal in = test::music_like(24000);
  EffectPtr whole = test::make_effect(c.type, c.params, c.level);
  EffectPtr split = test::make_effect(c.type, c.params, c.level);
  ASSERT_TRUE(whole && split);

  const Signal one = test::run(*whole, in);
  const std::int32_t lengths[] = {1, 7, 64, 333, 1000, 4096, 11028, 2, 3, 517};
  const Signal many = test::run_in_calls(*split, in, lengths);

  std::size_t at = 0;
  EXPECT_TRUE(test::same_bits(one, many, &at)) << "first difference at frame " << at;
  // The state words and the cursor end where one call leaves them.
  for (int k = 0; k < 16; ++k) EXPECT_EQ(whole->params[k], split->params[k]) << "p" << k;
  EXPECT_EQ(whole->cursor, split->cursor);
  // A test signal that left an effect silent would prove nothing.
  bool sounds = false;
  for (const StereoFrame& f : one) sounds = sounds || f.left != 0.0f || f.right != 0.0f;
  EXPECT_TRUE(sounds);
}

INSTANTIATE_TEST_SUITE_P(EveryCarryingType, CallLengths, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace pellowin
