// The built-in song: its bytes match songs/pellowin.song, and it has the shape the player is built around.
#include "song/embedded_song.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "song/song_loader.h"
#include "songtext/song_source.h"
#include "support/reference_bell.h"
#include "support/song_bytes.h"

namespace pellowin {
namespace {

// Pins the built-in song from two sides, as raw bytes and as the model the loader builds from
// them. The byte side compiles the song text again and compares the result with the embedded data,
// and it measures instrument records to find one inside the data. The model side loads the song
// afresh for each fixture test, then follows the links between units, effects and pattern events
// and compares them with exact values. A deliberate edit of the song therefore usually means new
// numbers here as well as rebuilt bytes.
std::string read_text(const std::string& path) {
  // Binary mode keeps the bytes as they are on disk, which the .synp comparison needs. A file that
  // cannot be opened yields an empty string, so callers check for emptiness or size.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The song data exactly as the bytes hold it, node by node, for what the loaded model no longer shows.
class SongWalk {
 public:
  // The walker only views the bytes, so the data must outlive it. Positions passed in must be the
  // start of a record, since the walk itself has no marker to check against.
  explicit SongWalk(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  // Bytes taken by the instrument record that starts at `pos` (templates, tags and unit tree).
  std::size_t instrument_size(std::size_t pos) const { return 68 + node_size(pos + 68); }

 private:
  // A node is a type byte, a flags byte, a body whose size depends on the type, then its child
  // nodes in place. For example, a node of type 22 with flags 1 over a leaf of type 5 takes 2 + 64
  // + 2 + 24 = 92 bytes. Types 17 to 21 have no body and add nothing here.
  std::size_t node_size(std::size_t pos) const {
    const int type = bytes_[pos];
    const int flags = bytes_[pos + 1];
    std::size_t size = 2;
    if (type <= 9) {
      size += 24;
    } else if (type <= 16) {
      size += 12;
    } else if (type >= 22) {
      size += 64;
    }
    // The first child must be measured before the second: size then already covers the whole first
    // subtree, so pos + size is where the second child starts. Swapping these lines would read
    // from the wrong place.
    if (flags & 1) size += node_size(pos + size);
    if (flags & 2) size += node_size(pos + size);
    return size;
  }

  std::span<const std::uint8_t> bytes_;
};

class EmbeddedSong : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadError error;
    // The handle takes ownership of the loaded song. If the load fails, the fatal assertion below
    // keeps the test body from running, so tests use song_ without a null check.
    song_.reset(load_song(embedded_song(), &error));
    ASSERT_TRUE(song_) << describe(error);
  }

  // The units of an instrument's evaluation chain, from the chain head (source unit 0) on.
  std::vector<const Unit*> chain(int instrument) const {
    std::vector<const Unit*> units;
    for (const Unit* u = song_->instruments[instrument].sources[0]; u != nullptr; u = u->next) units.push_back(u);
    return units;
  }

  // Every unit of an instrument's tree, source units left out.
  std::vector<const Unit*> tree(int instrument) const {
    // Walks down from the root with an explicit stack, in no order a test may rely on. Null inputs
    // and source units are dropped when popped, so inputs can be pushed unchecked. Visited units
    // are not remembered: one reached through two parents would be listed twice.
    std::vector<const Unit*> units;
    const Instrument& inst = song_->instruments[instrument];
    std::vector<const Unit*> todo = {inst.graph};
    while (!todo.empty()) {
      const Unit* u = todo.back();
      todo.pop_back();
      if (u == nullptr || std::find(std::begin(inst.sources), std::end(inst.sources), u) != std::end(inst.sources)) {
        continue;
      }
      units.push_back(u);
      todo.push_back(u->input_a);
      todo.push_back(u->input_b);
    }
    return units;
  }

  // Owns every unit and effect the helpers return pointers to, so those pointers are valid only
  // within the running test.
  SongHandle song_;
};

TEST(EmbeddedSongSource, BytesAreTheCompiledSongSource) {
  const std::string source = read_text(std::string(PELLOWIN_SOURCE_DIR) + "/songs/pellowin.song");
  ASSERT_FALSE(source.empty());
  std::vector<std::uint8_t> built;
  SourceError error;
  ASSERT_TRUE(build_song_source(source, built, &error)) << describe(error);
  const auto data = embedded_song();
  // The sizes must match before the comparison below, because std::equal with three iterators
  // reads as many bytes from the second range as the first one holds.
  ASSERT_EQ(built.size(), data.size());
  EXPECT_TRUE(std::equal(built.begin(), built.end(), data.begin()))
      << "songs/pellowin.song changed: run scripts/build-song";
  const std::string checked_in = read_text(std::string(PELLOWIN_SOURCE_DIR) + "/songs/pellowin.synp");
  // The size test comes first and short-circuits, for the same reason. The cast matters where char
  // is signed: a byte such as 0x80 would otherwise compare as -128 against 128.
  EXPECT_TRUE(checked_in.size() == data.size() && std::equal(data.begin(), data.end(), checked_in.begin(),
                                                             [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }))
      << "songs/pellowin.synp differs from the built-in bytes: run scripts/build-song";
}

TEST_F(EmbeddedSong, HasTheSizeTempoAndLength) {
  const auto data = embedded_song();
  EXPECT_EQ(data.size(), 14580u);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 4, "SYNP"));
  EXPECT_EQ(song_->bpm, 120);
  EXPECT_EQ(song_->speed, 2);
  EXPECT_EQ(song_->frames_per_row, 1837);
  EXPECT_EQ(song_->order_length, 86);
  // Each order entry plays 64 rows, so 86 entries give 5504 rows, and 5504 * 1837 = 10110848
  // frames.
  EXPECT_EQ(std::int64_t{song_->frames_per_row} * song_->order_length * 64, 10110848);  // 229.27 s
}

