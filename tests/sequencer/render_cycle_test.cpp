/*
 * Checks the block renderer from the outside: how mix values become 16-bit samples, how the song
 * position moves, and how channels, send buses and the master add up. Most tests build a tiny song
 * in code, place notes with set_event, call render_block, and then read the samples, the position,
 * the voices or the bus buffers. The fixture's instruments output the bare phase and its master
 * copies input to output, so expected values can be computed exactly and compared without
 * tolerance. Position and voices persist in the song between calls, so the order and lengths of
 * the render calls are part of each case.
 */
#include "sequencer/render_cycle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "sequencer/pcm16.h"
#include "sequencer/sequencer_fixture.h"
#include "song/embedded_song.h"
#include "song/song_loader.h"

namespace pellowin {
namespace {

using test::make_song;
using test::reference_phase;
using test::set_event;

// ---------------------------------------------------------------------------
// Conversion to 16 bits

struct ConversionCase {
  float mix;
  std::int16_t expected;
};

class Pcm16Conversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Pcm16Conversion, TruncatesInRangeAndSaturatesBeyond) {
  EXPECT_EQ(pcm16_from_mix(GetParam().mix), GetParam().expected);
}

constexpr float kInf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Samples, Pcm16Conversion,
    ::testing::Values(
        // In range: trunc(mix * 32767), toward zero.
        ConversionCase{1.0f, 32767}, ConversionCase{-1.0f, -32767}, ConversionCase{0.5f, 16383},
        ConversionCase{-0.5f, -16383}, ConversionCase{0.0f, 0}, ConversionCase{-0.0f, 0},
        ConversionCase{1.0f / 32767.0f * 0.999f, 0}, ConversionCase{-1.0f / 32767.0f * 1.5f, -1},
        ConversionCase{-0.99999f, -32766},
        // Beyond full scale: saturation, never a wrapped sample of the opposite sign.
        ConversionCase{1.5f, 32767}, ConversionCase{-1.5f, -32768}, ConversionCase{1.0000305f, 32767}, ConversionCase{-1.00004f, -32768},
        ConversionCase{2.0f, 32767}, ConversionCase{-2.0f, -32768}, ConversionCase{1.0e30f, 32767},
        ConversionCase{kInf, 32767}, ConversionCase{-kInf, -32768},
        // No sample for a NaN: silence.
        ConversionCase{std::numeric_limits<float>::quiet_NaN(), 0},
        ConversionCase{-std::numeric_limits<float>::quiet_NaN(), 0}));

// A master effect that writes a fixed pattern of mix values to its output.
constexpr float kMixValues[] = {1.0f, -1.0f, 0.5f, -0.5f, 1.5f, -1.5f, std::numeric_limits<float>::quiet_NaN(), 0.25f};

// Ignores the input. The right side is the negated next value of the pattern, so left and right
// differ in every frame and swapped or misplaced samples would show.
void write_mix_values(Effect& e, std::int32_t frames) {
  for (std::int32_t i = 0; i < frames; ++i) {
    e.output[i] = StereoFrame{kMixValues[i % 8], -kMixValues[(i + 1) % 8]};
  }
}

TEST(RenderBlock, ConvertsTheMasterOutputToInterleavedSaturatedSamples) {
  SongHandle song = make_song(1837);
  // Replaces the fixture's pass-through on the master, so the song's own sound has no influence on
  // the output.
  song->buses[kMasterBus]->process = write_mix_values;
  // The filler 12345 is no expected sample, so a sample left unwritten fails the comparison.
  std::vector<std::int16_t> pcm(2 * 16, 12345);
  render_block(*song, pcm.data(), 16);
  const std::int16_t left[] = {32767, -32767, 16383, -16383, 32767, -32768, 0, 8191};
  const std::int16_t right[] = {32767, -16383, 16383, -32768, 32767, 0, -8191, -32767};
  // Sixteen frames run through the eight values twice. Right sample 5 is the negated NaN, hence 0,
  // and right sample 6 is -0.25 * 32767 = -8191.75, truncated to -8191.
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(pcm[2 * i], left[i % 8]) << i;
    EXPECT_EQ(pcm[2 * i + 1], right[i % 8]) << i;
  }
}

