// The library-free remainder by 2 gives exactly std::fmod(x, 2.0), bit for bit, for every kind of float.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "dsp/fmod_two.h"

namespace pellowin {
namespace {

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }
std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

TEST(FmodTwo, EdgeValuesMatchTheLibraryBitForBit) {
  const double inf = std::numeric_limits<double>::infinity();
  const float cases[] = {0.0f, -0.0f, 1.0f, -1.0f, 1.9999999f, 2.0f, -2.0f, 2.0000002f, 3.5f, -3.5f,
                         4.0f, -4.0f, 5.75f, -5.75f, 1e-45f, -1e-45f, 1.1754942e-38f, 16777215.0f,
                         16777216.0f, -16777217.0f, 33554430.0f, 1e30f, -1e30f, 3.4028235e38f,
                         static_cast<float>(inf), static_cast<float>(-inf), std::nanf(""), -std::nanf("")};
  for (float f : cases) {
    const double x = f;
    EXPECT_EQ(bits(fmod_two(x)), bits(std::fmod(x, 2.0))) << f;
  }
  // A zero remainder keeps the sign of x, as fmod's does.
  EXPECT_TRUE(std::signbit(fmod_two(-4.0)));
  EXPECT_FALSE(std::signbit(fmod_two(4.0)));
}

// Random bit patterns cover every exponent, denormals and NaN payloads alike.
TEST(FmodTwo, RandomFloatsMatchTheLibraryBitForBit) {
  std::mt19937 rng(7);
  for (int i = 0; i < 1000000; ++i) {
    const double x = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
    ASSERT_EQ(bits(fmod_two(x)), bits(std::fmod(x, 2.0))) << x;
  }
}

// The lanes' remainder gives each lane fmod_two's bits for any finite floats, and declines a
// group holding a NaN or an infinity.
template <typename L>
void check_lanes(std::mt19937& rng, int groups) {
  for (int i = 0; i < groups; ++i) {
    typename L::Floats x;
    for (int k = 0; k < L::kLanes; ++k) x[k] = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
    bool finite = true;
    for (int k = 0; k < L::kLanes; ++k) finite = finite && std::isfinite(x[k]);
    typename L::Floats r;
    ASSERT_EQ(fmod_two_lanes(x, r), finite) << x[0];
    if (!finite) continue;
    for (int k = 0; k < L::kLanes; ++k) {
      ASSERT_EQ(bits(r[k]), bits(static_cast<float>(fmod_two(x[k])))) << x[k];
    }
  }
}

TEST(FmodTwoLanes, RandomFloatsMatchTheScalarRemainderLaneForLane) {
  std::mt19937 rng(13);
  check_lanes<TwoLanes>(rng, 200000);
  check_lanes<FourLanes>(rng, 100000);
  check_lanes<EightLanes>(rng, 50000);
}

}  // namespace
}  // namespace pellowin
