// The vector vocabulary: each lane rounds as the scalar code does, and a kernel's form is the widest that the level runs.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "common/vector_lanes.h"

namespace pellowin {
namespace {

// Doubles whose rounding to single is easy to get wrong: ties to even either way, the largest
// float and the first value that overflows, results in the denormal range and below it,
// signed zeros, infinities and NaN.
std::vector<double> awkward_doubles() {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> v = {0.0,
                           -0.0,
                           1.0 + 0x1p-24,            // tie, rounds down to even
                           1.0 + 3 * 0x1p-24,        // tie, rounds up to even
                           -(1.0 + 0x1p-24 + 0x1p-40),  // just above a tie
                           0x1.fffffefffffffp127,    // rounds to the largest float
                           0x1.ffffffp127,           // rounds to infinity
                           0x1p-149,                 // the smallest denormal
                           0x1p-150,                 // tie between zero and it: zero
                           0x1.8p-150,               // rounds up to it
                           -0x1p-130,
                           1e-300,
                           inf,
                           -inf,
                           std::nan(""),
                           1.0 / 3.0,
                           -2.0 / 3.0,
                           44100.0 / 7.0};
  // Random doubles over the floats' range and a little beyond, every bit of the mantissa set at random.
  std::mt19937_64 rng(11);
  std::uniform_int_distribution<int> exponent(-160, 130);
  for (int i = 0; i < 4000; ++i) {
    const double mantissa = 1.0 + static_cast<double>(rng() >> 12) * 0x1p-52;
    v.push_back(std::ldexp(i % 2 == 0 ? mantissa : -mantissa, exponent(rng)));
  }
  while (v.size() % 8 != 0) v.push_back(0.5);
  return v;
}

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }
std::uint64_t bits(double d) { return std::bit_cast<std::uint64_t>(d); }

template <typename L>
class LaneRounding : public ::testing::Test {};
using LaneCounts = ::testing::Types<TwoLanes, FourLanes, EightLanes>;
TYPED_TEST_SUITE(LaneRounding, LaneCounts);

// to_single_lanes into floats, into doubles and through a store each give every lane the
// scalar rounding's bits; load_widened gives back the floats exactly.
TYPED_TEST(LaneRounding, EveryLaneRoundsAsTheScalarCode) {
  using L = TypeParam;
  const std::vector<double> in = awkward_doubles();
  for (std::size_t i = 0; i < in.size(); i += L::kLanes) {
    typename L::Doubles v;
    load_lanes(&in[i], v);
    typename L::Floats narrow;
    typename L::Doubles rounded;
    to_single_lanes(v, narrow);
    to_single_lanes(v, rounded);
    float stored[L::kLanes];
    store_to_single(stored, v);
    typename L::Doubles widened;
    load_widened(stored, widened);
    for (int k = 0; k < L::kLanes; ++k) {
      const float want = static_cast<float>(in[i + k]);
      EXPECT_EQ(bits(narrow[k]), bits(want)) << in[i + k];
      EXPECT_EQ(bits(rounded[k]), bits(static_cast<double>(want))) << in[i + k];
      EXPECT_EQ(bits(stored[k]), bits(want)) << in[i + k];
      EXPECT_EQ(bits(widened[k]), bits(static_cast<double>(want))) << in[i + k];
    }
  }
}

// The one-lane forms, which the kernels take for the frames left over, round the same way.
TEST(OneLaneRounding, RoundsAsTheScalarCode) {
  for (double v : awkward_doubles()) {
    float narrow;
    double rounded;
    to_single_lanes(v, narrow);
    to_single_lanes(v, rounded);
    EXPECT_EQ(bits(narrow), bits(static_cast<float>(v))) << v;
    EXPECT_EQ(bits(rounded), bits(static_cast<double>(static_cast<float>(v)))) << v;
  }
}

// Forms told apart by what they return.
int two() { return 2; }
int four() { return 4; }
int four_fused() { return 5; }
int eight() { return 8; }
using Form = int (*)();

TEST(PickForm, TakesTheWidestGivenFormThatTheLevelRuns) {
  struct Case {
    IsaForms<Form> forms;
    IsaLevel level;
    int want;
  };
  const IsaForms<Form> all = {.two = two, .four = four, .four_fused = four_fused, .eight = eight};
  const Case cases[] = {
      {all, IsaLevel::TwoLanes, 2},
      {all, IsaLevel::FourLanes, 4},
      {all, IsaLevel::FourLanesFused, 5},
      {all, IsaLevel::EightLanes, 8},
      // A form left out falls back to the next narrower one.
      {{.two = two, .four = four}, IsaLevel::EightLanes, 4},
      {{.two = two, .four = four}, IsaLevel::FourLanesFused, 4},
      {{.two = two, .four = four, .four_fused = four_fused}, IsaLevel::EightLanes, 5},
      {{.two = two, .eight = eight}, IsaLevel::FourLanesFused, 2},
      {{.two = two, .four_fused = four_fused}, IsaLevel::FourLanes, 2},
      {{.two = two}, IsaLevel::EightLanes, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pick_form(c.forms, c.level)(), c.want) << "level " << static_cast<int>(c.level);
  }
}

// Asked for no wider than a level, a kernel gets no wider a form, whatever the processor.
TEST(PickByIsa, NeverWiderThanAsked) {
  const IsaForms<Form> all = {.two = two, .four = four, .four_fused = four_fused, .eight = eight};
  const int widest[] = {2, 4, 5, 8};  // by level: what the widest form it runs returns
  for (IsaLevel most : {IsaLevel::TwoLanes, IsaLevel::FourLanes, IsaLevel::FourLanesFused, IsaLevel::EightLanes}) {
    EXPECT_LE(pick_by_isa(all, most)(), widest[static_cast<int>(most)]) << "most " << static_cast<int>(most);
  }
  EXPECT_EQ(pick_by_isa(all, IsaLevel::TwoLanes)(), 2);
}

}  // namespace
}  // namespace pellowin