// ---------------------------------------------------------------------------
// Position stepping

TEST(RenderBlock, AFullBlockFromTheStartEndsAtRowSixSampleSix) {
  SongHandle song = make_song(1837);
  song->channels[0].volume = 1.0f;
  set_event(*song, 0, 0, 6, kCommandNote, 0);  // at frame 6 * 1837 = 11022 of the block
  std::vector<std::int16_t> pcm(2 * 11028);
  render_block(*song, pcm.data(), 11028);
  EXPECT_EQ(song->position.order_index, 0);
  EXPECT_EQ(song->position.row, 6);
  EXPECT_EQ(song->position.frame_in_row, 6);
  // The channel reached the same position: its note played the block's last 6 frames.
  EXPECT_EQ(song->channels[0].voices[0].state, 1);
  EXPECT_EQ(song->channels[0].voices[0].frame_count, 6);
}

// The bus buffers hold one block, so a longer request must become successive blocks
// (never an overrun): the built-in song, whose effects keep per-call state, gives the same
// bytes and position in one call as in calls of 11028, 11028 and 5 frames.
TEST(RenderBlock, ARequestLongerThanABlockRendersAsSuccessiveBlocks) {
  // Two full blocks and a short rest, so the split is exercised both between equal blocks and
  // before a partial one.
  constexpr std::int32_t kFrames = 2 * kMaxBlockFrames + 5;
  SongHandle whole(load_song(embedded_song()));
  SongHandle pieces(load_song(embedded_song()));
  ASSERT_TRUE(whole && pieces);
  whole->position = pieces->position = SongPosition{12, 0, 0};  // theme A: every bus busy
  std::vector<std::int16_t> one_call(2 * kFrames), three_calls(2 * kFrames);
  render_block(*whole, one_call.data(), kFrames);
  render_block(*pieces, three_calls.data(), kMaxBlockFrames);
  // Offsets count samples, two per frame, so the second block starts 2 * kMaxBlockFrames into the
  // buffer.
  render_block(*pieces, three_calls.data() + 2 * kMaxBlockFrames, kMaxBlockFrames);
  render_block(*pieces, three_calls.data() + 4 * kMaxBlockFrames, 5);
  EXPECT_EQ(one_call, three_calls);
  // Two silent renders would also be equal; this requires at least one nonzero sample among the 2
  // * kFrames.
  EXPECT_NE(std::count(one_call.begin(), one_call.end(), 0), 2 * kFrames);
  EXPECT_EQ(whole->position.order_index, pieces->position.order_index);
  EXPECT_EQ(whole->position.row, pieces->position.row);
  EXPECT_EQ(whole->position.frame_in_row, pieces->position.frame_in_row);
}

TEST(RenderBlock, AfterTheLastOrderEntryThePositionWrapsToTheFirst) {
  // With 3 frames per row a pattern of 64 rows lasts 192 frames. The first 300 frames use up
  // pattern 0 and leave 108 in pattern 1, which is row 36; another 84 end the order list exactly.
  SongHandle song = make_song(3);
  song->order_length = 2;
  song->order[1] = 1;
  song->channels[0].volume = 1.0f;
  set_event(*song, 0, 0, 0, kCommandNote, 10);
  set_event(*song, 1, 0, 0, kCommandNote, 11);
  std::vector<std::int16_t> pcm(2 * 100);
  for (int k = 0; k < 3; ++k) render_block(*song, pcm.data(), 100);
  ASSERT_EQ(song->position.order_index, 1);
  EXPECT_EQ(song->position.row, 36);
  render_block(*song, pcm.data(), 84);
  EXPECT_EQ(song->position.order_index, 0);
  EXPECT_EQ(song->position.row, 0);
  EXPECT_EQ(song->position.frame_in_row, 0);
  // The wrap only moves the position. The note on row 0 starts with the first frame rendered
  // there, so one more frame is needed before the third voice can be checked.
  render_block(*song, pcm.data(), 1);
  const Channel& ch = song->channels[0];
  EXPECT_EQ(ch.current_voice, 2);
  EXPECT_EQ(ch.voices[0].note, 10);
  EXPECT_EQ(ch.voices[1].note, 11);
  EXPECT_EQ(ch.voices[2].note, 10) << "order entry 0's pattern plays again after the wrap";
}