TEST_F(EmbeddedSong, UsesOnlyStandardTagsAndEndsWithTheOrderList) {
  // The source writer spells out every unusual tag, trailing bytes, raw commands and
  // out-of-order events; a plain song shows none of them.
  const std::string source = dump_song_source(embedded_song());
  ASSERT_FALSE(source.empty());
  std::istringstream lines(source);
  std::string line;
  while (std::getline(lines, line)) {
    // Strips the indent so the prefix checks see the first word. A blank line has no such
    // position, and substr would throw on npos, so it starts at 0 instead.
    const std::string word = line.substr(line.find_first_not_of(' ') == std::string::npos ? 0 : line.find_first_not_of(' '));
    // rfind with position 0 can only match at the start of the line. The first three checks are
    // such prefix tests, while the last two search the whole line because those words can follow
    // other text.
    EXPECT_NE(word.rfind("tag ", 0), 0u) << line;
    EXPECT_NE(word.rfind("trailing", 0), 0u) << line;
    EXPECT_NE(word.rfind("event ", 0), 0u) << line;
    EXPECT_EQ(line.find("tag="), std::string::npos) << line;
    EXPECT_EQ(line.find("cmd "), std::string::npos) << line;
  }
}

TEST_F(EmbeddedSong, InstrumentChainsHoldFourToNineteenUnitsHeadedBySourceZero) {
  ASSERT_EQ(song_->instrument_count, 16);
  // Starts above any expected length so that the first instrument replaces it.
  std::size_t shortest = 1000;
  std::size_t longest = 0;
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(song_->instruments[i].graph, nullptr);
    const std::vector<const Unit*> units = chain(i);
    EXPECT_EQ(units.front()->type, UnitType::Value);  // source unit 0
    // The root comes last in the chain, so the instrument's final output is computed after
    // everything that feeds it. With the count check below, where the extra 1 is source unit 0,
    // this shows that the chain leaves no tree unit out.
    EXPECT_EQ(units.back(), song_->instruments[i].graph);
    // Every unit of the tree is evaluated.
    EXPECT_EQ(units.size(), tree(i).size() + 1);
    for (const Unit* u : tree(i)) {
      if (u->type >= UnitType::Add) {
        EXPECT_NE(u->input_a, nullptr) << unit_type_name(u->type);
      }
    }
    shortest = std::min(shortest, units.size());
    longest = std::max(longest, units.size());
  }
  EXPECT_EQ(shortest, 4u);
  EXPECT_EQ(longest, 19u);
}

