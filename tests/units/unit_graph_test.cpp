/*
 * Builds unit trees from hand-made song bytes and checks the graph that comes out. The fixture
 * reads a tree into an instrument, then links it into a chain that starts at source 0 and visits
 * inputs before the units that use them. The tests cover that order, the sources that stand in for
 * absent children, and the values derived while loading, such as pitch, envelope steps and filter
 * designs. Others send notes through the linked chain to check per-slot state, or feed malformed
 * and over-deep trees and check the reported reason and offset.
 */
#include "units/unit_graph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "song/song.h"
#include "song/unit_tree_reader.h"
#include "support/song_bytes.h"

namespace pellowin {
namespace {

using test::SongBytes;

// Child flags as stored in a node's second byte: bit 0 announces a first child, bit 1 a second,
// and the children's bytes follow in that order.
constexpr std::uint8_t kFirst = 1, kSecond = 2, kBoth = 3;
// Unit type numbers as they appear in a node's first byte. The tests compare the loaded unit with
// the UnitType names, which checks the mapping between the two.
constexpr std::uint8_t kSine = 5, kSaw = 2, kSqrtSine = 8, kLfoSaw = 10, kAdd = 17, kDrive = 22,
                       kLowPass = 26, kRingMod = 35, kEnvelopeGain = 36, kSampleHold = 37;

// Reads one unit tree into instrument 0 of a fresh song and links its chain.
class GraphTest : public ::testing::Test {
 protected:
  GraphTest() : song_(create_song()), inst_(song_->instruments[0]) {}

  // Reads one tree, links it on success and returns its root. On failure it returns null, leaves
  // the instrument's graph as it was, and keeps the reason and offset in error_ and error_offset_.
  // The graph pointer is overwritten without freeing the old tree, so a test that reads again
  // after a success must first call free_unit_tree and clear inst_.graph.
  Unit* read(const SongBytes& bytes) {
    SongReader reader(bytes.span());
    Unit* root = read_unit_node(reader, inst_);
    error_ = reader.error();
    error_offset_ = reader.error_offset();
    if (root != nullptr) {
      EXPECT_EQ(reader.offset(), bytes.size()) << "a node must consume exactly its bytes";
      inst_.graph = root;
      link_chain(inst_);
    }
    return root;
  }

  // Follows the next links from source 0, so it sees what evaluation will run. Units that are only
  // referenced as inputs do not appear.
  std::vector<Unit*> chain() const {
    std::vector<Unit*> units;
    for (Unit* u = inst_.sources[0]; u != nullptr; u = u->next) units.push_back(u);
    return units;
  }

  std::vector<UnitType> chain_types() const {
    std::vector<UnitType> types;
    for (Unit* u : chain()) types.push_back(u->type);
    return types;
  }

  Unit* source(int i) const { return inst_.sources[i]; }

