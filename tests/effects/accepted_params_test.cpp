// Any params that the load-time checks accept keep every effect's ring positions inside its rings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "effect_harness.h"
#include "effects/effect_checks.h"

namespace pellowin {
namespace {

using test::EffectPtr;
using test::Signal;

// Mostly ordinary values, sometimes extreme or special ones.
float random_param(std::mt19937& rng) {
  // 2147483648 is 2^31, one past the largest int32, and 1e-40 is denormal. 4242, 3000 and 44100
  // are ring figures that expect_positions_inside uses below.
  static const float kSpecial[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 0.49f, 1e-40f,
                                   std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity(), 1e30f, -1e30f, 2147483648.0f,
                                   176400.0f, 176401.0f, 16383.0f, 44100.0f, 44100.5f, 4242.0f, 3000.0f};
  // Ten equally likely kinds: 1 in 10 special, 2 in 10 wide, 1 in 10 whole, and the remaining 6 in
  // 10 near the unit range.
  std::uniform_int_distribution<int> kind(0, 9);
  switch (kind(rng)) {
    case 0:
      return kSpecial[std::uniform_int_distribution<std::size_t>(0, std::size(kSpecial) - 1)(rng)];
    case 1:
    case 2:
      return std::uniform_real_distribution<float>(-1000.0f, 200000.0f)(rng);
    case 3:
      return static_cast<float>(std::uniform_int_distribution<int>(0, 5000)(rng));
    default:
      return std::uniform_real_distribution<float>(-0.2f, 1.5f)(rng);
  }
}

// `word` counts 4-byte steps from the start of the work area; memcpy reads the integer there
// without breaking the aliasing rules.
std::int32_t reverb_index(const Effect& e, int word) {
  std::int32_t v;
  std::memcpy(&v, reinterpret_cast<const unsigned char*>(e.work) + 4 * word, 4);
  return v;
}

// The positions that each type keeps lie inside its rings.
void expect_positions_inside(const Effect& e) {
  // The range conditions are false for NaN, so a position that has become NaN fails too.
  const float* p = e.params;
  switch (e.type) {
    case EffectType::Flanger: {
      // p1 = 0.1 gives floor(102.4 + 1) = 103, doubled to 206.
      const double ring = 2 * std::floor(static_cast<double>(p[1]) * 1024 + 1);
      EXPECT_TRUE(p[14] >= 0 && p[14] < ring) << p[14];
      EXPECT_GE(p[15], 0.0f);
      break;
    }
    case EffectType::StereoChorus:
      EXPECT_TRUE(p[14] >= 0 && p[14] < 4242 * 1.05f) << p[14];
      EXPECT_TRUE(p[15] >= 0 && p[15] < 3000 * 1.05f) << p[15];
      break;
    case EffectType::BoxBandPass:
      EXPECT_EQ(e.cursor, 0);
      break;
    case EffectType::Vibrato:
      // The lower bound of 1 still admits cursor 0 when 8 * p1 is below 1.
      EXPECT_TRUE(e.cursor >= 0 && e.cursor < std::max(1.0, 8.0 * p[1])) << e.cursor;
      break;
    case EffectType::PingPongDelay:
    case EffectType::ClippedDelay:
    case EffectType::MultiTapDelay:
      // The length loses its fraction: 1.9 counts as 1, which leaves 0 as the sole valid cursor,
      // and so does a length of 0.
      EXPECT_TRUE(e.cursor >= 0 && e.cursor < std::max(1.0f, std::trunc(p[0]))) << e.cursor;
      break;
    case EffectType::FilteredEcho: {
      // Rounds to the nearest whole length, then caps it: 37.4 gives 37, 1e30 gives 44100.
      const double ring = std::fmin(std::floor(static_cast<double>(p[0]) + 0.5), 44100);
      EXPECT_TRUE(p[14] >= 0 && p[14] < ring) << p[14];
      EXPECT_TRUE(p[15] >= 0 && p[15] < ring) << p[15];
      break;
    }
    case EffectType::AllpassReverb:
      EXPECT_TRUE(e.cursor >= 0 && e.cursor < 1024) << e.cursor;
      break;
    case EffectType::AutoBiasDrive:
      EXPECT_TRUE(e.cursor >= 0 && e.cursor < 4900) << e.cursor;
      break;
    case EffectType::Reverb:
      for (int w = 16; w < 40; ++w) {
        const std::int32_t index = reverb_index(e, w);
        EXPECT_TRUE(index >= 0 && index < 1640) << "word " << w;
      }
      break;
    default:
      break;
  }
}

TEST(AcceptedParams, EveryTypeStaysInsideItsBuffers) {
  std::mt19937 rng(20240613);
  const Signal in = test::music_like(3000, 3);
  for (int type = 0; type < kEffectTypeCount; ++type) {
    // One effect serves all trials of its type, so its buffers carry leftovers from earlier
    // parameter sets.
    EffectPtr e = test::make_effect(static_cast<EffectType>(type));
    ASSERT_TRUE(e);
    int accepted = 0;
    for (int trial = 0; trial < 400; ++trial) {
      // This also overwrites the position words p14 and p15, so the load-time checks have to judge
      // starting positions as well.
      for (float& p : e->params) p = random_param(rng);
      if (!check_effect_params(*e).empty()) continue;
      ++accepted;
      // A cursor left by a longer ring could lie beyond the end of this trial's ring.
      e->cursor = 0;  // as after loading; ring contents may be anything
      // Three calls of random length carry state onward, so a position that leaves its ring only
      // on a later call is caught.
      for (int call = 0; call < 3; ++call) {
        const auto frames = std::uniform_int_distribution<std::size_t>(1, in.size())(rng);
        test::run(*e, std::span(in).first(frames));
        expect_positions_inside(*e);
      }
    }
    // Without this floor, a type whose parameters were nearly all rejected would pass with hardly
    // anything run.
    EXPECT_GT(accepted, 25) << effect_type_name(static_cast<EffectType>(type));
  }
}

}  // namespace
}  // namespace pellowin