TEST_F(EmbeddedSong, InstrumentOneIsTheReferenceBell) {
  const std::vector<std::uint8_t> kBell = test::reference_bell_instrument();
  ASSERT_EQ(kBell.size(), 252u);
  const auto data = embedded_song();
  const std::size_t first = 20;  // after "SYNP", bpm, speed, "INST" and the count
  // Instrument records vary in length and follow one another directly, so the start of the second
  // is found by measuring the first.
  const std::size_t second = first + SongWalk(data).instrument_size(first);
  ASSERT_EQ(SongWalk(data).instrument_size(second), 252u);
  EXPECT_TRUE(std::equal(kBell.begin(), kBell.end(), data.begin() + static_cast<std::ptrdiff_t>(second)));
  // The bytes matched above; this checks the order in which the loader linked them for evaluation,
  // with source unit 0 at index 0.
  const std::vector<const Unit*> units = chain(1);
  ASSERT_EQ(units.size(), 5u);
  EXPECT_EQ(units[1]->type, UnitType::Sine);
  EXPECT_EQ(units[2]->type, UnitType::EnvelopeGain);
  EXPECT_EQ(units[3]->type, UnitType::Sine);
  EXPECT_EQ(units[4]->type, UnitType::LowPass);
}

TEST_F(EmbeddedSong, UsesTheNamedUnitTypesAndLeavesOutRampGateAndQuantize) {
  std::map<UnitType, std::vector<const Unit*>> by_type;
  for (int i = 0; i < 16; ++i) {
    for (const Unit* u : tree(i)) by_type[u->type].push_back(u);
  }
  for (UnitType t : {UnitType::LowPass, UnitType::HighPass, UnitType::Notch, UnitType::BandPass, UnitType::Drive,
                     UnitType::SqrtSine, UnitType::EnvelopeGain}) {
    EXPECT_TRUE(by_type.contains(t)) << unit_type_name(t);
  }
  EXPECT_FALSE(by_type.contains(UnitType::RampGate));
  EXPECT_FALSE(by_type.contains(UnitType::Quantize));
  // Indexing a map adds a missing key, so these lookups come after the contains checks, which they
  // could otherwise satisfy by themselves. The values compare exactly: 0.578125 is 37/64, which a
  // float holds without rounding.
  for (const Unit* drive : by_type[UnitType::Drive]) EXPECT_EQ(drive->params[0], 0.578125f);
  for (const Unit* sqrt_sine : by_type[UnitType::SqrtSine]) EXPECT_EQ(sqrt_sine->frequency, 1.0f);
}

TEST_F(EmbeddedSong, ChannelsZeroToTwelveSoundAndTheRestAreSilent) {
  for (int c = 0; c < kChannelCount; ++c) {
    SCOPED_TRACE(c);
    const Channel& ch = song_->channels[c];
    if (c <= 12) {
      // Either level is enough, so a channel heard only through its send bus passes with a volume
      // of 0.
      EXPECT_TRUE(ch.volume > 0 || ch.send_level > 0);
    } else {
      EXPECT_EQ(ch.volume, 0.0f);
      EXPECT_EQ(ch.send_level, 0.0f);
      EXPECT_EQ(ch.send_bus, -1);
    }
  }
}