TEST(RenderBlock, SeveralPatternEndsInOneBlockAdvanceTheOrderIndexForEach) {
  SongHandle song = make_song(1);
  song->order_length = 5;
  // One frame per row makes a pattern 64 frames long. Pattern 2 is listed twice and the order
  // differs from the pattern numbers, so taking the order index for the pattern number would give
  // wrong notes.
  const std::uint32_t order[] = {2, 0, 1, 2, 3};
  for (int i = 0; i < 5; ++i) song->order[i] = order[i];
  for (int p = 0; p < 4; ++p) set_event(*song, p, 0, 0, kCommandNote, 20 + p);
  song->instruments[0].amp.release = 1.0e-6f;  // keep every voice playing
  song->channels[0].volume = 1.0f;
  std::vector<std::int16_t> pcm(2 * 200);
  render_block(*song, pcm.data(), 200);  // 3 * 64 + 8
  EXPECT_EQ(song->position.order_index, 3);
  EXPECT_EQ(song->position.row, 8);
  EXPECT_EQ(song->position.frame_in_row, 0);
  const Channel& ch = song->channels[0];
  EXPECT_EQ(ch.current_voice, 3);
  const int expected_notes[] = {22, 20, 21, 22};
  for (int v = 0; v < 4; ++v) EXPECT_EQ(ch.voices[v].note, expected_notes[v]) << v;
  // 56 frames finish order entry 3 and 64 play all of entry 4, for 320 frames in total, exactly
  // five patterns. Voice 5 must still be idle, as the wrapped row 0 has not been rendered yet.
  render_block(*song, pcm.data(), 56 + 64);
  EXPECT_EQ(song->position.order_index, 0);
  EXPECT_EQ(song->position.row, 0);
  EXPECT_EQ(ch.voices[4].note, 23);
  EXPECT_EQ(ch.voices[5].state, 0);
  render_block(*song, pcm.data(), 1);
  EXPECT_EQ(ch.voices[5].note, 22);
}

struct StepCase {
  SongPosition from;
  std::int32_t frames;
  SongPosition to;
};

class AdvancePosition : public ::testing::TestWithParam<StepCase> {};

TEST_P(AdvancePosition, StepsThroughRowsPatternsAndTheOrderList) {
  SongHandle song = make_song(1837);
  song->order_length = 3;
  // A copy, because advance_position changes the position in place.
  SongPosition p = GetParam().from;
  advance_position(p, *song, GetParam().frames);
  EXPECT_EQ(p.order_index, GetParam().to.order_index);
  EXPECT_EQ(p.row, GetParam().to.row);
  EXPECT_EQ(p.frame_in_row, GetParam().to.frame_in_row);
}

// Order indices run from 0 to 2 here. In the last case 1837 frames finish row 63 and wrap to entry
// 0; the remaining 9191 are 5 * 1837 + 6, hence row 5, frame 6.
INSTANTIATE_TEST_SUITE_P(Cases, AdvancePosition,
                         ::testing::Values(StepCase{{0, 0, 0}, 11028, {0, 6, 6}},
                                           StepCase{{0, 0, 0}, 1836, {0, 0, 1836}},
                                           StepCase{{0, 0, 1836}, 1, {0, 1, 0}},
                                           StepCase{{1, 63, 1836}, 1, {2, 0, 0}},
                                           StepCase{{2, 63, 1836}, 1, {0, 0, 0}},
                                           StepCase{{2, 63, 0}, 11028, {0, 5, 6}}));

// ---------------------------------------------------------------------------
// Buses