  // Must stay declared before inst_, which is a reference into this song. Members are initialized
  // in declaration order.
  SongHandle song_;
  Instrument& inst_;
  std::string error_;
  std::size_t error_offset_ = 0;
};

TEST_F(GraphTest, RootOscillatorWithoutChildrenChainsAfterSourceZero) {
  Unit* const src0 = source(0);
  Unit* osc = read(SongBytes().oscillator(kSaw, 0));
  ASSERT_NE(osc, nullptr);
  EXPECT_EQ(chain(), (std::vector<Unit*>{src0, osc}));
  EXPECT_EQ(inst_.sources[0], src0);
  // With no first child, an oscillator takes source 0 as input_a. The source belongs to the
  // instrument and not to the tree.
  EXPECT_EQ(osc->input_a, src0);
  EXPECT_EQ(osc->input_count, 1);
  EXPECT_EQ(osc->next, nullptr);
}

TEST_F(GraphTest, OscillatorWithOnlyASecondChildReadsItAsPhaseModulation) {
  Unit* osc = read(SongBytes().oscillator(kSine, kSecond).oscillator(kSaw, 0));
  ASSERT_NE(osc, nullptr);
  // input_count is 2 although only one child is stored, because the missing first input is filled
  // by source 0. The modulator must come before the oscillator in the chain so that its value is
  // ready.
  EXPECT_EQ(osc->input_count, 2);
  EXPECT_EQ(osc->input_a, source(0));
  ASSERT_NE(osc->input_b, nullptr);
  EXPECT_EQ(osc->input_b->type, UnitType::Saw);
  EXPECT_EQ(chain(), (std::vector<Unit*>{source(0), osc->input_b, osc}));
}

TEST_F(GraphTest, FilterWithOnlyAFirstChildReadsTheFilterEnvelopeSource) {
  Unit* filter = read(SongBytes().processor(kLowPass, kFirst, {0.5f, 0.5f, 0.5f, 0, 1}).oscillator(kSine, 0));
  ASSERT_NE(filter, nullptr);
  // Source 2 fills the missing modulation input, yet input_count stays 1 and the source does not
  // enter the chain.
  EXPECT_EQ(filter->input_b, source(2));
  EXPECT_EQ(filter->input_count, 1);
  EXPECT_EQ(chain_types(), (std::vector<UnitType>{UnitType::Value, UnitType::Sine, UnitType::LowPass}));
}

// A filter whose modulation replays note after note gets the table of designs by the note's
// frame: for 5.9 s of a note when it is an LFO (clocked from the note's start), for the frames of
// the filter envelope's climb and fall when it is that envelope and takes a while to settle.
TEST_F(GraphTest, FiltersWithReplayingModulationGetDesignsByNoteFrame) {
  // 0.25 a step to 1, then 1/128 a step down to 0.5: 69 frames. The default settles in 3.
  const Envelope slow{0, 0, 0.25f, 1.0f / 128, 0.1f, 1.0f, 0.5f};
  // Copied before the loop, because the cases overwrite the instrument's filter envelope.
  const Envelope settles_at_once = inst_.filt;
  struct Case {
    const char* name;
    SongBytes bytes;
    Envelope filter_envelope;
    std::uint32_t replay_frames;  // 0: none
  };
  // For the slow envelope the climb takes 1 / 0.25 = 4 steps and the fall 0.5 * 128 = 64, which
  // with one further frame makes 69. A saw oscillator as modulation gets no table, and neither
  // does a drive under an LFO, since only filters have designs to store.
  const Case cases[] = {
      {"LFO", SongBytes().processor(kLowPass, kBoth, {0.5f, 0.5f, 0.5f, 0, 1}).oscillator(kSine, 0).lfo(kLfoSaw, 0),
       slow, kNoteFrameDesignsMax},
      {"oscillator", SongBytes().processor(kLowPass, kBoth, {0.5f, 0.5f, 0.5f, 0, 1}).oscillator(kSine, 0).oscillator(kSaw, 0),
       slow, 0},
      {"filter envelope, slow", SongBytes().processor(kLowPass, kFirst, {0.5f, 0.5f, 0.5f, 0, 1}).oscillator(kSine, 0),
       slow, 69},
      {"filter envelope, settling at once",
       SongBytes().processor(kLowPass, kFirst, {0.5f, 0.5f, 0.5f, 0, 1}).oscillator(kSine, 0), settles_at_once, 0},
      {"LFO into a drive", SongBytes().processor(kDrive, kBoth, {0.5f}).oscillator(kSine, 0).lfo(kLfoSaw, 0), slow,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Must be set before read, because the table has its final size by the time read returns and
    // that size depends on this envelope.
    inst_.filt = c.filter_envelope;
    Unit* u = read(c.bytes);
    ASSERT_NE(u, nullptr);
    if (c.replay_frames == 0) {
      EXPECT_EQ(u->by_note_frame, nullptr);
    } else {
      ASSERT_NE(u->by_note_frame, nullptr);
      EXPECT_EQ(u->by_note_frame->size, c.replay_frames);
    }
    // Frees the tree before the next case overwrites the graph pointer, and clears the pointer so
    // that it does not refer to freed units.
    free_unit_tree(u);
    inst_.graph = nullptr;
  }
}

TEST_F(GraphTest, ArithmeticChainsFirstSubtreeThenSecondThenItself) {
  Unit* add = read(SongBytes()
                       .arithmetic(kAdd, kBoth)
                       .processor(kDrive, kFirst, {1})
                       .oscillator(kSine, 0)
                       .lfo(kLfoSaw, 0));
  ASSERT_NE(add, nullptr);
  // Each subtree is finished before the next one begins: the sine and its drive, then the LFO,
  // then the add that needs both.
  EXPECT_EQ(chain_types(), (std::vector<UnitType>{UnitType::Value, UnitType::Sine, UnitType::Drive,
                                                  UnitType::LfoSaw, UnitType::Add}));
  EXPECT_EQ(add->input_a->type, UnitType::Drive);
  EXPECT_EQ(add->input_b->type, UnitType::LfoSaw);
  // An LFO without children reads source 0 as its first input and source 1 as its second.
  EXPECT_EQ(add->input_b->input_a, source(0));
  EXPECT_EQ(add->input_b->input_b, source(1));
}

TEST_F(GraphTest, NestedPhaseModulationUnderDriveAndLowPass) {
  // LowPass -> Drive -> S1 (second child S2 (second child S3)).
  Unit* lp = read(SongBytes()
                      .processor(kLowPass, kFirst, {0.5f, 0.5f, 0.5f, 0, 1})
                      .processor(kDrive, kFirst, {0.5f})
                      .oscillator(kSine, kSecond, 1)
                      .oscillator(kSine, kSecond, 2)
                      .oscillator(kSine, 0, 3));
  ASSERT_NE(lp, nullptr);
  const std::vector<Unit*> units = chain();
  // Five nodes from the tree plus source 0.
  ASSERT_EQ(units.size(), 6u);
  Unit* s1 = lp->input_a->input_a;
  Unit* s2 = s1->input_b;
  Unit* s3 = s2->input_b;
  // The innermost modulator runs first, so each sine finds the value of its own modulator already
  // computed.
  EXPECT_EQ(units, (std::vector<Unit*>{source(0), s3, s2, s1, lp->input_a, lp}));
  EXPECT_EQ(s1->input_count, 2);
  EXPECT_EQ(s2->input_count, 2);
  EXPECT_EQ(s3->input_count, 1);
  for (Unit* s : {s1, s2, s3}) EXPECT_EQ(s->input_a, source(0));
  // The octaves 1 to 3 were written as markers in byte order, so they show that each node's
  // parameters landed in the right nesting level.
  EXPECT_EQ(s1->octave, 1.0f);
  EXPECT_EQ(s3->octave, 3.0f);
  EXPECT_EQ(lp->input_b, source(2));
}

TEST_F(GraphTest, SecondChildOfAnLfoIsStoredButNotChained) {
  Unit* lfo = read(SongBytes().lfo(kLfoSaw, kSecond).oscillator(kSaw, 0));
  ASSERT_NE(lfo, nullptr);
  // The child's bytes must still be consumed and the unit kept in input_b, but it is neither
  // counted nor linked, so walking the chain does not reach it.
  EXPECT_EQ(lfo->input_count, 1);
  EXPECT_EQ(lfo->input_b->type, UnitType::Saw);
  EXPECT_EQ(chain_types(), (std::vector<UnitType>{UnitType::Value, UnitType::LfoSaw}));
}

TEST_F(GraphTest, LfoPhaseAboveOneSelectsTheUnipolarForm) {
  struct Case {
    float stored;
    int unipolar;
    float phase;
  };
  // A stored phase above 1 means unipolar with 100 added: 101 gives phase 1, and 1.5 gives 1.5 -
  // 100 = -98.5. Exactly 1 is still bipolar, and negative phases pass through unchanged.
  for (const Case c : {Case{1.0f, 0, 1.0f}, Case{100.0f, 1, 0.0f}, Case{101.0f, 1, 1.0f}, Case{1.5f, 1, -98.5f},
                       Case{-3.0f, 0, -3.0f}}) {
    Unit* lfo = read(SongBytes().lfo(kLfoSaw, 0, 1, 10, c.stored));
    ASSERT_NE(lfo, nullptr);
    EXPECT_EQ(lfo->unipolar, c.unipolar) << c.stored;
    EXPECT_EQ(lfo->phase, c.phase) << c.stored;
    free_unit_tree(inst_.graph);
    inst_.graph = nullptr;
  }
  Unit* nan_phase = read(SongBytes().lfo(kLfoSaw, 0, 1, 10, std::nanf("")));
  ASSERT_NE(nan_phase, nullptr);
  // Any ordered comparison with NaN is false, so a NaN phase does not count as above 1.
  EXPECT_EQ(nan_phase->unipolar, 0);
}

TEST(ComputePitch, OctaveSemitoneAndFineInterpolateBetweenSemitones) {
  struct Case {
    float octave, semitone, fine;
    double expected;
    double tolerance;
  };
  // Fine is hundredths of the way, in a straight line in Hz, to the next semitone. For fine 5 at
  // 3520 Hz the next semitone is 3729.31, and 5% of the gap gives 3530.47; an exponential cent
  // scale would give about 3530.18 and fail. For semitone 11 the upper neighbour is the next
  // octave: 1661.22 + 0.95 * 98.78 = 1755.06.
  const Case cases[] = {{3, 0, 0, 3520.0, 0.0}, {3, 0, 5, 3530.47, 0.005}, {1, 11, 95, 1755.06, 0.005},
                        {0, 0, 0, 440.0, 0.0},  {2, 0, 0, 1760.0, 0.0}};
  for (const Case& c : cases) {
    Unit* u = create_unit(UnitType::Sine);
    u->octave = c.octave;
    u->semitone = c.semitone;
    u->fine = c.fine;
    compute_pitch(*u);
    EXPECT_NEAR(u->frequency, c.expected, c.tolerance) << c.octave << " " << c.semitone << " " << c.fine;
    // These units are not attached to an instrument, so the test deletes them itself.
    delete u;
  }
  Unit* a = create_unit(UnitType::Saw);
  Unit* b = create_unit(UnitType::Saw);
  a->fine = 100;
  b->semitone = 1;
  compute_pitch(*a);
  compute_pitch(*b);
  // Fine 100 has to land exactly on the next semitone, without rounding noise, hence the exact
  // comparison.
  EXPECT_EQ(a->frequency, b->frequency);
  delete a;
  delete b;
}

TEST_F(GraphTest, StoredFrequencyIsKeptOnlyBySqrtSine) {
  Unit* sq = read(SongBytes().oscillator(kSqrtSine, 0, 3, 0, 0, 1, /*frequency=*/1.0f));
  ASSERT_NE(sq, nullptr);
  EXPECT_EQ(sq->frequency, 1.0f);
  free_unit_tree(inst_.graph);
  inst_.graph = nullptr;
  Unit* saw = read(SongBytes().oscillator(kSaw, 0, 3, 0, 0, 1, /*frequency=*/123.0f));
  ASSERT_NE(saw, nullptr);
  // The stored 123 is discarded and the pitch recomputed from octave 3: 440 * 2^3 = 3520.
  EXPECT_EQ(saw->frequency, 3520.0f);
}

TEST_F(GraphTest, ProcessorSetUpDerivesStepsAndFilterTemplate) {
  Unit* env = read(SongBytes()
                       .processor(kEnvelopeGain, kFirst, {16960, 12288, 4096, 1.0f, 0.5f, 0, 0, 0, 0, 0, 0, 0, 9, 9, 9, 9})
                       .oscillator(kSine, 0));
  ASSERT_NE(env, nullptr);
  // Lengths in samples become steps per sample in params 13 to 15, replacing the stored 9s. The
  // division is done in double and rounded once to float, so the exact comparison depends on that
  // order.
  EXPECT_EQ(env->params[13], float(1.0 / 16960));
  EXPECT_EQ(env->params[14], float(1.0 / 12288));
  EXPECT_EQ(env->params[15], float(1.0 / 4096));
  EXPECT_EQ(env->params[12], 9.0f);  // not derived: stays as stored
  free_unit_tree(inst_.graph);
  inst_.graph = nullptr;

  Unit* ring = read(SongBytes().processor(kRingMod, kFirst, {2, 3, 0.5f, 0, 1, 0, 0, 0, 0, 0, 0, 0, 7, 7, 7, 7})
                        .oscillator(kSine, 0));
  ASSERT_NE(ring, nullptr);
  // The carrier is (2 * 160 + 3) * 100 = 32300 Hz, and 628.31854 is 2π * 100, which gives about
  // 4.602 radians per sample. Doing the arithmetic in float could change the last bit.
  EXPECT_EQ(ring->params[15], float((2.0 * 160 + 3) * double(628.31854f) / 44100));
  EXPECT_EQ(ring->params[14], float(0.5 * double(0.95f)));
  // The feedback setting is scaled by 0.95, which keeps the loop gain below 1 for settings up to
  // 1.
  EXPECT_EQ(ring->params[13], 0.0f);
  // Ring modulation clears params 12 and 13 even though the song stored 7 there, whereas the
  // envelope unit keeps its stored param 12.
  EXPECT_EQ(ring->params[12], 0.0f);
  free_unit_tree(inst_.graph);
  inst_.graph = nullptr;

  Unit* lp = read(SongBytes().processor(kLowPass, kFirst, {0.5f, 0.25f, 0.75f, 0.1f, 0.6f}).oscillator(kSine, 0));
  ASSERT_NE(lp, nullptr);
  EXPECT_EQ(lp->template_section.gain, 0.75f);
  EXPECT_EQ(lp->mix, 0.6f);
  Biquad expected{};
  // The reference design repeats the loader's steps: p0 goes through cutoff_map, 1 is added in
  // double, and p1 is passed as the third argument. The results are compared exactly.
  design_low_pass(expected, float(double(cutoff_map(0.5f)) + 1), 0.25f);
  EXPECT_EQ(lp->template_section.b0, expected.b0);
  EXPECT_EQ(lp->template_section.a2, expected.a2);
  // Every section has to start with the template's gain and coefficients, because each voice slot
  // filters with its own sections.
  for (const Biquad& s : lp->sections) {
    EXPECT_EQ(s.gain, 0.75f);
    EXPECT_EQ(s.b1, expected.b1);
  }
}

TEST_F(GraphTest, NoteOnAndOffTouchOnlyTheirSlot) {
  // Three units with per-slot state are stacked in one chain, so a single note call from source 0
  // has to reach all of them.
  Unit* hold = read(SongBytes()
                        .processor(kSampleHold, kFirst, {0.5f, 4})
                        .processor(kEnvelopeGain, kFirst, {4, 8, 16, 1.0f, 0.5f})
                        .processor(kLowPass, kFirst, {0.5f, 0.5f, 0.5f, 0, 1})
                        .oscillator(kSine, 0));
  ASSERT_NE(hold, nullptr);
  Unit* env = hold->input_a;
  Unit* lp = env->input_a;
  // Fills every slot with values that a reset would visibly change. A filter has two sections per
  // slot, 2s and 2s + 1, so slot 3 owns sections 6 and 7.
  for (int s = 0; s < kVoiceSlots; ++s) {
    hold->slot_state[s].word[0] = 3.0f;  // counter
    hold->slot_state[s].word[1] = 0.7f;  // held value
    env->slot_state[s].envelope = Envelope{kEnvelopeSustain, 0.5f, 0, 0, 0, 1, 0.5f};
    lp->sections[2 * s].x0 = 1.0f;
    lp->sections[2 * s + 1].y0 = 1.0f;
  }
  unit_note_on(inst_.sources[0], 3);
  for (int s = 0; s < kVoiceSlots; ++s) {
    const bool on = s == 3;
    EXPECT_EQ(hold->slot_state[s].word[0], on ? 0.0f : 3.0f) << s;
    // The held value survives note-on even in the slot that starts; only the counter beside it is
    // cleared.
    EXPECT_EQ(hold->slot_state[s].word[1], 0.7f) << s;
    EXPECT_EQ(env->slot_state[s].envelope.state, on ? kEnvelopeAttack : kEnvelopeSustain) << s;
    EXPECT_EQ(lp->sections[2 * s].x0, on ? 0.0f : 1.0f) << s;
    EXPECT_EQ(lp->sections[2 * s + 1].y0, on ? 0.0f : 1.0f) << s;
  }
  const Envelope& started = env->slot_state[3].envelope;
  EXPECT_EQ(started.value, 0.0f);
  // The steps are the reciprocals of the stored lengths 4, 8 and 16. They replace the zeros that
  // the setup loop put into the envelope.
  EXPECT_EQ(started.attack, 0.25f);
  EXPECT_EQ(started.decay, 0.125f);
  EXPECT_EQ(started.release, 0.0625f);
  EXPECT_EQ(started.peak, 1.0f);
  EXPECT_EQ(started.sustain, 0.5f);

  unit_note_off(inst_.sources[0], 5);
  for (int s = 0; s < kVoiceSlots; ++s) {
    // Slot 3 must still be in attack: releasing slot 5 may not disturb a note that is running in
    // another slot.
    EXPECT_EQ(env->slot_state[s].envelope.state, s == 5 ? kEnvelopeRelease : (s == 3 ? kEnvelopeAttack : kEnvelopeSustain));
  }
  // Note-off does not reset the sample-and-hold counter; only note-on does.
  EXPECT_EQ(hold->slot_state[5].word[0], 3.0f);
}

TEST_F(GraphTest, GraphlessInstrumentEvaluatesSourceZeroAlone) {
  source(0)->value = 12.5f;
  source(0)->slot = 6;
  // With nothing linked after it, source 0 is also the last unit, so its preset value comes back
  // as the result and its slot stays as set.
  EXPECT_EQ(evaluate_chain(inst_.sources[0]), 12.5f);
  EXPECT_EQ(source(0)->slot, 6);
  EXPECT_EQ(source(0)->next, nullptr);
}

TEST_F(GraphTest, BadNodesFailWithReasonAndOffset) {
  struct Case {
    const char* name;
    SongBytes bytes;
    const char* message;
    std::size_t offset;
  };
  // Offsets follow from node sizes: an oscillator takes 2 bytes plus 24 of parameters, a processor
  // 2 plus 64. A bad type or bad flags are reported at the start of that node, so two drives put
  // the bad third node at 2 * 66 = 132. Truncation is reported where the data runs out: 2 + 3 * 4
  // = 14.
  const Case cases[] = {
      {"type 0", SongBytes().u8s({0, 0}), "unit type 0 is outside 1 to 37", 0},
      {"type 38 as a child", SongBytes().oscillator(kSine, kSecond).u8s({38, 0}), "unit type 38 is outside 1 to 37", 26},
      {"type 255 deep", SongBytes().processor(kDrive, kFirst).processor(kDrive, kFirst).u8s({255, 0}),
       "unit type 255 is outside 1 to 37", 132},
      {"arithmetic with one child", SongBytes().arithmetic(kAdd, kFirst).oscillator(kSine, 0),
       "Add unit needs both a first and a second input (flags 1)", 0},
      {"processor without first child", SongBytes().processor(kLowPass, kSecond).lfo(kLfoSaw, 0),
       "LowPass unit needs a first input (flags 2)", 0},
      {"truncated params", SongBytes().u8s({kSine, 0}).f32s({3, 0, 0}), "song data ends early", 14},
      {"missing child", SongBytes().oscillator(kSine, kFirst), "song data ends early", 26},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read(c.bytes), nullptr) << c.name;
    EXPECT_NE(error_.find(c.message), std::string::npos) << c.name << ": " << error_;
    EXPECT_EQ(error_offset_, c.offset) << c.name;
  }
}

TEST_F(GraphTest, NestingDeeperThanTheLimitIsRefused) {
  SongBytes deep;
  // Goes several levels past the limit, so this checks that deep nesting is refused but not the
  // exact depth at which refusal begins.
  for (int i = 0; i < kMaxUnitTreeDepth + 5; ++i) deep.processor(kDrive, kFirst);
  deep.oscillator(kSine, 0);
  EXPECT_EQ(read(deep), nullptr);
  EXPECT_NE(error_.find("nested deeper than"), std::string::npos) << error_;

  SongBytes ok;
  // One drive fewer than the limit plus the sine gives exactly kMaxUnitTreeDepth levels, which
  // must still load.
  for (int i = 0; i < kMaxUnitTreeDepth - 1; ++i) ok.processor(kDrive, kFirst);
  ok.oscillator(kSine, 0);
  ASSERT_NE(read(ok), nullptr) << error_;
  // One chain entry for each level, plus source 0 at the front.
  EXPECT_EQ(chain().size(), static_cast<std::size_t>(kMaxUnitTreeDepth + 1));
}

}  // namespace
}  // namespace pellowin
