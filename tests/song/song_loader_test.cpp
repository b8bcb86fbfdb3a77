/*
 * Writes songs byte by byte and checks what load_song makes of them, both the Song it returns and
 * the LoadError it fills. A SongParts holds the values a song is written from: a test changes a
 * few, build() turns them into bytes, and load() passes these to the loader and owns the result.
 * Tests of good data read the loaded song's fields, while tests of bad data cut the bytes short or
 * put a value out of range and compare code, message and offset. The last tests go on to sound,
 * with render_whole() playing a song to its end so that songs can be compared by their samples.
 */
#include "song/song_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <vector>

#include "sequencer/song_render.h"
#include "song/embedded_song.h"
#include "support/reference_bell.h"
#include "support/retrigger_song.h"
#include "support/song_bytes.h"
#include "units/unit_graph.h"

namespace pellowin {
namespace {

using test::SongBytes;

using test::reference_bell_instrument;

// The parts of a small valid song; each test spoils one of them.
struct SongParts {
  // Tempo and counts are signed, so a test can write -1 as easily as 65.
  std::int32_t bpm = 120, speed = 2;
  // Just the number written after the INST tag. What instruments() writes does not depend on it,
  // so a count can promise more records than follow.
  std::int32_t instrument_count = 1;
  std::function<void(SongBytes&)> instruments = [](SongBytes& s) { s.instrument_header().oscillator(5, 0); };
  // Goes to channel 3 alone; the other 31 channels get -1, which names no bus.
  std::int32_t send_bus = -1;
  std::int32_t send_bus_count = 1;
  std::uint8_t master_effect = 6;  // HardClip; 255 leaves the master bus empty
  std::uint8_t send_effect = 3;    // PingPongDelay on bus 0
  // Unlike the instrument and send bus counts, this one also sets how many bodies build() writes:
  // 65 gives 65 patterns.
  std::int32_t pattern_count = 1;
  std::int32_t channel_count = 2;
  // Read as entries: row 0, command 1, note 0, instrument 0; then row 8, command 2, which has no
  // operands; then 255 where a row is due, which ends the channel's list.
  std::function<void(SongBytes&)> events = [](SongBytes& s) { s.u8s({0, 1, 0, 0, 8, 2, 255}); };
  // Includes the last entry: a length of 2 gives the order 0, last_order.
  std::int32_t order_length = 2;
  std::uint32_t last_order = 0;
};

// The order of writing fixes the offsets that the rejection test quotes: bpm starts at byte 4,
// speed at 8, the INST tag at 12, its count at 16 and the first instrument at 20. Adding or
// resizing a field here moves those numbers.
SongBytes build(const SongParts& p) {
  SongBytes s;
  s.tag("SYNP").i32(p.bpm).i32(p.speed).tag("INST").i32(p.instrument_count);
  p.instruments(s);
  s.tag("CHAN");
  // Each record is three floats and the send bus, 16 bytes, so the 32 of them take 512. The 0.25
  // differs from the two values before it, so a send level read from the wrong place shows up.
  for (int c = 0; c < 32; ++c) s.f32(0.5f).f32(0.5f).f32(0.25f).i32(c == 3 ? p.send_bus : -1);
  // The eight send chains and the master chain are written whatever count is stated here, so
  // changing the count leaves the layout after it alone.
  s.tag("SFX ").i32(p.send_bus_count);
  s.effect(p.send_effect, 1.0f, 0.5f, {4, 0.5f, 0.5f, 1}).end_chain();
  for (int b = 1; b < 8; ++b) s.end_chain();
  if (p.master_effect != 255) s.effect(p.master_effect, 1.0f, 0.546875f);
  s.end_chain();
  s.tag("PAT ").i32(p.pattern_count);
  for (int i = 0; i < p.pattern_count; ++i) {
    s.i32(p.channel_count);
    p.events(s);
    // Channel 0 has the events and each further channel gets just the end mark. A count of 33 adds
    // 32 marks; a negative one adds none, though the events above are still written.
    for (int c = 1; c < p.channel_count; ++c) s.u8(255);
  }
  s.tag("PORD").i32(p.order_length);
  // Leaves the final place for last_order: a length of 129 writes 128 zeros here and one entry
  // below, and a length of 0 writes nothing.
  for (int i = 0; i + 1 < p.order_length; ++i) s.u32(0);
  if (p.order_length >= 1) s.u32(p.last_order);
  return s;
}

// The bytes are often a temporary that is gone once the call's statement ends, so the tests rely
// on the song keeping nothing that points into them.
SongHandle load(const SongBytes& bytes, LoadError* error = nullptr) { return SongHandle(load_song(bytes.span(), error)); }

TEST(LoadSong, HeaderGivesTempo) {
  LoadError error;
  SongHandle song = load(build(SongParts{}), &error);
  // ASSERT rather than EXPECT: after a failed load the handle is empty, and the checks below would
  // read through null.
  ASSERT_TRUE(song) << describe(error);
  // Pins the bytes themselves, since a builder and a loader that shared a wrong byte order would
  // still agree with each other. They are SYNP in ASCII, then 120 (0x78) and 2 as 32-bit integers,
  // low byte first.
  const std::array<std::uint8_t, 12> header{0x53, 0x59, 0x4E, 0x50, 0x78, 0, 0, 0, 0x02, 0, 0, 0};
  EXPECT_TRUE(std::equal(header.begin(), header.end(), build(SongParts{}).bytes().begin()));
  EXPECT_EQ(song->bpm, 120);
  EXPECT_EQ(song->speed, 2);
  EXPECT_EQ(song->frames_per_row, 1837);
}

TEST(LoadSong, ReadsChannelsBusesPatternsAndOrder) {
  SongParts parts;
  parts.send_bus = 0;
  LoadError error;
  SongHandle song = load(build(parts), &error);
  ASSERT_TRUE(song) << describe(error);
  EXPECT_EQ(song->instrument_count, 1);
  EXPECT_EQ(song->channels[3].send_bus, 0);
  EXPECT_EQ(song->channels[31].volume, 0.5f);
  EXPECT_EQ(song->channels[31].send_level, 0.25f);
  EXPECT_EQ(song->send_bus_count, 1);
  ASSERT_NE(song->buses[0], nullptr);
  EXPECT_EQ(song->buses[0]->type, EffectType::PingPongDelay);
  EXPECT_EQ(song->buses[0]->params[0], 4.0f);
  EXPECT_EQ(song->buses[0]->params[3], 1.0f);
  // Chains 1 to 7 were written with no effect in them, and an empty chain loads as a null pointer.
  for (int b = 1; b < 8; ++b) EXPECT_EQ(song->buses[b], nullptr);
  EXPECT_EQ(song->buses[kMasterBus]->type, EffectType::HardClip);
  EXPECT_EQ(song->buses[kMasterBus]->pan, 0.546875f);
  EXPECT_EQ(song->pattern_count, 1);
  EXPECT_EQ(song->patterns[0]->channel_count, 2);
  // Events are indexed by channel first, then by row.
  const PatternEvent& on = song->patterns[0]->events[0][0];
  EXPECT_EQ(on.command, 1);
  EXPECT_EQ(on.note, 0);
  EXPECT_EQ(on.instrument, 0);
  EXPECT_EQ(song->patterns[0]->events[0][8].command, 2);
  // Command 2 carries no note, so the field holds -1, distinct from the real note 0 on row 0.
  EXPECT_EQ(song->patterns[0]->events[0][8].note, -1);
  EXPECT_EQ(song->order_length, 2);
  // Loading ends reset for playing.
  EXPECT_EQ(song->position.order_index, 0);
  EXPECT_EQ(song->channels[0].voices[0].instrument, -1);
}

TEST(LoadSong, EventEntriesFillTheirRowAndLaterEntriesOverwrite) {
  SongParts parts;
  parts.events = [](SongBytes& s) {
    s.u8s({5, 1, 3, 2});             // note 3 on instrument 2 at row 5
    s.u8s({5, 3}).u32(195);          // same row: pitch slide, note and instrument stay
    s.u8s({7, 1, 255, 4});           // note byte 255: retrigger
    s.u8s({9, 255}).u32(7);          // command byte 255 does not end the list
    s.u8s({63, 0});                  // command 0 carries nothing
    s.u8(255);
  };
  // The events name instruments 2 and 4 although the song describes one. They load because the
  // byte is held against the 64 places of the instrument table, not against this count.
  parts.instrument_count = 1;
  LoadError error;
  SongHandle song = load(build(parts), &error);
  ASSERT_TRUE(song) << describe(error);
  const auto& ev = song->patterns[0]->events[0];
  EXPECT_EQ(ev[5].command, 3);
  EXPECT_EQ(ev[5].note, 3);
  EXPECT_EQ(ev[5].instrument, 2);
  EXPECT_EQ(ev[5].parameter, 195);
  EXPECT_EQ(ev[7].note, -1);
  EXPECT_EQ(ev[7].instrument, 4);
  // The end mark counts only where a row byte is due. As a command, 255 is read like command 3,
  // with four parameter bytes after it.
  EXPECT_EQ(ev[9].command, 255);
  EXPECT_EQ(ev[9].parameter, 7);
  EXPECT_EQ(ev[63].command, 0);
  EXPECT_EQ(ev[63].note, -1);
}

TEST(LoadSong, ChanAsThirdTagEndsTheInstrumentList) {
  SongParts parts;
  // Three are promised but two are written. The second stops after its FILT envelope, so the
  // loader meets CHAN where the unit graph's tag would stand, and the third is left as it was
  // created.
  parts.instrument_count = 3;
  parts.instruments = [](SongBytes& s) {
    s.instrument_header().oscillator(2, 0);
    s.tag("AMP ").envelope(-1, 1, 0.25f, 0.5f, 0.125f, 0.75f, 0.25f);
    s.tag("FILT").envelope(-1, 0, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f);
    // The channel records follow this tag directly: no second "CHAN".
  };
  SongBytes bytes = build(parts);
  // build() wrote "CHAN" after the instruments; this list ends at it.
  LoadError error;
  SongHandle song = load(bytes, &error);
  ASSERT_TRUE(song) << describe(error);
  EXPECT_EQ(song->instrument_count, 3);
  EXPECT_NE(song->instruments[0].graph, nullptr);
  EXPECT_EQ(song->instruments[1].graph, nullptr);
  EXPECT_EQ(song->instruments[1].amp.attack, 0.25f);
  EXPECT_EQ(song->instruments[1].filt.peak, 0.5f);
  // An instrument without a graph still has its first source, alone in its list.
  EXPECT_EQ(song->instruments[1].sources[0]->next, nullptr);
  EXPECT_EQ(song->instruments[2].amp.attack, 0.001953125f);  // untouched default
  EXPECT_EQ(song->channels[0].volume, 0.5f);
}

TEST(LoadSong, ReferenceInstrumentBuildsItsChain) {
  const std::vector<std::uint8_t> inst = reference_bell_instrument();
  ASSERT_EQ(inst.size(), 252u);
  SongParts parts;
  parts.instrument_count = 2;
  parts.instruments = [&inst](SongBytes& s) {
    // A plain instrument goes first, so the reference bytes load as instrument 1 and the loader
    // has to find where they begin.
    s.instrument_header().oscillator(5, 0);
    s.append(inst);
  };
  LoadError error;
  SongHandle song = load(build(parts), &error);
  ASSERT_TRUE(song) << describe(error);
  const Instrument& bell = song->instruments[1];
  EXPECT_EQ(bell.amp.state, -1);
  // Compared as bits, so a value that is merely close fails.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(bell.amp.attack), 0x3AAA71DAu);  // stored bytes DA 71 AA 3A
  EXPECT_EQ(bell.filt.attack, 0.001953125f);
  std::vector<UnitType> chain;
  // The list puts inputs ahead of the units that use them, so the low-pass, which graph points to,
  // comes last.
  for (Unit* u = bell.sources[0]; u != nullptr; u = u->next) chain.push_back(u->type);
  EXPECT_EQ(chain, (std::vector<UnitType>{UnitType::Value, UnitType::Sine, UnitType::EnvelopeGain, UnitType::Sine,
                                          UnitType::LowPass}));
  // Follows the inputs back from the output: low-pass, outer sine, envelope gain, inner sine. The
  // frequencies 3520 and 1760 tell the two sines apart, which the list of types cannot.
  const Unit* lp = bell.graph;
  const Unit* outer = lp->input_a;
  const Unit* env = outer->input_b;
  const Unit* inner = env->input_a;
  EXPECT_EQ(outer->frequency, 3520.0f);
  EXPECT_EQ(outer->input_count, 2);
  EXPECT_EQ(inner->frequency, 1760.0f);
  EXPECT_EQ(env->params[0], 16960.0f);
  EXPECT_EQ(lp->mix, 1.0f);
  EXPECT_EQ(lp->input_b, bell.sources[2]);
}

TEST(LoadSong, BuiltInSongLoadsAndCarriesTheReferenceInstrument) {
  LoadError error;
  SongHandle song(load_song(embedded_song(), &error));
  ASSERT_TRUE(song) << describe(error);
  EXPECT_EQ(song->frames_per_row, 1837);
  ASSERT_NE(song->buses[kMasterBus], nullptr);
  EXPECT_EQ(song->buses[kMasterBus]->type, EffectType::SoftClip);
  EXPECT_EQ(song->buses[kMasterBus]->level, 1.0f);
  EXPECT_EQ(song->buses[kMasterBus]->pan, 0.546875f);
  const std::vector<std::uint8_t> inst = reference_bell_instrument();
  const auto data = embedded_song();
  // std::search returns the end iterator when nothing matches, so the 252 bytes must stand in the
  // song as one unbroken run.
  EXPECT_NE(std::search(data.begin(), data.end(), inst.begin(), inst.end()), data.end());
}

TEST(LoadSong, EveryTruncationFailsCleanlyAsEndingEarly) {
  const SongBytes whole = build(SongParts{});
  // Shows that the whole song loads, so a failure below comes from the missing bytes.
  ASSERT_TRUE(load(whole));
  // Runs from no data at all to one byte short. A cut may fall inside a number, as n = 6 does in
  // bpm at bytes 4 to 7, and must still be reported as truncation rather than as a bad value.
  for (std::size_t n = 0; n < whole.size(); ++n) {
    LoadError error;
    SongHandle song(load_song(whole.span().first(n), &error));
    ASSERT_FALSE(song) << n;
    EXPECT_EQ(error.code, LoadCode::Truncated) << n << ": " << error.message;
    EXPECT_NE(error.message.find("song data ends early"), std::string::npos) << n << ": " << error.message;
    // The offset may equal n, just past the last byte given, but not lie beyond it.
    EXPECT_LE(error.offset, n);
  }
}

TEST(LoadSong, OutOfLimitDataIsRejectedWithReasonAndOffset) {
  struct Case {
    const char* name;
    // Changes a default song, so the rest of the data stays within limits and the expected error
    // is the first one met.
    std::function<void(SongParts&)> spoil;
    // A piece of the text from describe(), so it can include the offset. For a unit type, byte 88
    // is the 20 bytes before the first instrument plus its 68-byte header.
    const char* message;
    LoadCode code;
  };
  // Many cases sit one step past a limit, such as 65 instruments of 64 or row 64 of 0 to 63. In
  // the last note start the note byte is 254, because 255 there would make it a retrigger, whose
  // instrument byte is not checked.
  const std::vector<Case> cases = {
      {"speed 0", [](SongParts& p) { p.speed = 0; }, "speed 0 is below 1 at byte 8", LoadCode::BadTempo},
      {"negative speed", [](SongParts& p) { p.speed = -2; }, "speed -2 is below 1 at byte 8", LoadCode::BadTempo},
      {"bpm below speed", [](SongParts& p) { p.bpm = 3, p.speed = 4; },
       "bpm 3 is below speed 4 at byte 4", LoadCode::BadTempo},
      {"tempo too fast", [](SongParts& p) { p.bpm = 2000000, p.speed = 1; }, "too fast", LoadCode::BadTempo},
      {"65 instruments", [](SongParts& p) { p.instrument_count = 65; },
       "instrument count 65 is above 64 at byte 16", LoadCode::BadCount},
      {"negative instrument count", [](SongParts& p) { p.instrument_count = -1; },
       "instrument count -1 is negative at byte 16", LoadCode::BadCount},
      {"unit type 0", [](SongParts& p) { p.instruments = [](SongBytes& s) { s.instrument_header().u8s({0, 0}); }; },
       "unit type 0 is outside 1 to 37 at byte 88", LoadCode::BadUnit},
      {"unit type 38", [](SongParts& p) { p.instruments = [](SongBytes& s) { s.instrument_header().u8s({38, 0}); }; },
       "unit type 38 is outside 1 to 37", LoadCode::BadUnit},
      {"arithmetic with one input",
       [](SongParts& p) { p.instruments = [](SongBytes& s) { s.instrument_header().arithmetic(19, 2).oscillator(5, 0); }; },
       "Multiply unit needs both a first and a second input", LoadCode::BadUnit},
      {"processor without its first input",
       [](SongParts& p) { p.instruments = [](SongBytes& s) { s.instrument_header().processor(33, 0); }; },
       "Waveshaper unit needs a first input", LoadCode::BadUnit},
      {"send bus 9", [](SongParts& p) { p.send_bus = 9; },
       "channel send bus 9 is not -1 or 0 to 8", LoadCode::BadReference},
      {"send bus -2", [](SongParts& p) { p.send_bus = -2; },
       "channel send bus -2 is not -1 or 0 to 8", LoadCode::BadReference},
      {"send bus count 9", [](SongParts& p) { p.send_bus_count = 9; },
       "send bus count 9 is above 8", LoadCode::BadCount},
      {"negative send bus count", [](SongParts& p) { p.send_bus_count = -1; },
       "send bus count -1 is negative", LoadCode::BadCount},
      {"effect type 17", [](SongParts& p) { p.send_effect = 17; },
       "effect type 17 is outside 0 to 16", LoadCode::BadEffect},
      {"effect type 254", [](SongParts& p) { p.master_effect = 254; },
       "effect type 254 is outside 0 to 16", LoadCode::BadEffect},
      {"empty master bus", [](SongParts& p) { p.master_effect = 255; },
       "the master bus (bus 8) has no effect", LoadCode::NoMasterEffect},
      {"65 patterns", [](SongParts& p) { p.pattern_count = 65; }, "pattern count 65 is above 64", LoadCode::BadCount},
      {"33 channels", [](SongParts& p) { p.channel_count = 33; },
       "pattern channel count 33 is above 32", LoadCode::BadCount},
      {"negative channel count", [](SongParts& p) { p.channel_count = -4; },
       "pattern channel count -4 is negative", LoadCode::BadCount},
      {"row 64", [](SongParts& p) { p.events = [](SongBytes& s) { s.u8s({64, 0, 255}); }; },
       "event row 64 is above 63", LoadCode::BadReference},
      // A note start indexes the instrument table: the byte after the note (offset 852) is checked.
      {"note start on instrument 64", [](SongParts& p) { p.events = [](SongBytes& s) { s.u8s({0, 1, 5, 64, 255}); }; },
       "note-on instrument 64 is above 63 at byte 852", LoadCode::BadReference},
      {"note start on instrument 255", [](SongParts& p) { p.events = [](SongBytes& s) { s.u8s({0, 1, 254, 255, 255}); }; },
       "note-on instrument 255 is above 63 at byte 852", LoadCode::BadReference},
      {"order length 0", [](SongParts& p) { p.order_length = 0; },
       "order length 0 is outside 1 to 128", LoadCode::BadCount},
      {"order length 129", [](SongParts& p) { p.order_length = 129; },
       "order length 129 is outside 1 to 128", LoadCode::BadCount},
      {"order entry 64", [](SongParts& p) { p.last_order = 64; },
       "order entry 64 names no pattern", LoadCode::BadReference},
  };
  for (const Case& c : cases) {
    SongParts parts;
    c.spoil(parts);
    // A new error for each case, so a code left by the one before cannot satisfy this one.
    LoadError error;
    EXPECT_FALSE(load(build(parts), &error)) << c.name;
    EXPECT_EQ(error.code, c.code) << c.name << ": " << describe(error);
    EXPECT_NE(describe(error).find(c.message), std::string::npos) << c.name << ": " << describe(error);
  }
}

TEST(LoadSong, InstrumentOfPatternEventsIsCheckedOnlyForNoteOn) {
  SongParts parts;
  // The four parameter bytes are 0xFF, a value refused as the instrument of a note start. Command
  // 3 takes them as one 32-bit number, which reads as -1 when signed.
  parts.events = [](SongBytes& s) { s.u8s({0, 3}).u32(0xFFFFFFFF).u8s({1, 2, 255}); };
  LoadError error;
  SongHandle song = load(build(parts), &error);
  ASSERT_TRUE(song) << describe(error);
  EXPECT_EQ(song->patterns[0]->events[0][0].parameter, -1);
}

std::vector<std::int16_t> render_whole(const std::vector<std::uint8_t>& bytes) {
  LoadError error;
  SongHandle song(load_song(bytes, &error));
  // EXPECT, because ASSERT cannot be used in a function that returns a value. After a failed load
  // the caller gets an empty vector.
  EXPECT_TRUE(song) << describe(error);
  std::vector<std::int16_t> samples;
  if (song) {
    // The limit is the largest 64-bit number, so the song's own end stops the rendering and the
    // size of the result gives its length. Returning true asks for the next block.
    render_song(*song, ~0ull, [&](std::span<const std::int16_t> block) {
      samples.insert(samples.end(), block.begin(), block.end());
      return true;
    });
  }
  return samples;
}

// Only the loaded patterns are made; an order entry may still name any of the 64, and a
// pattern never loaded plays as an empty one: silence here, where it is the only entry.
TEST(LoadSong, OrderEntryPastTheLoadedPatternsPlaysAnEmptyPattern) {
  SongParts parts;
  parts.order_length = 1;
  parts.last_order = 63;
  LoadError error;
  SongHandle song = load(build(parts), &error);
  ASSERT_TRUE(song) << describe(error);
  EXPECT_NE(song->patterns[0], nullptr);
  for (int p = 1; p < kMaxPatterns; ++p) EXPECT_EQ(song->patterns[p], nullptr) << p;
  const std::vector<std::int16_t> samples = render_whole(build(parts).bytes());
  // Two output channels times 64 rows of 1837 frames, 235136 samples: the empty pattern lasts as
  // long as a loaded one.
  ASSERT_EQ(samples.size(), 2u * 64 * 1837);
  EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](std::int16_t s) { return s == 0; }));
  // The same song playing pattern 0, which starts a note, is not silent.
  parts.last_order = 0;
  const std::vector<std::int16_t> sounding = render_whole(build(parts).bytes());
  EXPECT_TRUE(std::any_of(sounding.begin(), sounding.end(), [](std::int16_t s) { return s != 0; }));
}