TEST(RenderBlock, OnlySendBusesBelowTheCountRunAndReturnButAllHeadsAreCleared) {
  SongHandle song = make_song(1837);
  Effect* bus0 = test::add_pass_through(*song, 0);
  Effect* bus1 = test::add_pass_through(*song, 1);
  song->send_bus_count = 1;
  // Channel volumes stay at the fixture's 0, so neither channel reaches the master directly; what
  // is heard there has passed through a send.
  Channel& ch0 = song->channels[0];
  ch0.pan = 0.0f;
  ch0.send_level = 0.5f;
  ch0.send_bus = 0;
  Channel& ch1 = song->channels[1];
  ch1.send_level = 1.0f;
  ch1.send_bus = 1;
  set_event(*song, 0, 0, 0, kCommandNote, 0);
  set_event(*song, 0, 1, 0, kCommandNote, 12);
  // Fills the whole of bus 1's buffers with a value the song does not produce there, so that a
  // missed clear is visible even though the bus never runs.
  for (std::int32_t i = 0; i < kMaxBlockFrames; ++i) {
    bus1->input[i] = StereoFrame{7.0f, 7.0f};
    bus1->output[i] = StereoFrame{7.0f, 7.0f};
  }

  constexpr std::int32_t kFrames = 64;
  std::vector<std::int16_t> pcm(2 * kFrames);
  render_block(*song, pcm.data(), kFrames);
  EXPECT_EQ(bus0->params[15], 1.0f) << "bus 0 runs once";
  EXPECT_EQ(bus1->params[15], 0.0f) << "bus 1 is at the send bus count and never runs";
  // Cleared over the block's frames, all that anything reads of a block.
  EXPECT_EQ(bus1->output[0].left, 0.0f);
  EXPECT_EQ(bus1->output[kFrames - 1].right, 0.0f);
  // The channel adds into this buffer, so without the clear the first frame would still hold 7.
  EXPECT_EQ(bus1->input[0].left, 0.0f) << "the note's phase starts at 0";
  EXPECT_NE(bus1->input[kFrames - 1].left, 0.0f) << "channel 1 still sends into bus 1";

  // The master hears channel 0 only through bus 0's return, at sqrt(0.5) per side.
  const double return_gain = 0.70710677f;
  for (std::int32_t n = 0; n < kFrames; ++n) {
    // Each product is taken in double and rounded to float before the next, since the comparison
    // is exact and another rounding order could change the last bit. At frame 63 the phase is
    // about 0.629, the send about 0.314 and the master about 0.222.
    const float send_left = static_cast<float>(static_cast<double>(reference_phase(0, n)) * (n == 0 ? 0.0 : 0.5));
    const float master_left = static_cast<float>(return_gain * send_left);
    EXPECT_EQ(song->buses[kMasterBus]->output[n].left, master_left) << n;
    EXPECT_EQ(song->buses[kMasterBus]->output[n].right, 0.0f) << n;
    EXPECT_EQ(pcm[2 * n], pcm16_from_mix(master_left)) << n;
    EXPECT_EQ(pcm[2 * n + 1], 0) << n;
  }
  // Shows that the loop above did not merely compare silence with silence.
  EXPECT_GT(pcm[2 * (kFrames - 1)], 0);
}

TEST(RenderBlock, ChannelsAddIntoTheMasterInputInChannelOrder) {
  SongHandle song = make_song(1837);
  for (int c = 0; c < 3; ++c) {
    song->channels[c].volume = 0.25f;
    song->channels[c].pan = 0.0f;
    set_event(*song, 0, c, 0, kCommandNote, 3 * c);
  }
  std::vector<std::int16_t> pcm(2 * 40);
  render_block(*song, pcm.data(), 40);
  // Starts at frame 1 because every note's phase is 0 at frame 0, which would prove nothing.
  for (std::int32_t n = 1; n < 40; ++n) {
    double sum = 0.0;
    for (int c = 0; c < 3; ++c) {
      // The running sum is rounded to float after each channel, as adding into a float buffer
      // does. Float addition depends on order, so summing the channels differently, or rounding
      // once at the end, could differ in the last bit.
      sum = static_cast<float>(sum + static_cast<double>(reference_phase(3 * c, n)) * 0.25f);
    }
    EXPECT_EQ(song->buses[kMasterBus]->output[n].left, static_cast<float>(sum)) << n;
  }
}

}  // namespace
}  // namespace pellowin
