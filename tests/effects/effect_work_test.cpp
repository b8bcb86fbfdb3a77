// Each effect's work buffer sized to what its params reach: the same sound as the full buffer, nothing read or written beyond.
#include "effects/effect_work.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "effects/effect_checks.h"
#include "effect_harness.h"

namespace pellowin {
namespace {

using test::EffectPtr;
using test::Params;
using test::Signal;

// `params` is applied alike to both effects that a case compares.
struct Case {
  const char* name;
  EffectType type;
  Params params;
  std::int32_t reach;  // what reachable_work_frames must give
};

// A quiet NaN with a payload no processing produces: any read of it shows in the output.
constexpr std::uint32_t kSentinelBits = 0x7fc0beefu;

// Two effects get the same params and input, one with the whole work buffer and one with only
// `reach` frames. A read beyond the reach brings the sentinel into the first one's sound, and a
// write there destroys the sentinel.
TEST(EffectWork, SizedBuffersSoundAsTheFullOneAndStayWithinTheirReach) {
  // Flanger needs 2 * (1024 * depth + 1) frames: 2050 at depth 1, 2 at rest. The plain delays
  // truncate their length, 3000.7 to 3000, and keep at least one frame. FilteredEcho's second ring
  // starts at 88200 and its length is rounded, 999.5 to 1000, and held to 44100.
  const Case cases[] = {
      {"Flanger depth 1", EffectType::Flanger, {{0, 0.001f}, {1, 1.0f}, {2, 0.5f}, {3, 0.5f}}, 2050},
      {"Flanger at rest", EffectType::Flanger, {{0, 0.001f}, {14, 7}, {15, 3}}, 2},
      {"PingPongDelay 3000", EffectType::PingPongDelay, {{0, 3000.7f}, {1, 0.5f}, {2, 0.5f}, {3, 0.5f}}, 3000},
      {"PingPongDelay 0", EffectType::PingPongDelay, {{0, 0.0f}, {1, 0.5f}, {2, 0.5f}}, 1},
      {"ClippedDelay 1", EffectType::ClippedDelay, {{0, 1.0f}, {1, 0.9f}}, 1},
      {"MultiTapDelay 5000", EffectType::MultiTapDelay,
       {{0, 5000}, {1, 0.25f}, {2, 0.4f}, {3, 0.99f}, {4, 0.3f}, {5, 7.5f}, {6, 0.2f}, {7, 0}, {8, 0.1f}, {9, 0.3f},
        {10, 0.5f}},
       5000},
      {"FilteredEcho 999.5", EffectType::FilteredEcho, {{0, 999.5f}, {1, 0.5f}, {14, 999}, {15, 3}}, 88200 + 1000},
      {"FilteredEcho beyond a second", EffectType::FilteredEcho, {{0, 1e6f}, {1, 0.5f}, {14, 44099}}, 88200 + 44100},
      {"StereoChorus", EffectType::StereoChorus, {{2, 0.3f}, {14, 1e6f}, {15, 2e6f}}, 88200 + 3151},
      {"Reverb", EffectType::Reverb, {{0, 0.8f}, {1, 0.5f}, {2, 0.3f}, {3, 1.0f}, {4, 1.0f}}, 12749},
      {"AllpassReverb largest", EffectType::AllpassReverb, {{0, 1.0f}, {1, 0.3f}, {2, 0.5f}}, 3584},
      {"BoxBandPass widest", EffectType::BoxBandPass, {{0, 16383.0f}, {1, 8000.0f}, {2, 0.5f}}, 16384},
      {"AutoBiasDrive", EffectType::AutoBiasDrive, {{0, 1.5f}, {1, 0.3f}}, 4900},
      {"Vibrato", EffectType::Vibrato, {{0, 5.0f}, {1, 64.0f}}, 0},
      {"Equalizer", EffectType::Equalizer, {{1, 0.3f}, {2, 0.2f}}, 0},
  };
  const Signal in = test::music_like(5 * 11028 + 777, 7);
  // Whole blocks mixed with shorter calls, down to a single frame, make the rings wrap at varied
  // places. The signal has 55917 frames and the first six calls take 49113, so the last is cut
  // from 7000 to 6804.
  const std::int32_t calls[] = {11028, 11028, 5000, 11028, 1, 11028, 7000};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EffectPtr full = test::make_effect(c.type, c.params);
    ASSERT_TRUE(full);
    // The reach only means something for params that the load accepts, so a bad row stops here
    // before any processing.
    ASSERT_EQ(check_effect_params(*full), "");
    const std::int32_t reach = reachable_work_frames(*full);
    EXPECT_EQ(reach, c.reach);
    // Everything beyond the reach holds the sentinel in the full buffer.
    for (std::int32_t k = reach; k < kEffectCapacity; ++k) {
      // Must come after `make_effect`, whose reset zeroes the work buffer. Copying the bits keeps
      // the NaN payload exact.
      std::memcpy(&full->work[k].left, &kSentinelBits, 4);
      std::memcpy(&full->work[k].right, &kSentinelBits, 4);
    }
    EffectPtr sized(create_effect(c.type, reach));
    ASSERT_TRUE(sized);
    // The same steps as `make_effect`, spelled out because that helper has no way to pass a work
    // size.
    for (const auto& [k, v] : c.params) sized->params[k] = v;
    reset_effect(*sized);

    const Signal a = test::run_in_calls(*full, in, calls);
    const Signal b = test::run_in_calls(*sized, in, calls);
    std::size_t at = 0;
    EXPECT_TRUE(test::same_bits(a, b, &at)) << "first difference at frame " << at;
    std::int32_t touched = 0;
    for (std::int32_t k = reach; k < kEffectCapacity; ++k) {
      // Compared as bits, since a NaN is unequal even to itself and as floats every frame would
      // count as touched.
      touched += std::bit_cast<std::uint32_t>(full->work[k].left) != kSentinelBits ||
                 std::bit_cast<std::uint32_t>(full->work[k].right) != kSentinelBits;
    }
    EXPECT_EQ(touched, 0);
  }
}

TEST(EffectWork, ReachFollowsTheRingParams) {
  // The extremes that the load-time checks accept.
  const struct {
    // Each row sets one param and leaves the others at 0; only the reach is computed, nothing is
    // processed. The Flanger row is solved backwards from a full buffer: 88199 / 1024 gives 2 *
    // (88199 + 1) = 176400. MultiTapDelay truncates 176400.9 and so still fits, while FilteredEcho
    // rounds 0.5 up to a ring of one frame.
    EffectType type;
    int param;
    float value;
    std::int32_t reach;
  } cases[] = {
      {EffectType::Flanger, 1, (176400 / 2 - 1) / 1024.0f, 176400},
      {EffectType::PingPongDelay, 0, 176400.0f, 176400},
      {EffectType::ClippedDelay, 0, 0.5f, 1},
      {EffectType::MultiTapDelay, 0, 176400.9f, 176400},
      {EffectType::FilteredEcho, 0, 0.5f, 88200 + 1},
      {EffectType::FilteredEcho, 0, 44099.6f, 88200 + 44100},
  };
  for (const auto& c : cases) {
    EffectPtr e = test::make_effect(c.type, {{c.param, c.value}});
    ASSERT_TRUE(e);
    // Shows that the value really is one the load accepts; otherwise the reach below would
    // describe a song that cannot exist.
    EXPECT_EQ(check_effect_params(*e), "") << effect_type_name(c.type);
    EXPECT_EQ(reachable_work_frames(*e), c.reach) << effect_type_name(c.type) << " " << c.value;
  }
}

}  // namespace
}  // namespace pellowin
