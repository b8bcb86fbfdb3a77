/*
 * Pins down a song's state when it is created, when a pattern is written, when the tempo changes
 * and when it is reset. Each test makes its own songs with create_song and holds them in a
 * SongHandle, so no state passes between tests. make_pattern, set_tempo and reset_song change the
 * song in place, and the tests then read its fields directly. Patterns are also read through
 * pattern_at, which answers for indexes that have no pattern of their own.
 */
#include "song/song.h"

#include <gtest/gtest.h>

#include <cstring>

namespace pellowin {
namespace {

TEST(CreateSong, EveryDefaultIsInPlace) {
  SongHandle song(create_song());
  ASSERT_TRUE(song);
  EXPECT_EQ(song->instrument_count, 0);
  EXPECT_EQ(song->send_bus_count, 0);
  EXPECT_EQ(song->pattern_count, 0);
  EXPECT_EQ(song->order_length, 0);
  EXPECT_EQ(song->bpm, 120);
  EXPECT_EQ(song->speed, 2);
  EXPECT_EQ(song->frames_per_row, 1837);
  EXPECT_EQ(song->position.order_index, 0);
  for (Effect* bus : song->buses) EXPECT_EQ(bus, nullptr);
  for (const Instrument& inst : song->instruments) {
    EXPECT_STREQ(inst.name, "<unused>");
    EXPECT_EQ(inst.graph, nullptr);
    for (int s = 0; s < kSourceUnits; ++s) {
      // The pointer is dereferenced below, so a null source has to end the test here.
      ASSERT_NE(inst.sources[s], nullptr);
      EXPECT_EQ(inst.sources[s]->type, UnitType::Value);
      EXPECT_EQ(inst.sources[s]->value, 0.0f);
      EXPECT_EQ(inst.sources[s]->next, nullptr);  // the chain is source 0 alone
    }
    EXPECT_EQ(inst.amp.state, kEnvelopeIdle);
    EXPECT_EQ(inst.amp.value, 1.0f);
    // Exact comparison works because these rates are powers of two, 1/512, 1/1024 and 1/4096,
    // which a float holds without rounding.
    EXPECT_EQ(inst.amp.attack, 0.001953125f);
    EXPECT_EQ(inst.amp.decay, 0.0009765625f);
    EXPECT_EQ(inst.amp.release, 0.000244140625f);
    EXPECT_EQ(inst.amp.peak, 1.0f);
    EXPECT_EQ(inst.amp.sustain, 0.5f);
    EXPECT_EQ(inst.filt.state, kEnvelopeIdle);
    EXPECT_EQ(inst.filt.value, 0.0f);
    EXPECT_EQ(inst.filt.attack, 0.001953125f);
    EXPECT_EQ(inst.filt.peak, 0.0f);
    EXPECT_EQ(inst.filt.sustain, 0.0f);
  }
  for (const Channel& ch : song->channels) {
    EXPECT_EQ(ch.volume, 0.0f);
    EXPECT_EQ(ch.pan, 0.5f);
    EXPECT_EQ(ch.send_level, 0.0f);
    EXPECT_EQ(ch.send_bus, -1);
    EXPECT_EQ(ch.current_voice, 0);
    EXPECT_EQ(ch.volume_slide.state, kEnvelopeIdle);
    EXPECT_EQ(ch.pan_slide.state, kEnvelopeIdle);
    for (const Voice& v : ch.voices) {
      EXPECT_EQ(v.state, 0);
      EXPECT_EQ(v.note, -1);
      EXPECT_EQ(v.instrument, -1);
      EXPECT_EQ(v.frame_count, 0);
    }
  }
  // No pattern is made until written; every index reads as the empty pattern, also
  // indexes past the table, which an order entry can never name but a viewer may ask for.
  for (std::uint32_t index = 0; index <= kMaxPatterns; ++index) {
    // The table has kMaxPatterns entries, so the last pass may only go through pattern_at.
    if (index < kMaxPatterns) {
      EXPECT_EQ(song->patterns[index], nullptr);
    }
    const Pattern& p = pattern_at(*song, index);
    EXPECT_EQ(p.channel_count, 0);
    for (const auto& events : p.events) {
      for (const PatternEvent& e : events) {
        // ASSERT stops at the first wrong event, where EXPECT could report a failure for every
        // event of every pattern.
        ASSERT_EQ(e.note, -1);
        ASSERT_EQ(e.instrument, 0);
        ASSERT_EQ(e.command, 0);
        ASSERT_EQ(e.parameter, 0);
      }
    }
  }
}

TEST(MakePattern, MakesAnEmptyPatternOnceAndPatternAtReadsIt) {
  SongHandle song(create_song());
  ASSERT_TRUE(song);
  // 63 is the last pattern index, and events[31][63] below is the last row of the last channel.
  Pattern* made = make_pattern(*song, 63);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->channel_count, 0);
  EXPECT_EQ(made->events[31][63].note, -1);
  EXPECT_EQ(made->events[31][63].command, 0);
  made->channel_count = 3;
  made->events[2][5] = PatternEvent{12, 4, 1, 0};
  EXPECT_EQ(make_pattern(*song, 63), made);  // a second call keeps what was written
  EXPECT_EQ(&pattern_at(*song, 63), made);
  EXPECT_EQ(pattern_at(*song, 63).events[2][5].note, 12);
  // Writing one pattern leaves the others, and the shared empty pattern, untouched.
  EXPECT_EQ(song->patterns[62], nullptr);
  EXPECT_EQ(pattern_at(*song, 62).channel_count, 0);
  EXPECT_EQ(pattern_at(*song, 62).events[2][5].note, -1);
}

TEST(SetTempo, TruncatesBothDivisions) {
  struct Case {
    int bpm, speed, frames_per_row;
  };
  // The divisions are bpm / speed, then 6615000 / (quotient * 60). For 125 and 2, 62.5 becomes 62
  // and a row 1778 frames; an untruncated quotient would give 1764. bpm is never below speed here,
  // since a first quotient of 0 could not be divided by.
  for (const Case c : {Case{120, 2, 1837}, Case{125, 2, 6615000 / (62 * 60)}, Case{120, 1, 918}, Case{1, 1, 110250},
                       Case{150, 6, 4410}}) {
    SongHandle song(create_song());
    set_tempo(*song, c.bpm, c.speed);
    EXPECT_EQ(song->bpm, c.bpm);
    EXPECT_EQ(song->speed, c.speed);
    EXPECT_EQ(song->frames_per_row, c.frames_per_row) << c.bpm << "/" << c.speed;
  }
}

TEST(ResetSong, FreesVoicesAndSlotsButKeepsChannelSettingsAndEffectParams) {
  SongHandle song(create_song());
  // fx and ch are read again after the reset, so reset_song has to clear effects and channels in
  // place, not replace them.
  Effect* fx = create_effect(EffectType::Reverb);
  append_effect(song->buses[kMasterBus], fx);
  fx->params[3] = 0.25f;
  fx->cursor = 17;
  fx->work[100].left = 1.0f;
  fx->output[5].right = 2.0f;
  // The type state is expected to survive, unlike the cursor, work and output set above.
  fx->type_state.word[3] = 42;
  song->instruments[4].slot_busy[2] = 1;
  Channel& ch = song->channels[7];
  ch.volume = 0.8f;
  ch.pan = 0.1f;
  ch.send_level = 0.3f;
  ch.send_bus = 2;
  ch.current_voice = 5;
  ch.voices[5] = Voice{1, 2, 12, 4, 999, {}, {}, {}, 0};
  song->position = SongPosition{3, 4, 5};

  reset_song(*song);

  EXPECT_EQ(song->instruments[4].slot_busy[2], 0);
  EXPECT_EQ(ch.volume, 0.8f);
  EXPECT_EQ(ch.pan, 0.1f);
  EXPECT_EQ(ch.send_level, 0.3f);
  EXPECT_EQ(ch.send_bus, 2);
  EXPECT_EQ(ch.current_voice, 0);
  EXPECT_EQ(ch.voices[5].state, 0);
  EXPECT_EQ(ch.voices[5].note, -1);
  EXPECT_EQ(ch.voices[5].instrument, -1);
  EXPECT_EQ(ch.voices[5].frame_count, 0);
  EXPECT_EQ(fx->cursor, 0);
  EXPECT_EQ(fx->work[100].left, 0.0f);
  EXPECT_EQ(fx->output[5].right, 0.0f);
  EXPECT_EQ(fx->params[3], 0.25f);
  EXPECT_EQ(fx->type_state.word[3], 42u);
  EXPECT_EQ(song->position.order_index, 3);  // the position is left as it is
}

}  // namespace
}  // namespace pellowin
