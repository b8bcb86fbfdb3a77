/*
 * Checks how one sequencer channel turns pattern events into voices, envelopes, slides and mixed
 * samples. A typical test builds a song with a chosen number of frames per row, writes events into
 * rows, renders a block, then compares the output frames and the state left in channel, voice and
 * instrument. Consecutive renders continue from the song position the previous one left, so the
 * split into blocks is part of what is tested. Samples are compared for exact equality, so the
 * expected values repeat the same roundings to float, in the same order.
 */
#include "sequencer/channel_player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sequencer/sequencer_fixture.h"

namespace pellowin {
namespace {

using test::kFlatAmp;
using test::make_song;
using test::play_channel;
using test::reference_glide_phase;
using test::reference_phase;
using test::set_event;
using test::slide_parameter;

// Gives instrument `index` a graph of one EnvelopeGain over source 0, so that the
// note on and note off calls on its slots can be observed in the unit's slot state.
Unit* give_envelope_gain_graph(Song& song, int index) {
  Instrument& inst = song.instruments[index];
  Unit* eg = create_unit(UnitType::EnvelopeGain);
  // Source 0 carries the voice's phase, so the unit has a real signal to scale.
  eg->input_a = inst.sources[0];
  // Attack over 10 steps, decay and release so slow that a released slot stays in release.
  eg->params[0] = 10.0f;
  eg->params[1] = 1.0e6f;
  eg->params[2] = 1.0e6f;
  eg->params[3] = 1.0f;
  eg->params[4] = 0.5f;
  init_unit(*eg);
  inst.graph = eg;
  link_chain(inst);
  // The flat envelope falls from 1 to 0 in four release frames. Giving it to the filter envelope
  // too makes both run out on the same frame, which the retrigger test asserts before it goes on.
  inst.amp = kFlatAmp;
  inst.filt = kFlatAmp;
  return eg;
}

// Reads the state of the unit's own envelope for one slot, which is separate from the amplitude
// and filter envelopes held in the voice. It is 0 for a slot that no note has touched yet.
std::int32_t slot_envelope_state(const Unit& eg, int slot) { return eg.slot_state[slot].envelope.state; }

// ---------------------------------------------------------------------------
// Pitch and phase of a voice

struct PhaseCase {
  // Semitones above note 0, which runs at 440 cycles per second: note 12 doubles that to 880.
  int note;
  std::int32_t frame_count;
  float expected;  // 0: take the reference formula
};

class VoicePhase : public ::testing::TestWithParam<PhaseCase> {};

// The phase is a running count of cycles that does not wrap, so after 44100 samples note 0 stands
// at exactly 440. Rendering frame_count + 1 frames makes frame_count the index of the last frame,
// which is why the instrument's sources still hold that frame's phase and sample count afterwards.
TEST_P(VoicePhase, GraphlessInstrumentOutputsTheNotesPhase) {
  const PhaseCase c = GetParam();
  // A row of 100000 frames is longer than the largest case, so the whole render stays in row 0 and
  // no second event or pattern wrap can interfere.
  SongHandle song = make_song(100000);
  song->channels[0].volume = 1.0f;
  song->channels[0].pan = 0.0f;  // left gain 1, right gain 0: the left output is the voice itself
  set_event(*song, 0, 0, 0, kCommandNote, c.note);
  const std::vector<StereoFrame> out = play_channel(*song, 0, c.frame_count + 1);
  const float expected = c.expected != 0.0f ? c.expected : reference_phase(c.note, c.frame_count);
  EXPECT_EQ(out[c.frame_count].left, expected);
  EXPECT_EQ(out[c.frame_count].right, 0.0f);
  EXPECT_EQ(song->instruments[0].sources[0]->value, expected);
  EXPECT_EQ(song->instruments[0].sources[1]->value, static_cast<float>(c.frame_count));
}

// Sample counts 6, 17 and 12343 are ones where dividing by 44100 and multiplying by
// the single-precision 1/44100 round to different times.
INSTANTIATE_TEST_SUITE_P(Notes, VoicePhase,
                         ::testing::Values(PhaseCase{0, 44100, 440.0f}, PhaseCase{12, 44100, 880.0f},
                                           PhaseCase{7, 6, 0.0f}, PhaseCase{7, 17, 0.0f},
                                           PhaseCase{3, 12343, 0.0f}, PhaseCase{0, 1, 0.0f}));

TEST(VoicePhase, TimeIsATrueDivisionNotAMultiplicationByTheRoundedReciprocal) {
  // Guards the reference itself: at these counts the two ways of forming t differ.
  for (std::int32_t n : {6, 17, 12343}) {
    const float divided = static_cast<float>(n / 44100.0);
    const float multiplied = static_cast<float>(n * static_cast<double>(kInvSampleRate));
    EXPECT_NE(divided, multiplied) << n;
  }
}

// ---------------------------------------------------------------------------
// Gains

struct GainCase {
  float pan;
  float volume;
  float send_level;
  ChannelGains expected;
};

class Gains : public ::testing::TestWithParam<GainCase> {};

// The master gains are the square roots of 1 - pan and pan, each times the volume. The send gains
// are 1 - pan and pan times the send level. With pan 0.25, volume 1 and send level 1, that gives
// sqrt(0.75) = 0.8660254 and sqrt(0.25) = 0.5 for the master, and 0.75 and 0.25 for the send.
TEST_P(Gains, EqualPowerMasterAndLinearSendGains) {
  const GainCase c = GetParam();
  Channel ch{};
  ch.pan = c.pan;
  ch.volume = c.volume;
  ch.send_level = c.send_level;
  const ChannelGains g = channel_gains(ch);
  EXPECT_EQ(g.left, c.expected.left);
  EXPECT_EQ(g.right, c.expected.right);
  EXPECT_EQ(g.send_left, c.expected.send_left);
  EXPECT_EQ(g.send_right, c.expected.send_right);
}

INSTANTIATE_TEST_SUITE_P(
    Pans, Gains,
    ::testing::Values(GainCase{0.0f, 1.0f, 0.6f, {1.0f, 0.0f, 0.6f, 0.0f}},
                      GainCase{0.5f, 1.0f, 0.6f, {0.70710677f, 0.70710677f, 0.3f, 0.3f}},
                      GainCase{1.0f, 1.0f, 0.6f, {0.0f, 1.0f, 0.0f, 0.6f}},
                      // The volume scales the rounded square root; the send ignores the volume.
                      GainCase{0.5f, 0.8f, 0.6f, {0.70710677f * 0.8f, 0.70710677f * 0.8f, 0.3f, 0.3f}},
                      GainCase{0.25f, 1.0f, 1.0f, {0.8660254f, 0.5f, 0.75f, 0.25f}}));

// Pan is left as make_song sets it, and equal output on both sides shows that this is the centre.
TEST(Gains, CentredChannelAddsTheVoiceAtSquareRootOfHalfToBothSides) {
  SongHandle song = make_song(100000);
  song->channels[0].volume = 1.0f;
  set_event(*song, 0, 0, 0, kCommandNote, 0);
  const std::vector<StereoFrame> out = play_channel(*song, 0, 50);
  for (std::int32_t n = 1; n < 50; ++n) {
    // The product is formed in double and rounded to float once. Multiplying in float could differ
    // in the last bit and fail the exact comparison.
    const float expected = static_cast<float>(static_cast<double>(reference_phase(0, n)) * 0.70710677f);
    EXPECT_EQ(out[n].left, expected) << n;
    EXPECT_EQ(out[n].right, expected) << n;
  }
}

// ---------------------------------------------------------------------------
// Sends and the frozen channel

TEST(ChannelSend, VolumeZeroChannelIsHeardOnlyThroughItsSend) {
  // With the volume at zero, a nonzero send level on a bus that has an effect still has to run the
  // voice, so the master output stays silent while the bus input fills.
  SongHandle song = make_song(100000);
  Effect* bus = test::add_pass_through(*song, 2);
  Channel& ch = song->channels[0];
  ch.volume = 0.0f;
  ch.pan = 0.25f;
  ch.send_level = 0.5f;
  ch.send_bus = 2;
  set_event(*song, 0, 0, 0, kCommandNote, 0);
  const std::vector<StereoFrame> out = play_channel(*song, 0, 64);
  for (std::int32_t n = 0; n < 64; ++n) {
    EXPECT_EQ(out[n].left, 0.0f) << n;
    EXPECT_EQ(out[n].right, 0.0f) << n;
    // The amplitude envelope is still 0 on frame 0 and reaches its peak with the step after it, so
    // the voice is scaled by 0 once and by 1 from then on. The send gains are 0.75 * 0.5 = 0.375
    // on the left and 0.25 * 0.5 = 0.125 on the right.
    const double y = reference_phase(0, n) * (n == 0 ? 0.0 : 1.0);
    EXPECT_EQ(bus->input[n].left, static_cast<float>(y * 0.375f)) << n;
    EXPECT_EQ(bus->input[n].right, static_cast<float>(y * 0.125f)) << n;
  }
  // Keeps the loop above from passing on a bus that received nothing but zeros.
  EXPECT_GT(bus->input[63].left, 0.0f);
}

// A nonzero send level alone keeps the channel running, whether or not the bus has an effect to
// receive it: the voice still counts all 20 frames, so its phase and envelopes stay in time.
TEST(ChannelSend, SendToAnEmptyBusPlaysTheVoicesUnheard) {
  SongHandle song = make_song(100000);
  Channel& ch = song->channels[0];
  ch.send_level = 1.0f;
  ch.send_bus = 3;  // no effect on bus 3
  set_event(*song, 0, 0, 0, kCommandNote, 0);
  const std::vector<StereoFrame> out = play_channel(*song, 0, 20);
  for (const StereoFrame& f : out) EXPECT_EQ(f.left + f.right, 0.0f);
  EXPECT_EQ(ch.voices[0].state, 1);
  EXPECT_EQ(ch.voices[0].frame_count, 20);
}

TEST(FrozenChannel, WithoutVolumeOrSendNothingMovesAndTheBlocksEventsAreLost) {
  SongHandle song = make_song(8);
  Channel& ch = song->channels[0];
  ch.volume = 1.0f;
  set_event(*song, 0, 0, 0, kCommandNote, 0);
  set_event(*song, 0, 0, 1, kCommandNote, 5);
  play_channel(*song, 0, 4);
  ASSERT_EQ(ch.voices[0].frame_count, 4);

  ch.volume = 0.0f;
  // A copy, not a reference, so that the value from before the frozen block survives for the
  // comparison.
  const Envelope amp_before = ch.voices[0].amp_env;
  // Covers frames 4 to 11, and row 1 begins at frame 8. The song position moves on through the
  // block although the channel does not.
  std::vector<StereoFrame> out = play_channel(*song, 0, 8);  // row 1 starts inside this block
  EXPECT_EQ(ch.voices[0].frame_count, 4);
  EXPECT_EQ(ch.voices[0].amp_env.value, amp_before.value);
  EXPECT_EQ(ch.current_voice, 0);
  EXPECT_EQ(ch.voices[1].state, 0);
  for (const StereoFrame& f : out) EXPECT_EQ(f.left + f.right, 0.0f);

  ch.volume = 1.0f;
  // Starts at frame 12, sample 4 of row 1, so the row's first sample has passed and its note
  // cannot start any more. Voice 0 resumes where it stopped: 4 + 8 = 12 frames.
  out = play_channel(*song, 0, 8);
  EXPECT_EQ(ch.voices[0].frame_count, 12);
  EXPECT_EQ(ch.voices[0].note, 0);
  EXPECT_EQ(ch.voices[1].state, 0) << "the note of row 1 was lost with the frozen block";
}

// Whether a channel is frozen is decided once per block, from the volume at its start. A slide
// that reaches zero inside a block therefore leaves the voice counting to frame 1500, and only the
// next block finds the channel frozen.
TEST(FrozenChannel, VolumeSlidToZeroPlaysToTheEndOfTheBlockThenFreezes) {
  SongHandle song = make_song(1000);
  Channel& ch = song->channels[0];
  ch.volume = 1.0f;
  ch.pan = 0.0f;
  set_event(*song, 0, 0, 0, kCommandNote, 0);
  // A slide over zero rows needs two frames. Frame 1000 leaves the volume at 1, frame 1001 is
  // still mixed at 1 and then sets the volume to 0, so frame 1002 is the first silent one.
  set_event(*song, 0, 0, 1, kCommandVolumeTo, -1, 0, slide_parameter(0, 0));
  const std::vector<StereoFrame> out = play_channel(*song, 0, 1500);
  EXPECT_EQ(ch.volume, 0.0f);
  EXPECT_EQ(ch.voices[0].frame_count, 1500);
  EXPECT_NE(out[1001].left, 0.0f);  // gain of the frame before the slide completed
  for (std::int32_t n = 1002; n < 1500; ++n) EXPECT_EQ(out[n].left, 0.0f) << n;
  play_channel(*song, 0, 100);
  EXPECT_EQ(ch.voices[0].frame_count, 1500);
}

TEST(ChannelEvents, EventsApplyOnlyAtTheFirstSampleOfTheirRow) {
  SongHandle song = make_song(10);
  song->channels[0].volume = 1.0f;
  set_event(*song, 0, 0, 1, kCommandNote, 0);
  // The last two members are the row and the sample within it. Starting at sample 3 of a 10-frame
  // row, the 7 frames run exactly to the row's end without meeting sample 0 of any row.
  song->position = SongPosition{0, 1, 3};
  play_channel(*song, 0, 7);  // to the end of row 1
  EXPECT_EQ(song->channels[0].voices[0].state, 0);
  song->position = SongPosition{0, 1, 0};
  play_channel(*song, 0, 1);
  EXPECT_EQ(song->channels[0].voices[0].state, 1);
}

// ---------------------------------------------------------------------------
// Voices, the ring and slots

TEST(VoiceRing, ANoteOnTheNextRowTakesTheNextVoiceWhileTheFirstReleases) {
  SongHandle song = make_song(4);
  Channel& ch = song->channels[0];
  ch.volume = 1.0f;
  ch.pan = 0.0f;
  set_event(*song, 0, 0, 0, kCommandNote, 0);
  set_event(*song, 0, 0, 1, kCommandNote, 12);
  const std::vector<StereoFrame> out = play_channel(*song, 0, 8);
  // Voice 0 was still playing when the second note arrived, so the channel moved on to the next
  // voice and the instrument handed out its next free slot.
  EXPECT_EQ(ch.current_voice, 1);
  EXPECT_EQ(ch.voices[1].note, 12);
  EXPECT_EQ(ch.voices[1].slot, 1);
  // An envelope that has run out does not end its voice at once. The release steps after frames 4
  // to 7 bring it from 1 to 0, and the voice notices only on the following frame. Until then its
  // state stays 1 and its slot stays busy.
  EXPECT_EQ(ch.voices[0].state, 1);
  EXPECT_EQ(ch.voices[0].amp_env.state, kEnvelopeIdle);  // released over 4 frames
  EXPECT_EQ(song->instruments[0].slot_busy[0], 1);
  EXPECT_EQ(song->instruments[0].slot_busy[1], 1);
  // Frame 4: the old voice still at full amplitude, the new one at 0.
  EXPECT_EQ(out[4].left, reference_phase(0, 4));
  // Frames 5..7: the release of voice 0 (0.75, 0.5, 0.25) plus voice 1, added in voice order.
  const float release[] = {0.75f, 0.5f, 0.25f};
  for (int k = 0; k < 3; ++k) {
    const std::int32_t n = 5 + k;
    // Each voice's sample is rounded to float before it is added to the mix, and the sum is
    // rounded again. Folding both steps into one expression in double could change the last bit.
    const float y0 = static_cast<float>(static_cast<double>(release[k]) * reference_phase(0, n));
    const float expected = static_cast<float>(static_cast<double>(y0) + reference_phase(12, k + 1));
    EXPECT_EQ(out[n].left, expected) << n;
  }

  // The release ended after frame 7: the voice ends and frees its slot at frame 8.
  play_channel(*song, 0, 1);
  EXPECT_EQ(ch.voices[0].state, 0);
  EXPECT_EQ(song->instruments[0].slot_busy[0], 0);
  EXPECT_EQ(song->instruments[0].slot_busy[1], 1);
}

// Note off at frame 4 lets the release finish after frame 7, and the voice ends on frame 8, well
// before the note at frame 12. Because the current voice is then free, the ring does not advance
// and slot 0 is handed out again. The 13th frame is the new note's first, hence a frame count of
// 1.
TEST(VoiceRing, ANoteAfterThePreviousVoiceEndedReusesThatVoiceAndSlot) {
  SongHandle song = make_song(4);
  Channel& ch = song->channels[0];
  ch.volume = 1.0f;
  set_event(*song, 0, 0, 0, kCommandNote, 0);
  set_event(*song, 0, 0, 1, kCommandNoteOff);
  set_event(*song, 0, 0, 3, kCommandNote, 9);
  play_channel(*song, 0, 13);
  EXPECT_EQ(ch.current_voice, 0);
  EXPECT_EQ(ch.voices[0].state, 1);
  EXPECT_EQ(ch.voices[0].note, 9);
  EXPECT_EQ(ch.voices[0].slot, 0);
  EXPECT_EQ(ch.voices[0].frame_count, 1);
  EXPECT_EQ(ch.voices[1].state, 0);
}

TEST(VoiceRing, TheNinthOverlappingNoteTakesOverTheOldestVoiceWithSlotZero) {
  SongHandle song = make_song(2);
  // With this envelope in place of the flat one, released voices keep sounding past the end of the
  // test. All eight voices and slots are therefore still in use when the ninth note arrives.
  song->instruments[0].amp = Envelope{kEnvelopeIdle, 0.0f, 1.0f, 0.0f, 1.0e-6f, 1.0f, 1.0f};
  Channel& ch = song->channels[0];
  ch.volume = 1.0f;
  for (int row = 0; row < 9; ++row) set_event(*song, 0, 0, row, kCommandNote, row);
  // Nine rows of 2 frames. The ninth note moves the ring from voice 7 back to voice 0, whose frame
  // count starts over and reaches 2.
  play_channel(*song, 0, 18);
  EXPECT_EQ(ch.current_voice, 0);
  EXPECT_EQ(ch.voices[0].note, 8);
  EXPECT_EQ(ch.voices[0].slot, 0) << "all eight slots were busy";
  EXPECT_EQ(ch.voices[0].frame_count, 2);
  for (int v = 1; v < 8; ++v) {
    EXPECT_EQ(ch.voices[v].state, 1) << v;
    EXPECT_EQ(ch.voices[v].note, v) << v;
    EXPECT_EQ(ch.voices[v].slot, v) << v;
  }
  for (int s = 0; s < 8; ++s) EXPECT_EQ(song->instruments[0].slot_busy[s], 1) << s;
}

TEST(VoiceRing, ReleasingAnEndedVoiceReleasesItsOldSlotEvenIfAnotherVoiceNowHoldsIt) {
  SongHandle song = make_song(4);
  // Both channels play instrument 1, so they draw on the same eight slots and share the slot state
  // of this one unit.
  const Unit* eg = give_envelope_gain_graph(*song, 1);
  song->channels[0].volume = 1.0f;
  song->channels[1].volume = 1.0f;
  set_event(*song, 0, 0, 0, kCommandNote, 0, 1);
  set_event(*song, 0, 0, 1, kCommandNoteOff);
  set_event(*song, 0, 1, 2, kCommandNote, 0, 1);
  set_event(*song, 0, 0, 3, kCommandNote, 4, 1);
  // Room for four stereo frames of interleaved 16-bit samples, which is one row.
  std::vector<std::int16_t> pcm(8);
  // Row 0 starts channel 0's note in slot 0 and row 1 releases it. In row 2 that voice ends and
  // frees slot 0, and channel 1's note takes the slot in the same row.
  for (int row = 0; row < 3; ++row) render_block(*song, pcm.data(), 4);
  ASSERT_EQ(song->channels[0].voices[0].state, 0);
  ASSERT_EQ(song->channels[1].voices[0].slot, 0);
  // The unit's attack takes 10 steps and channel 1's note has made 4, so the slot would still be
  // in attack after one more frame. A release state there can only come from the event of row 3.
  ASSERT_EQ(slot_envelope_state(*eg, 0), kEnvelopeAttack);

  render_block(*song, pcm.data(), 1);  // row 3, sample 0
  EXPECT_EQ(slot_envelope_state(*eg, 0), kEnvelopeRelease) << "channel 1's note lost its slot state";
  EXPECT_EQ(song->channels[0].current_voice, 0);
  // Slot 0 is still marked busy by channel 1, so the new note gets slot 1, while the ring stays on
  // voice 0 because that voice had ended.
  EXPECT_EQ(song->channels[0].voices[0].slot, 1);
  EXPECT_EQ(slot_envelope_state(*eg, 1), kEnvelopeAttack);
  EXPECT_EQ(song->channels[1].voices[0].state, 1);
}

// ---------------------------------------------------------------------------
// Retrigger and note off

TEST(Retrigger, RestartsTheEnvelopesOfThePlayingVoiceWithoutRestartingItsPhase) {
  SongHandle song = make_song(4);
  const Unit* eg = give_envelope_gain_graph(*song, 1);
  Channel& ch = song->channels[0];
  ch.volume = 1.0f;
  set_event(*song, 0, 0, 0, kCommandNote, 3, 1);
  set_event(*song, 0, 0, 2, kCommandNoteOff);
  // A note command with note -1 is a retrigger. Instrument 7 is given only to show that the voice
  // keeps instrument 1.
  set_event(*song, 0, 0, 3, kCommandNote, -1, 7);
  // Note off at frame 8 lets both envelopes run out after frame 11, the last one rendered here.
  // Rendering stops just before the frame on which the voice would end, and the row's event is
  // applied before that check.
  play_channel(*song, 0, 12);
  const Voice& v = ch.voices[0];
  ASSERT_EQ(v.amp_env.state, kEnvelopeIdle);
  ASSERT_EQ(v.filter_env.state, kEnvelopeIdle);
  ASSERT_EQ(slot_envelope_state(*eg, 0), kEnvelopeRelease);

  play_channel(*song, 0, 1);  // row 3: the voice had not ended yet, so it is retriggered
  EXPECT_EQ(v.state, 1);
  // Both restarted from 0 in attack; their attack of 1 reaches the peak on the first step.
  EXPECT_EQ(v.amp_env.state, kEnvelopeDecay);
  EXPECT_EQ(v.amp_env.value, 1.0f);
  EXPECT_EQ(v.filter_env.state, kEnvelopeDecay);
  EXPECT_EQ(v.filter_env.value, 1.0f);
  EXPECT_EQ(slot_envelope_state(*eg, 0), kEnvelopeAttack);
  EXPECT_EQ(v.note, 3);
  EXPECT_EQ(v.instrument, 1) << "the retrigger's instrument is ignored";
  // The count runs on from 12, and the source holds the phase of frame 12. A restarted voice would
  // show a count of 1 and a phase of 0.
  EXPECT_EQ(v.frame_count, 13);
  EXPECT_EQ(ch.current_voice, 0);
  EXPECT_EQ(song->instruments[1].sources[0]->value, reference_phase(3, 12));
}

// Neither the voice nor the slots may change: instrument -1 is what a voice holds before its first
// note, and a slot marked busy here would have no playing voice to free it.
TEST(Retrigger, OnAFreeVoiceDoesNothing) {
  SongHandle song = make_song(4);
  Channel& ch = song->channels[0];
  ch.volume = 1.0f;
  set_event(*song, 0, 0, 0, kCommandNote, -1, 0);
  play_channel(*song, 0, 8);
  EXPECT_EQ(ch.voices[0].state, 0);
  EXPECT_EQ(ch.voices[0].instrument, -1);
  for (int s = 0; s < 8; ++s) EXPECT_EQ(song->instruments[0].slot_busy[s], 0);
}

TEST(NoteOff, ReleasesBothEnvelopesAndTheSlotsUnitsOfThePlayingVoice) {
  SongHandle song = make_song(4);
  const Unit* eg = give_envelope_gain_graph(*song, 1);
  Channel& ch = song->channels[0];
  ch.volume = 1.0f;
  set_event(*song, 0, 0, 0, kCommandNote, 0, 1);
  set_event(*song, 0, 0, 1, kCommandNoteOff);
  // Four frames of row 0 and the first of row 1, so the amplitude has made one of its four release
  // steps: 1 - 0.25 = 0.75.
  play_channel(*song, 0, 5);
  EXPECT_EQ(ch.voices[0].amp_env.state, kEnvelopeRelease);
  EXPECT_EQ(ch.voices[0].amp_env.value, 0.75f);
  EXPECT_EQ(ch.voices[0].filter_env.state, kEnvelopeRelease);
  EXPECT_EQ(slot_envelope_state(*eg, 0), kEnvelopeRelease);
  EXPECT_EQ(ch.voices[0].state, 1) << "the voice plays on through its release";
}

TEST(NoteOff, OnAFreeVoiceDoesNothing) {
  SongHandle song = make_song(4);
  const Unit* eg = give_envelope_gain_graph(*song, 1);
  Channel& ch = song->channels[0];
  ch.volume = 1.0f;
  set_event(*song, 0, 0, 0, kCommandNoteOff);
  play_channel(*song, 0, 4);
  EXPECT_EQ(ch.voices[0].state, 0);
  EXPECT_EQ(ch.voices[0].amp_env.state, 0);  // untouched: all zero since creation
  EXPECT_EQ(slot_envelope_state(*eg, 0), 0);
}

// ---------------------------------------------------------------------------
// Commands 1 (retrigger) and 2 to 8 act only on a playing current voice

struct CommandCase {
  int command;
  int note;
  int parameter;
};

// Runs each command twice, once on an ended voice and once on a playing one. The second run proves
// that the checks for "nothing happened" can detect the command at all.
class CommandsOnEndedVoice : public ::testing::TestWithParam<CommandCase> {
 protected:
  // Note at row 0, note off at row 1 (4-frame release), the command at row 3.
  SongHandle song_with_command(bool let_voice_end) {
    SongHandle song = make_song(4);
    const CommandCase c = GetParam();
    Channel& ch = song->channels[0];
    // Midway values leave room for slides in both directions. At 0 or 1, a clamped slide might not
    // move the value.
    ch.volume = 0.5f;
    ch.pan = 0.5f;
    set_event(*song, 0, 0, 0, kCommandNote, 0);
    if (let_voice_end) set_event(*song, 0, 0, 1, kCommandNoteOff);
    set_event(*song, 0, 0, 3, c.command, c.note, 0, c.parameter);
    // Renders rows 0 to 2 only, so the next single frame a test plays is the one on which the
    // command applies.
    play_channel(*song, 0, 12);
    return song;
  }
  // Whether a slide runs or the voice's amplitude envelope left the state it had before
  // the command (idle for an ended voice, sustain for a playing one).
  static bool command_acted(const Song& song, std::int32_t amp_state_before) {
    const Channel& ch = song.channels[0];
    const Voice& v = ch.voices[0];
    // Note off and retrigger start no slide and show only in the amplitude envelope. Starting from
    // sustain, one frame later it is in release or in decay.
    return ch.volume_slide.state != kEnvelopeIdle || ch.pan_slide.state != kEnvelopeIdle ||
           v.glide_env.state != kEnvelopeIdle || v.amp_env.state != amp_state_before;
  }
};

TEST_P(CommandsOnEndedVoice, DoNothingWhenTheCurrentVoiceHasEnded) {
  SongHandle song = song_with_command(true);
  ASSERT_EQ(song->channels[0].voices[0].state, 0);
  play_channel(*song, 0, 1);
  const Channel& ch = song->channels[0];
  EXPECT_FALSE(command_acted(*song, kEnvelopeIdle));
  EXPECT_EQ(ch.volume, 0.5f);
  EXPECT_EQ(ch.pan, 0.5f);
  EXPECT_EQ(ch.voices[0].state, 0);
  // The voice counts frames 0 to 8, including frame 8 on which it ends, and then stands still
  // through frame 12.
  EXPECT_EQ(ch.voices[0].frame_count, 9);
}

TEST_P(CommandsOnEndedVoice, ActOnAPlayingCurrentVoice) {
  SongHandle song = song_with_command(false);
  ASSERT_EQ(song->channels[0].voices[0].state, 1);
  ASSERT_EQ(song->channels[0].voices[0].amp_env.state, kEnvelopeSustain);
  play_channel(*song, 0, 1);
  EXPECT_TRUE(command_acted(*song, kEnvelopeSustain));
}

// The slides last 2 rows, or 8 frames, so they are still running after the single frame the test
// plays and can be seen in their envelope state.
INSTANTIATE_TEST_SUITE_P(Commands, CommandsOnEndedVoice,
                         ::testing::Values(CommandCase{kCommandNote, -1, 0}, CommandCase{kCommandNoteOff, -1, 0},
                                           CommandCase{kCommandPitchUp, -1, slide_parameter(2, 3)},
                                           CommandCase{kCommandPitchDown, -1, slide_parameter(2, 3)},
                                           CommandCase{kCommandVolumeUp, -1, slide_parameter(2, 15)},
                                           CommandCase{kCommandVolumeDown, -1, slide_parameter(2, 15)},
                                           CommandCase{kCommandVolumeTo, -1, slide_parameter(2, 3)},
                                           CommandCase{kCommandPanTo, -1, slide_parameter(2, 12)}));

// ---------------------------------------------------------------------------
// Pitch slides

struct PitchSlideCase {
  // The direction comes from the command and the parameter holds only the size, so the signed
  // change in semitones is listed separately. Parameter 195 is 3 * 64 + 3: an amount of 3 over 3
  // rows.
  int command;
  int parameter;
  int semitones;
  int rows;
};

class PitchSlide : public ::testing::TestWithParam<PitchSlideCase> {};

// Runs a second ramp beside the channel's own and predicts each frame from it. A frame uses the
// ramp value from before its step, and the note changes only when the ramp completes, so the
// completing frame still goes through the glide formula and the next one through the plain formula
// with the new note.
TEST_P(PitchSlide, FollowsTheSquareOfTheRampAndRaisesTheNoteWhenComplete) {
  const PitchSlideCase c = GetParam();
  constexpr std::int32_t kRow = 1837;
  constexpr int kNote = 5;
  SongHandle song = make_song(kRow);
  Channel& ch = song->channels[0];
  ch.volume = 1.0f;
  ch.pan = 0.0f;
  set_event(*song, 0, 0, 0, kCommandNote, kNote);
  set_event(*song, 0, 0, 1, c.command, -1, 0, c.parameter);
  // One row before the slide, the rows of the slide and one row after it, to check that the phase
  // follows the new note once the slide is over.
  const std::int32_t frames = kRow * (c.rows + 2);
  const std::vector<StereoFrame> out = play_channel(*song, 0, frames);

  Envelope ramp{};
  start_ramp(ramp, c.rows * kRow);
  int note = kNote;
  std::int32_t completed_at = -1;
  for (std::int32_t n = 1; n < frames; ++n) {
    float expected;
    if (n >= kRow && completed_at < 0) {
      expected = reference_glide_phase(note, c.semitones, ramp.value, n);
      step_envelope(ramp);
      if (ramp.state == kEnvelopeSustain) {
        note += c.semitones;
        completed_at = n;
      }
    } else {
      expected = reference_phase(note, n);
    }
    // ASSERT stops at the first wrong frame. Otherwise one early mismatch could report thousands
    // of later ones.
    ASSERT_EQ(out[n].left, expected) << "frame " << n;
  }
  EXPECT_EQ(ch.voices[0].note, kNote + c.semitones);
  EXPECT_EQ(ch.voices[0].glide_env.state, kEnvelopeIdle);
  // The ramp's attack takes close to rows x frames per row steps, then one step to complete.
  EXPECT_NEAR(completed_at - kRow, c.rows * kRow, 4);
}

INSTANTIATE_TEST_SUITE_P(Parameters, PitchSlide,
                         ::testing::Values(PitchSlideCase{kCommandPitchUp, 195, 3, 3},
                                           PitchSlideCase{kCommandPitchUp, 975, 15, 15},
                                           PitchSlideCase{kCommandPitchDown, 195, -3, 3}));

// The low 6 bits hold the rows and the next 4 the amount: 975 = 15 * 64 + 15 gives 15 and 15.
TEST(PitchSlide, ParameterBitsGiveRowsAndAmount) {
  EXPECT_EQ(slide_rows(195), 3);
  EXPECT_EQ(slide_amount(195), 3);
  EXPECT_EQ(slide_rows(975), 15);
  EXPECT_EQ(slide_amount(975), 15);
  EXPECT_EQ(slide_rows(0x7fffffc5), 5);  // bits 10 and up are ignored
  EXPECT_EQ(slide_amount(0x7fffffc5), 15);
}

TEST(PitchSlide, ANewSlideRestartsFromTheVoicesNote) {
  SongHandle song = make_song(100);
  Channel& ch = song->channels[0];
  ch.volume = 1.0f;
  set_event(*song, 0, 0, 0, kCommandNote, 0);
  set_event(*song, 0, 0, 1, kCommandPitchUp, -1, 0, slide_parameter(4, 12));
  set_event(*song, 0, 0, 2, kCommandPitchDown, -1, 0, slide_parameter(1, 2));
  // Ends just before row 2, after 100 of the first slide's 400 frames.
  play_channel(*song, 0, 200);
  EXPECT_EQ(ch.voices[0].note, 0) << "an unfinished slide never changes the note";
  // The second slide lasts 100 frames and needs a little longer to complete, hence 102. The result
  // is 0 - 2 = -2, so the pitch the first slide had reached does not carry over.
  play_channel(*song, 0, 102);
  EXPECT_EQ(ch.voices[0].note, -2);
}

// ---------------------------------------------------------------------------
// Slides of zero rows, volume and pan slides

TEST(ZeroRowSlide, CompletesAfterTwoFrames) {
  SongHandle song = make_song(100);
  Channel& ch = song->channels[0];
  ch.volume = 0.4f;
  set_event(*song, 0, 0, 0, kCommandNote, 0);
  set_event(*song, 0, 0, 1, kCommandPitchUp, -1, 0, slide_parameter(0, 2));
  set_event(*song, 0, 0, 2, kCommandVolumeTo, -1, 0, slide_parameter(0, 15));
  set_event(*song, 0, 0, 3, kCommandPanTo, -1, 0, slide_parameter(0, 0));

  // Frame 100 is the slide's first and plays with the ramp at 0, so the note has not changed yet.
  play_channel(*song, 0, 101);
  EXPECT_EQ(ch.voices[0].note, 0);
  play_channel(*song, 0, 1);
  EXPECT_EQ(ch.voices[0].note, 2);
  EXPECT_EQ(song->instruments[0].sources[0]->value, reference_phase(2, 101)) << "the second frame plays r = 1";

  // Jumps to the next row's first sample, where its event applies, instead of rendering the
  // remaining 98 frames. The voice keeps playing, which the slide commands require.
  song->position = SongPosition{0, 2, 0};
  play_channel(*song, 0, 1);
  EXPECT_EQ(ch.volume, 0.4f) << "the volume takes the ramp value from before its step";
  play_channel(*song, 0, 1);
  EXPECT_EQ(ch.volume, 1.0f);
  EXPECT_EQ(ch.volume_slide.state, kEnvelopeIdle);

  song->position = SongPosition{0, 3, 0};
  play_channel(*song, 0, 1);
  EXPECT_EQ(ch.pan, 0.0f) << "the pan takes the ramp value from after its step";
  // The pan has already arrived, but the slide needs a second frame to finish, just like the
  // volume slide.
  EXPECT_NE(ch.pan_slide.state, kEnvelopeIdle);
  play_channel(*song, 0, 1);
  EXPECT_EQ(ch.pan, 0.0f);
  EXPECT_EQ(ch.pan_slide.state, kEnvelopeIdle);
}

struct SlideTimingCase {
  int command;
  std::vector<float> after_each_frame;  // volume or pan after frames 4..8
};

class SlideTiming : public ::testing::TestWithParam<SlideTimingCase> {};

// A slide over one row of 4 frames moves the ramp in quarters. Volume up by 15/15 from 0.5 is
// clamped to 1, so each quarter adds 0.125: the volume starts at 0.5 because it reads the ramp
// before the step, the pan at 0.625 because it reads it after. Quarters are exact in float, so the
// listed values can be compared exactly.
TEST_P(SlideTiming, VolumeFollowsTheRampBeforeItsStepAndPanAfter) {
  const SlideTimingCase c = GetParam();
  SongHandle song = make_song(4);
  Channel& ch = song->channels[0];
  ch.volume = 0.5f;
  ch.pan = 0.5f;
  set_event(*song, 0, 0, 0, kCommandNote, 0);
  set_event(*song, 0, 0, 1, c.command, -1, 0, slide_parameter(1, 15));
  // Twin song rendered in one block, to check the gains recomputed inside a block.
  SongHandle twin = make_song(4);
  // Copied before anything has played, so both songs start from the same channel state.
  twin->channels[0] = ch;
  *make_pattern(*twin, 0) = pattern_at(*song, 0);
  // Only a block that spans the slide can show that gains change within it. The other song is
  // played in blocks of one frame and would look right even if gains were computed once per block.
  const std::vector<StereoFrame> block = play_channel(*twin, 0, 9);

  play_channel(*song, 0, 4);
  // A copy that follows one frame behind the channel. The loop reads its gains first and writes
  // the new volume or pan into it last.
  Channel expected_gains_of = ch;
  for (std::size_t k = 0; k < c.after_each_frame.size(); ++k) {
    const std::int32_t n = 4 + static_cast<std::int32_t>(k);
    // Each frame is mixed with the gains left by the slide of the frame before.
    const ChannelGains g = channel_gains(expected_gains_of);
    const float y = reference_phase(0, n);
    EXPECT_EQ(block[n].left, static_cast<float>(static_cast<double>(y) * g.left)) << n;
    EXPECT_EQ(block[n].right, static_cast<float>(static_cast<double>(y) * g.right)) << n;
    play_channel(*song, 0, 1);
    const float value = c.command == kCommandPanTo ? ch.pan : ch.volume;
    EXPECT_EQ(value, c.after_each_frame[k]) << n;
    (c.command == kCommandPanTo ? expected_gains_of.pan : expected_gains_of.volume) = c.after_each_frame[k];
  }
  EXPECT_EQ(ch.volume_slide.state, kEnvelopeIdle);
  EXPECT_EQ(ch.pan_slide.state, kEnvelopeIdle);
}

INSTANTIATE_TEST_SUITE_P(Slides, SlideTiming,
                         ::testing::Values(SlideTimingCase{kCommandVolumeUp, {0.5f, 0.625f, 0.75f, 0.875f, 1.0f}},
                                           SlideTimingCase{kCommandPanTo, {0.625f, 0.75f, 0.875f, 1.0f, 1.0f}}));

// Up and down move the start value by amount / 15, clamped to 0 and 1: 0.5 + 3/15 = 0.7 and 0.5 -
// 6/15 = 0.1. The commands that name a target ignore the start, so pan 12/15 gives 0.8 from
// anywhere.
struct SlideTargetCase {
  int command;
  int amount;
  float start;
  float target;
};

class SlideTarget : public ::testing::TestWithParam<SlideTargetCase> {};

TEST_P(SlideTarget, TargetsAreClampedFractionsOfFifteen) {
  const SlideTargetCase c = GetParam();
  SongHandle song = make_song(4);
  Channel& ch = song->channels[0];
  // The pan cases need a nonzero volume, or the channel could be frozen and its event lost.
  ch.volume = c.command == kCommandPanTo ? 1.0f : c.start;
  ch.pan = c.command == kCommandPanTo ? c.start : 0.5f;
  set_event(*song, 0, 0, 0, kCommandNote, 0);
  set_event(*song, 0, 0, 1, c.command, -1, 0, slide_parameter(2, c.amount));
  // Four frames of row 0 and the first of row 1, on which the command stores the slide's two ends.
  play_channel(*song, 0, 5);
  if (c.command == kCommandPanTo) {
    EXPECT_EQ(ch.pan_from, c.start);
    EXPECT_EQ(ch.pan_to, c.target);
  } else {
    EXPECT_EQ(ch.volume_from, c.start);
    EXPECT_EQ(ch.volume_to, c.target);
  }
  // The slide covers 2 rows, or 8 frames, plus one to complete: frames 4 to 12. Frame 4 has been
  // played, so 8 more finish it exactly.
  play_channel(*song, 0, 8);
  EXPECT_EQ(c.command == kCommandPanTo ? ch.pan : ch.volume, c.target);
}

INSTANTIATE_TEST_SUITE_P(Slides, SlideTarget,
                         ::testing::Values(SlideTargetCase{kCommandVolumeUp, 15, 0.5f, 1.0f},
                                           SlideTargetCase{kCommandVolumeUp, 3, 0.5f, 0.7f},
                                           SlideTargetCase{kCommandVolumeDown, 15, 0.5f, 0.0f},
                                           SlideTargetCase{kCommandVolumeDown, 6, 0.5f, 0.1f},
                                           SlideTargetCase{kCommandVolumeTo, 3, 0.9f, 0.2f},
                                           SlideTargetCase{kCommandPanTo, 12, 0.5f, 0.8f}));

}  // namespace
}  // namespace pellowin