TEST_F(EmbeddedSong, BusesCarryTheDelaysReverbsAndMasterClip) {
  EXPECT_EQ(song_->send_bus_count, 8);
  // Collects a bus's effects in link order. A bus without effects has a null head and gives an
  // empty list, hence the size assertions before any indexing.
  auto effects = [&](int bus) {
    std::vector<const Effect*> list;
    for (const Effect* e = song_->buses[bus]; e != nullptr; e = e->next) list.push_back(e);
    return list;
  };
  const auto bus0 = effects(0);
  ASSERT_EQ(bus0.size(), 2u);
  EXPECT_EQ(bus0[0]->type, EffectType::MultiTapDelay);
  // The position in this array is the parameter index, so 1.0f / 3 is compared with params[5]. The
  // first value, 44088, equals 24 rows of 1837 frames.
  const std::array<float, 11> taps = {44088, 1, 0.1f, 0.5f, 0.75f, 1.0f / 3, 0.1f, 0.25f, 0.05f, 0.096874997f, 0.796875f};
  for (std::size_t p = 0; p < taps.size(); ++p) EXPECT_EQ(bus0[0]->params[p], taps[p]) << "p" << p;
  EXPECT_EQ(bus0[1]->type, EffectType::Reverb);
  EXPECT_EQ(bus0[1]->params[4], 1.0f);

  const auto bus1 = effects(1);
  ASSERT_EQ(bus1.size(), 3u);
  EXPECT_EQ(bus1[0]->type, EffectType::Flanger);
  EXPECT_EQ(bus1[0]->params[0], 0.0625f);
  EXPECT_EQ(bus1[0]->params[1], 0.1f);
  EXPECT_EQ(bus1[0]->params[2], 0.5f);
  EXPECT_EQ(bus1[0]->params[3], 0.5f);
  EXPECT_EQ(bus1[0]->params[14], 12.0f);
  EXPECT_EQ(bus1[0]->params[15], 37716.0f);
  EXPECT_EQ(bus1[1]->type, EffectType::PingPongDelay);
  // 11022 equals 6 rows of 1837 frames, so a change of tempo in the song would move this value
  // too.
  EXPECT_EQ(bus1[1]->params[0], 11022.0f);
  EXPECT_EQ(bus1[1]->params[1], 0.484375f);
  EXPECT_EQ(bus1[1]->params[2], 0.5546875f);
  EXPECT_EQ(bus1[1]->params[3], 0.8359375f);
  EXPECT_EQ(bus1[2]->type, EffectType::Reverb);

  // A multiset accepts the two values in either order, so the test does not fix which bus has
  // which, yet it still fails if both reverbs share one value.
  std::multiset<float> rooms = {bus0[1]->params[0], bus1[2]->params[0]};
  EXPECT_EQ(rooms, (std::multiset<float>{0.84375f, 1.0f}));
  for (const Effect* reverb : {bus0[1], bus1[2]}) EXPECT_LT(reverb->params[5], 0.5f);  // not frozen

  for (const auto& bus : {bus0, bus1}) {
    for (const Effect* e : bus) {
      EXPECT_EQ(e->level, 1.0f);
      EXPECT_EQ(e->pan, 0.5f);
    }
  }
  for (int b = 2; b < 8; ++b) EXPECT_EQ(song_->buses[b], nullptr) << b;

  const auto master = effects(kMasterBus);
  ASSERT_EQ(master.size(), 1u);
  EXPECT_EQ(master[0]->type, EffectType::SoftClip);
  EXPECT_EQ(master[0]->level, 1.0f);
  EXPECT_EQ(master[0]->pan, 0.546875f);
}

TEST_F(EmbeddedSong, OrderPlaysEachOfFortyOnePatternsOnAtMostFourteenChannels) {
  EXPECT_EQ(song_->pattern_count, 41);
  std::set<std::uint32_t> used(song_->order, song_->order + song_->order_length);
  EXPECT_EQ(used.size(), 41u);
  // With 41 distinct entries and 40 the largest, the order list must use every index from 0 to 40,
  // so no pattern is unused and none is out of range.
  EXPECT_EQ(*used.rbegin(), 40u);
  for (int p = 0; p < song_->pattern_count; ++p) EXPECT_LE(song_->patterns[p]->channel_count, 14) << p;
}

TEST_F(EmbeddedSong, PatternsUseNotesOffsAndThreeSlidesEachWay) {
  std::map<int, int> commands;
  std::map<int, std::set<int>> slide_parameters;
  for (int p = 0; p < song_->pattern_count; ++p) {
    for (int c = 0; c < kChannelCount; ++c) {
      for (const PatternEvent& e : song_->patterns[p]->events[c]) {
        // Events with command 0 are left out of the counts, so they do not add a key to the map.
        if (e.command == 0) continue;
        ++commands[e.command];
        if (e.command == 3 || e.command == 4) slide_parameters[e.command].insert(e.parameter);
      }
    }
  }
  EXPECT_GT(commands[1], 0);
  EXPECT_GT(commands[2], 0);
  EXPECT_EQ(commands[3], 3);
  EXPECT_EQ(commands[4], 3);
  // The lookups above have created keys 1 to 4 even if one was absent, so a size of 4 here means
  // that no other command occurs. An absent one already fails its own count check.
  EXPECT_EQ(commands.size(), 4u);
  std::set<int> both;
  for (const auto& [command, params] : slide_parameters) {
    for (int parameter : params) EXPECT_TRUE(parameter == 195 || parameter == 975) << parameter;
    // The two slide commands are merged, so the final check needs each parameter to occur in at
    // least one of them, not in both.
    both.insert(params.begin(), params.end());
  }
  EXPECT_EQ(both, (std::set<int>{195, 975}));
}

}  // namespace
}  // namespace pellowin
