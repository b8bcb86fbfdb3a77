// Songs whose effect params would index outside an effect's buffers are rejected at load.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "effects/effect.h"
#include "song/song.h"
#include "song/song_loader.h"
#include "support/song_bytes.h"

namespace pellowin {
namespace {

using test::SongBytes;

// NaN compares false with everything, so a range test of the form "reject if below low or above
// high" would let it through. The cases that use it hold the loader to a test that a value must
// pass to be accepted.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// One song to load and what must come of it. `params` lists only the (index, value) pairs that
// matter and the rest are written as 0. `name` becomes part of the test's name, so it must be
// unique in the table and hold only letters, digits and underscores.
struct ParamCase {
  std::string name;
  EffectType type;
  std::vector<std::pair<int, float>> params;
  std::string message;  // empty: the song loads
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ParamCase. Without it a failing case is shown as a dump of raw bytes.
void PrintTo(const ParamCase& c, std::ostream* os) { *os << c.name; }

// A song with no instruments whose send bus 0 holds the one effect under test, and a
// HardClip master. `type_at` receives the offset of the effect's type byte.
std::vector<std::uint8_t> song_with_effect(const ParamCase& c, float level, std::size_t* type_at) {
  // The song always carries sixteen params, so unlisted ones go out as 0. The index is used
  // unchecked and must be 0 to 15; if a pair repeats an index, the later value wins.
  float p[16] = {};
  for (const auto& [k, v] : c.params) p[k] = v;
  SongBytes s;
  s.tag("SYNP").i32(120).i32(2).tag("INST").i32(0).tag("CHAN").channels();
  s.tag("SFX ").i32(1);
  *type_at = s.size() + 4;
  // The type byte comes right after the four letters of the tag, hence the 4 added to the size.
  // That size has to be taken before this line appends anything, or the expected offset would
  // point past the effect.
  s.tag("FILT").u8(static_cast<std::uint8_t>(c.type)).f32(level).f32(0.5f);
  for (float v : p) s.f32(v);
  s.end_chain();
  // Bus 0 was closed above. Buses 1 to 7 follow as empty chains, so that the chain after them is
  // read as the master.
  for (int bus = 1; bus < 8; ++bus) s.end_chain();
  s.effect(static_cast<std::uint8_t>(EffectType::HardClip)).end_chain();
  s.tag("PAT ").i32(0).tag("PORD").i32(1).u32(0);
  return s.bytes();
}

// Messages print floats with nine significant digits, so 0.4f appears as 0.400000006. Several
// cases come in pairs around a limit: a PingPongDelay length of 176400 fills the work buffer and
// loads, 176401 does not. FilteredEcho rounds to the nearest integer: length 37.4 gives a ring of
// 37 with last position 36, so position 36.4 still fits while 36.5 becomes 37 and fails.
// MultiTapDelay truncates instead, so its length 0.5 leaves no ring. Flanger depth counts in units
// of 1024 frames, which puts 86.13 just inside the buffer and 100 outside.
const ParamCase kCases[] = {
    // What the built-in song holds, and values at the edges of what is safe, load.
    {"SongMultiTapDelay", EffectType::MultiTapDelay,
     {{0, 44088}, {1, 1}, {2, 0.1f}, {3, 0.5f}, {4, 0.75f}, {5, 1.0f / 3}, {6, 0.1f}, {7, 0.25f}, {8, 0.05f},
      {9, 0.096874997f}, {10, 0.796875f}}, ""},
    {"SongPingPongDelay", EffectType::PingPongDelay, {{0, 11022}, {1, 0.484375f}, {2, 0.5546875f}, {3, 0.8359375f}}, ""},
    {"SongFlanger", EffectType::Flanger, {{0, 0.0625f}, {1, 0.1f}, {2, 0.5f}, {3, 0.5f}, {14, 12}, {15, 37716}}, ""},
    {"SongReverbBus0", EffectType::Reverb, {{0, 0.84375f}, {1, 0.5f}, {2, 0.3f}, {3, 1}, {4, 1}}, ""},
    {"SongReverbBus1", EffectType::Reverb, {{0, 1}, {1, 0.5f}, {2, 0.3f}, {3, 1}}, ""},
    {"SongSoftClip", EffectType::SoftClip, {}, ""},
    {"PingPongFullCapacity", EffectType::PingPongDelay, {{0, 176400}}, ""},
    {"ClippedDelayLengthZero", EffectType::ClippedDelay, {{0, 0}}, ""},
    {"MultiTapLengthOneTapsWrapping", EffectType::MultiTapDelay, {{0, 1}, {1, 3.5f}}, ""},
    {"FilteredEchoLastPositions", EffectType::FilteredEcho, {{0, 37.4f}, {14, 36}, {15, 36.4f}}, ""},
    {"FilteredEchoLongerThanItsRings", EffectType::FilteredEcho, {{0, 1e9f}, {14, 44099}}, ""},
    {"FlangerDeepestRing", EffectType::Flanger, {{1, 86.13f}}, ""},
    {"StereoChorusBigIndexes", EffectType::StereoChorus, {{2, 1e30f}, {14, 2e9f}, {15, 1e9f}}, ""},
    {"BoxBandPassWidestWindows", EffectType::BoxBandPass, {{0, 16383}, {1, 0.5f}, {2, 0.5f}}, ""},
    {"VibratoDeeperThanShortBlocks", EffectType::Vibrato, {{0, 3}, {1, 100000}}, ""},
    {"AllpassReverbLargeSize", EffectType::AllpassReverb, {{0, 1000}}, ""},
    {"BiasDriveNaN", EffectType::BiasDrive, {{0, kNaN}, {1, kInf}}, ""},

    // Ring lengths beyond the work buffer, lengths that leave no ring, and values
    // that do not convert to an integer.
    {"PingPongTooLong", EffectType::PingPongDelay, {{0, 176401}}, "PingPongDelay ring length p0 = 176401"},
    {"PingPongNegative", EffectType::PingPongDelay, {{0, -5}}, "PingPongDelay ring length p0 = -5"},
    {"PingPongNaN", EffectType::PingPongDelay, {{0, kNaN}}, "PingPongDelay ring length p0 = nan"},
    {"ClippedDelayHuge", EffectType::ClippedDelay, {{0, 1e30f}}, "ClippedDelay ring length p0 = 1.00000002e+30"},
    {"MultiTapZeroLength", EffectType::MultiTapDelay, {{0, 0.5f}}, "MultiTapDelay ring length p0 = 0.5"},
    {"MultiTapTooLong", EffectType::MultiTapDelay, {{0, 200000}}, "MultiTapDelay ring length p0 = 200000"},
    {"MultiTapNegativeTap", EffectType::MultiTapDelay, {{0, 100}, {3, -0.25f}}, "MultiTapDelay tap position p3 = -0.25"},
    {"MultiTapNaNTap", EffectType::MultiTapDelay, {{0, 100}, {5, kNaN}}, "MultiTapDelay tap position p5 = nan"},
    {"MultiTapHugeTap", EffectType::MultiTapDelay, {{0, 100}, {7, 1e30f}}, "MultiTapDelay tap position p7 = 1.00000002e+30"},
    {"FilteredEchoNoRing", EffectType::FilteredEcho, {{0, 0.4f}}, "FilteredEcho ring length p0 = 0.400000006"},
    {"FilteredEchoNaNLength", EffectType::FilteredEcho, {{0, kNaN}}, "FilteredEcho ring length p0 = nan"},
    {"FilteredEchoNegativePosition", EffectType::FilteredEcho, {{0, 37}, {14, -1}}, "FilteredEcho ring A position p14 = -1"},
    {"FilteredEchoPositionPastTheRing", EffectType::FilteredEcho, {{0, 37}, {15, 36.5f}},
     "FilteredEcho ring B position p15 = 36.5"},
    {"FlangerNegativeDepth", EffectType::Flanger, {{1, -0.01f}}, "Flanger depth p1 = -0.00999999978"},
    {"FlangerRingBeyondCapacity", EffectType::Flanger, {{1, 100}}, "Flanger depth p1 = 100"},
    {"FlangerNegativeIndex", EffectType::Flanger, {{1, 0.1f}, {14, -1}}, "Flanger write index p14 = -1"},
    {"FlangerNaNPhase", EffectType::Flanger, {{1, 0.1f}, {15, kNaN}}, "Flanger LFO phase p15 = nan"},
    {"FlangerHugePeriod", EffectType::Flanger, {{0, 1e9f}}, "Flanger LFO period p0 = 1e+09"},
    {"FlangerNaNPeriod", EffectType::Flanger, {{0, kNaN}}, "Flanger LFO period p0 = nan"},
    {"StereoChorusNegativeIndex", EffectType::StereoChorus, {{14, -3}}, "StereoChorus left ring index p14 = -3"},
    {"StereoChorusHugeIndex", EffectType::StereoChorus, {{15, 3e9f}}, "StereoChorus right ring index p15 = 3e+09"},
    {"StereoChorusInfiniteRate", EffectType::StereoChorus, {{2, kInf}}, "StereoChorus rate p2 = inf"},
    {"StereoChorusOverflowingRate", EffectType::StereoChorus, {{2, 3.4e38f}}, "StereoChorus rate p2 = 3.39999995e+38"},
    {"BoxBandPassNegativeWindow", EffectType::BoxBandPass, {{0, 100}, {1, 100}, {2, 150}}, "BoxBandPass windows"},
    {"BoxBandPassWindowPastTheRing", EffectType::BoxBandPass, {{0, 16380}, {1, 100}, {2, 10}}, "BoxBandPass windows"},
    {"BoxBandPassWindowOfTheRingsSize", EffectType::BoxBandPass, {{0, 16383.5f}, {1, 0.5f}, {2, 0.5f}},
     "BoxBandPass windows"},
    {"BoxBandPassNaN", EffectType::BoxBandPass, {{0, 100}, {1, kNaN}}, "BoxBandPass windows"},
    {"VibratoInfiniteRate", EffectType::Vibrato, {{0, kInf}, {1, 1}}, "Vibrato rate p0 = inf"},
    {"VibratoHugeDepth", EffectType::Vibrato, {{1, 1e9f}}, "Vibrato depth p1 = 1e+09"},
    {"AllpassReverbNegativeSize", EffectType::AllpassReverb, {{0, -1}}, "AllpassReverb size p0 = -1"},
    {"AllpassReverbHugeSize", EffectType::AllpassReverb, {{0, 1e9f}}, "AllpassReverb size p0 = 1e+09"},
    {"AllpassReverbNaNSize", EffectType::AllpassReverb, {{0, kNaN}}, "AllpassReverb size p0 = nan"},
};

// Holds no state of its own; TEST_P needs a fixture class that carries the parameter type.
class EffectParamChecks : public ::testing::TestWithParam<ParamCase> {};

// Runs once for each row of kCases. The level is 1, so here a rejection can only come from the
// params; the same check at level 0 has its own test below.
TEST_P(EffectParamChecks, LoadsOrFailsAtTheEffect) {
  const ParamCase& c = GetParam();
  std::size_t type_at = 0;
  const std::vector<std::uint8_t> bytes = song_with_effect(c, 1.0f, &type_at);
  LoadError error;
  SongHandle song(load_song(bytes, &error));
  if (c.message.empty()) {
    // ASSERT rather than EXPECT, because the next lines dereference the song and then its first
    // bus, and either would be null after a failed load.
    ASSERT_TRUE(song) << describe(error);
    ASSERT_NE(song->buses[0], nullptr);
    EXPECT_EQ(song->buses[0]->type, c.type);
  } else {
    ASSERT_FALSE(song);
    // With a start position of 0, `rfind` can match only at the very beginning, which makes this a
    // prefix test. A row may therefore give just the start of a message, as the BoxBandPass rows
    // do.
    EXPECT_EQ(error.message.rfind(c.message, 0), 0u) << error.message;
    // The error points at the start of the effect, its type byte, and not at the param that was
    // refused.
    EXPECT_EQ(error.offset, type_at);
  }
}

// The lambda replaces the default numbering, giving names such as
// Songs/EffectParamChecks.LoadsOrFailsAtTheEffect/SongFlanger, so a single case can be picked with
// a filter.
INSTANTIATE_TEST_SUITE_P(Songs, EffectParamChecks, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

// A plain TEST shares only the suite name with the fixture above: it gets no parameter and runs
// once, outside the Songs instantiation.
TEST(EffectParamChecks, SkippedEffectsAreCheckedToo) {
  // A level of 0 skips an effect while playing, but its params are checked all the
  // same: a later change of level must not make the song unsafe.
  std::size_t type_at = 0;
  // The name and message stay empty because nothing here reads them. The length of 1e7 is far
  // beyond the 176400 frames of the work buffer.
  const ParamCase c{"", EffectType::PingPongDelay, {{0, 1e7f}}, ""};
  LoadError error;
  // The argument is built before `load_song` is entered, so `type_at` is already set when the
  // offset is compared below. The temporary bytes live until the end of this statement, which
  // covers the whole load.
  SongHandle song(load_song(song_with_effect(c, 0.0f, &type_at), &error));
  EXPECT_FALSE(song);
  EXPECT_EQ(error.offset, type_at);
}

}  // namespace
}  // namespace pellowin