// A retrigger keeps the playing voice's instrument, so its instrument byte loads whatever
// it holds and changes nothing, on a playing, a releasing and an ended voice alike.
TEST(LoadSong, RetriggerInstrumentByteLoadsAndIsIgnoredWhenPlaying) {
  const std::vector<std::int16_t> reference = render_whole(test::retrigger_song(0));
  ASSERT_EQ(reference.size(), 2u * 23488u);
  // The retriggers are heard: without them the song sounds different.
  EXPECT_NE(reference, render_whole(test::retrigger_song(0, false)));
  // 255 and 64 lie past the instrument table and would be refused in a note start; 1 and 63 lie
  // within it.
  for (const std::uint8_t byte : {255, 64, 1, 63}) {
    const std::vector<std::uint8_t> bytes = test::retrigger_song(byte);
    LoadError error;
    SongHandle song = SongHandle(load_song(bytes, &error));
    // The byte is widened to int because a uint8_t would be printed as a character.
    ASSERT_TRUE(song) << int{byte} << ": " << describe(error);
    EXPECT_EQ(song->patterns[0]->events[0][4].note, -1);
    EXPECT_EQ(song->patterns[0]->events[0][4].instrument, byte);
    EXPECT_TRUE(render_whole(bytes) == reference) << "instrument byte " << int{byte};
  }
}

}  // namespace
}  // namespace pellowin
