// Building hand-written song source: the exact bytes it gives, and the line and message of each error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "song/song_loader.h"
#include "songtext/song_source.h"
#include "support/song_bytes.h"

namespace pellowin {
namespace {

using test::SongBytes;

// EXPECT does not stop the test, so after a failed build the caller's byte comparison still runs
// and fails too.
std::vector<std::uint8_t> build_or_fail(const std::string& source) {
  std::vector<std::uint8_t> out;
  SourceError error;
  EXPECT_TRUE(build_song_source(source, out, &error)) << describe(error);
  return out;
}

// Everything after the instruments in a song whose channels, buses and patterns are left at
// their defaults, apart from `patterns`: 32 silent channels, no send bus, a HardClip master.
SongBytes& default_tail(SongBytes& s, float channel0_volume = 0.0f) {
  // A channel is stored as volume, pan, send level and send bus. Channel 0 stands outside the loop
  // because its volume is the one value callers vary.
  s.tag("CHAN");
  s.f32(channel0_volume).f32(0.5f).f32(0).i32(-1);
  for (int c = 1; c < 32; ++c) s.f32(0).f32(0.5f).f32(0).i32(-1);
  return s.plain_buses();
}

// Settings left out are still stored: tempo 120 and 2 and all 32 channels appear in the bytes. The
// order names pattern 0 while the pattern count is 0, which is allowed because an unwritten
// pattern reads as empty.
TEST(SongSourceBuild, EmptyDefaultsGiveTheSmallestSong) {
  SongBytes expected;
  expected.tag("SYNP").i32(120).i32(2).tag("INST").i32(0);
  default_tail(expected).tag("PAT ").i32(0).tag("PORD").i32(1).u32(0);
  EXPECT_EQ(build_or_fail("bus 8\n  HardClip\norder 0\n"), expected.bytes());
}

// The reference bell instrument, written as a musician would, compiles to its 252 bytes.
TEST(SongSourceBuild, BellInstrumentCompilesToItsReferenceBytes) {
  const std::string source = R"(song bpm=120 speed=2

instrument 0 "plain sine"
  Sine octave=4

instrument 1 "bell"
  amp    attack=0.0013003901 decay=0.0009765625 release=0.00024414062 peak=1 sustain=0.5
  filter attack=0.001953125 decay=0.0009765625 release=0.00024414062 peak=0 sustain=0
  LowPass p0=0.5 p1=0.5 p2=0.5 p4=1
    first: Sine octave=3
      second: EnvelopeGain p0=16960 p1=12288 p2=4096 p3=1 p4=0.5
        first: Sine octave=2

channel 0 volume=1
bus 8   # master
  HardClip
pattern 0 channels=1
00 | C-5 01
order 0
)";
  SongBytes bell;
  bell.u8s({0x41, 0x4D, 0x50, 0x20});
  // Little-endian words in the order state, value, attack, decay, release, peak, sustain. The
  // source sets neither state nor value, so -1 and 1 are defaults here. The shortened decimal
  // 0.00024414062 still rounds to exactly 1/4096, bytes 00 00 80 39.
  bell.u8s({0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x3F, 0xDA, 0x71, 0xAA, 0x3A, 0x00, 0x00, 0x80, 0x3A,
            0x00, 0x00, 0x80, 0x39, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x3F});
  bell.u8s({0x46, 0x49, 0x4C, 0x54});
  bell.u8s({0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3B, 0x00, 0x00, 0x80, 0x3A,
            0x00, 0x00, 0x80, 0x39, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
  bell.u8s({0x44, 0x41, 0x47, 0x20});
  // A unit opens with its type and a flags byte: bit 0 for a first input, bit 1 for a second.
  // LowPass therefore has 1, the Sine under it 2 and the last Sine 0. A processor then stores 16
  // floats, here five params, with the omitted p3 as 0, and 44 zero bytes for the other eleven.
  bell.u8s({0x1A, 0x01}).f32s({0.5f, 0.5f, 0.5f, 0, 1.0f}).zeros(44);
  // An oscillator stores six floats. The fifth is derived from the octave: 440 * 2^3 = 3520 here,
  // 440 * 2^2 = 1760 for the last Sine.
  bell.u8s({0x05, 0x02}).f32s({3, 0, 0, 1, 3520, 0});
  bell.u8s({0x24, 0x01}).f32s({16960, 12288, 4096, 1.0f, 0.5f}).zeros(32);
  // Params 13 to 15 are derived, not written in the source: the reciprocals of p0, p1 and p2.
  bell.f32s({1.0f / 16960, 1.0f / 12288, 1.0f / 4096});
  bell.u8s({0x05, 0x00}).f32s({2, 0, 0, 1, 1760, 0});
  // Guards the hand-made bytes: two envelopes of 32, the DAG tag of 4, two processors of 66 and
  // two oscillators of 26 make 252.
  ASSERT_EQ(bell.size(), 252u);

  SongBytes expected;
  expected.tag("SYNP").i32(120).i32(2).tag("INST").i32(2).instrument_header().oscillator(5, 0, 4, 0, 0, 1, 7040, 0);
  expected.append(bell.span());
  // The pattern bytes are row 0, command 1 (note-on), note 3, instrument 1, then 255 to end the
  // channel. C-5 is 3 because notes count semitones up from A-4 as 0.
  default_tail(expected, 1.0f).tag("PAT ").i32(1).i32(1).u8s({0, 1, 3, 1, 255}).tag("PORD").i32(1).u32(0);

  const std::vector<std::uint8_t> built = build_or_fail(source);
  EXPECT_EQ(built, expected.bytes());
}

// Events are stored channel by channel, although the grid is written row by row. Empty cells and
// skipped rows such as 3 and 4 store nothing. The 255 that ends a channel cannot be taken for a
// row, since rows stop at 63.
TEST(SongSourceBuild, CellsAndEventLinesGiveTheirEventBytes) {
  const std::string source = R"(bus 8
  HardClip
pattern 0 channels=3
#   | ch0     | ch1              | ch2
00  | A-4 00  | C-5 63           | off
01  | B-25 01 |                  | rtg 02
02  | ...     | up 3/3           | rtg 255
05          ||down 15/15         | cmd 0
06  | vol+ 1/2 | vol- 15/0       | vol= 0/63
07  | pan= 8/4 | cmd 9 0x12345678 | cmd 3 4294967295
pattern 1 channels=2
event 1 10 c#5 00   # stored order is kept
event 1 03 off
event 1 10 up 3/3
order 1 0
order 1
)";
  SongBytes expected;
  expected.tag("SYNP").i32(120).i32(2).tag("INST").i32(0);
  default_tail(expected).tag("PAT ").i32(2);
  expected.i32(3);
  // Channel 0. B-25 is note 254: B-5 is 14 and twenty octaves add 240. A slide packs amount << 6 |
  // rows, so vol+ 1/2 stores 66.
  expected.u8s({0, 1, 0, 0, 1, 1, 254, 1, 6, 5}).u32(1 << 6 | 2).u8s({7, 8}).u32(8 << 6 | 4).u8(255);
  // Channel 1. up 3/3 packs to 3 * 64 + 3 = 195 and down 15/15 to 975.
  expected.u8s({0, 1, 3, 63, 2, 3}).u32(195).u8s({5, 4}).u32(975).u8s({6, 6}).u32(15 << 6).u8s({7, 9});
  expected.u32(0x12345678).u8(255);
  // Channel 2. rtg is a note-on whose note byte is 255, followed by the instrument. In rtg 255
  // both bytes are 255 and neither ends the channel, because they do not stand where a row is
  // read. off and cmd 0 store no parameter.
  expected.u8s({0, 2, 1, 1, 255, 2, 2, 1, 255, 255, 5, 0, 6, 7}).u32(63).u8s({7, 3}).u32(0xFFFFFFFF).u8(255);
  // Channel 0 of pattern 1 is just its end byte. Channel 1 keeps rows 10, 3, 10 as written,
  // neither sorted nor merged.
  expected.i32(2).u8(255).u8s({10, 1, 4, 0, 3, 2, 10, 3}).u32(195).u8(255);
  // The two order lines join into one list of three entries.
  expected.tag("PORD").i32(3).u32(1).u32(0).u32(1);
  EXPECT_EQ(build_or_fail(source), expected.bytes());
}

TEST(SongSourceBuild, LeftOutSettingsTakeTheirDefaults) {
  // Send buses count up to the highest send bus with an effect; a unipolar LFO stores
  // phase + 100; derived params are computed as loading computes them.
  SongBytes expected;
  expected.tag("SYNP").i32(120).i32(2).tag("INST").i32(1).instrument_header();
  // The last two params are derived: 0.475 and about 4.559. They are computed in double and
  // narrowed once, because another rounding could change the bytes compared.
  expected.processor(35, 1, {2, 0, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                             static_cast<float>(0.5 * static_cast<double>(0.95f)),
                             static_cast<float>(2 * 160 * static_cast<double>(628.31854f) / 44100)});
  expected.lfo(13, 0, 1, 10, 100.25f);
  expected.tag("CHAN");
  for (int c = 0; c < 32; ++c) expected.f32(0).f32(0.5f).f32(0).i32(-1);
  // The count is 3 because bus 2 is the highest send bus used. Buses 0 and 1 come first as empty
  // chains, and buses 3 to 7 are still written as empty chains before the master.
  expected.tag("SFX ").i32(3).end_chain().end_chain().effect(7).end_chain();
  for (int b = 3; b < 8; ++b) expected.end_chain();
  expected.effect(6).end_chain().tag("PAT ").i32(0).tag("PORD").i32(1).u32(0);
  EXPECT_EQ(build_or_fail(R"(instrument 0
  RingMod p0=2 p2=0.5
    first: LfoSine unipolar phase=0.25
bus 2
  Reverb
bus 8
  HardClip
order 0
)"),
            expected.bytes());
}

// The example in the format's description must stay a song that builds.
TEST(SongSourceBuild, FormatDescriptionExampleBuilds) {
  const auto path = std::filesystem::path(__FILE__).parent_path() / "../../songs/FORMAT.md";
  std::ifstream file(path);
  ASSERT_TRUE(file) << "cannot read " << path;
  std::stringstream text;
  text << file.rdbuf();
  const std::string doc = text.str();
  // Takes the first block between bare fences; 4 is the length of a fence with its line end. With
  // no fence at all, open + 4 wraps to 3 and the second search fails too, so checking close covers
  // both.
  const std::size_t open = doc.find("```\n");
  const std::size_t close = doc.find("```\n", open + 4);
  ASSERT_NE(close, std::string::npos) << "no example block in " << path;
  const std::string example = doc.substr(open + 4, close - open - 4);

  const std::vector<std::uint8_t> built = build_or_fail(example);
  std::vector<std::uint8_t> rebuilt;
  SourceError error;
  ASSERT_TRUE(build_song_source(dump_song_source(built), rebuilt, &error)) << describe(error);
  EXPECT_EQ(rebuilt, built);
}

// Lines and columns count from 1. The column points at the offending word: in "song bpm=fast" it
// is 10, where the value starts.
struct BadSource {
  std::string source;
  int line;
  int column;
  const char* message;  // a part of the message
};

// Supplies the master bus and order a song needs, so that a case fails for its own fault and not
// for their absence. It must be defined above kBadSources, which reads it during initialisation.
const std::string kTail = "bus 8\n  HardClip\norder 0\n";

std::string deep_tree(int units) {
  std::string s = "instrument 0\n  Sine\n";
  for (int i = 1; i < units; ++i) s += std::string(2 + 2 * static_cast<std::size_t>(i), ' ') + "second: Sine\n";
  return s + kTail;
}

// Something missing is reported where its absence shows: an instrument without a unit tree at the
// start of the next instrument, a missing order list at the last line.
const BadSource kBadSources[] = {
    {"tempo 120\n", 1, 1, "expected song, tag, instrument, channel, bus, pattern, order or trailing, found 'tempo'"},
    {"song bpm=fast\n", 1, 10, "bpm: expected a whole number, found 'fast'"},
    {"song bpm=120 bpm=130\n", 1, 14, "bpm is given twice"},
    {"song tempo=3\n", 1, 6, "song has no setting 'tempo'"},
    {"song bpm=120\nsong speed=3\n", 2, 1, "there is only one song line"},
    {"amp attack=1\n", 1, 1, "amp belongs inside an instrument"},
    {"tag SYNP \"SYN\n", 1, 10, "text in quotes has no closing quote"},
    {"tag SYNP \"SY\\qP\"\n", 1, 10, "a backslash inside quotes must be followed by"},
    {"tag SYNP \"SYN\"\n", 1, 10, "a tag is exactly 4 bytes, this one has 3"},
    {"tag ABCD \"SYNP\"\n", 1, 5, "unknown tag 'ABCD'"},
    {"instrument 1\n", 1, 12, "instrument 0 comes next, not 1"},
    {"instrument 0\n  Sine octave=three\n", 2, 15, "octave: expected a number, found 'three'"},
    {"instrument 0\n  Sine octave=1e39\n", 2, 15, "number 1e39 is outside the range of a 32-bit float"},
    {"instrument 0\n  Sine phase=nan:0x7F800000\n", 2, 14, "is not the pattern of a NaN"},
    {"instrument 0\n  Sine\n  Saw\n", 3, 3, "already has its root at line 2"},
    {"instrument 0\n  Add\n    Sine\n", 3, 5, "needs 'first:' or 'second:' to say which input of Add (line 2)"},
    {"instrument 0\n  Add\n    first: Sine\n    first: Saw\n", 4, 5, "Add (line 2) already has a first input at line 3"},
    {"instrument 0\n  first: Sine\n", 2, 3, "the root unit is nobody's input"},
    {"instrument 0\n  Sine p0=1\n", 2, 8, "Sine has no setting 'p0'"},
    {"instrument 0\n  Bell\n", 2, 3, "found 'Bell'"},
    {"instrument 0\n\tSine\n", 2, 1, "indent units with spaces, not tabs"},
    {"instrument 0\n  Sine unipolar\n", 2, 8, "only LFO units take 'unipolar'"},
    {"instrument 0\n  LfoSine unipolar phase=-200\n", 2, 3, "a unipolar LFO stores phase + 100, which must be above 1"},
    {"instrument 0\n  Sine flags=0x05\n" + kTail, 2, 14, "flags bits 0 and 1 must match the inputs"},
    {"instrument 0\n  tag DAG \"CHAN\"\n  Sine\n" + kTail, 2, 11, "tag DAG cannot be \"CHAN\""},
    {"instrument 0\n  amp attack=1\ninstrument 1\n  Sine\n", 3, 1, "instrument 0 (line 1) has no unit tree"},
    {"song instrument_count=3\ninstrument 0\n  Sine\n" + kTail, 1, 6, "instrument_count 3 does not fit the 1 instruments"},
    {deep_tree(101), 102, 211, "unit tree nested deeper than 100 levels"},
    {"channel 32 volume=1\n", 1, 9, "channel: number 32 is outside 0 to 31"},
    {"channel 0 send_bus=9\n", 1, 20, "send_bus: number 9 is outside -1 to 8"},
    {"channel 0 volume=1\nchannel 0 pan=0\n", 2, 9, "channel 0 is given twice"},
    {"bus 9\n", 1, 5, "bus: number 9 is outside 0 to 8"},
    {"bus 8\n  Shimmer\n", 2, 3, "expected an effect type (Reverb, SoftClip, ...), found 'Shimmer'"},
    {"bus 8\n  HardClip tag=\"FIL\"\n", 2, 16, "a tag is exactly 4 bytes"},
    {"order 0\n", 1, 1, "the master bus (bus 8) needs at least one effect"},
    {"bus 0\n  Reverb\nbus 8\norder 0\n", 3, 1, "the master bus (bus 8) needs at least one effect"},
    {"bus 8\n  HardClip\n", 2, 1, "the song needs an order list"},
    {"pattern 0\n", 1, 1, "a pattern needs channels=N"},
    {"pattern 1 channels=1\n", 1, 9, "pattern 0 comes next, not 1"},
    {"pattern 0 channels=1\n00 | C-5 01 | off\n", 2, 15, "pattern 0 has 1 channels; this cell would be channel 1"},
    {"pattern 0 channels=1\n05 | off\n03 | off\n", 3, 1, "row 3 comes after row 5"},
    {"pattern 0 channels=1\n64 | off\n", 2, 1, "row: number 64 is outside 0 to 63"},
    {"pattern 0 channels=1\n00 | G-4 01\n", 2, 6, "note G-4 is below A-4, the lowest note stored; to sound it, transpose the instrument's oscillators down (transpose=-12) and write G-5"},
    {"pattern 0 channels=1\n00 | C-5 64\n", 2, 10, "instrument: number 64 is outside 0 to 63"},
    {"pattern 0 channels=1\n00 | rtg 256\n", 2, 10, "instrument: number 256 is outside 0 to 255"},
    {"pattern 0 channels=1\n00 | C-5\n", 2, 6, "a note needs an instrument number after it"},
    {"pattern 0 channels=1\n00 | up 3\n", 2, 9, "expected AMOUNT/ROWS"},
    {"pattern 0 channels=1\n00 | up 16/3\n", 2, 9, "amount: number 16 is outside 0 to 15"},
    {"pattern 0 channels=1\n00 | cmd 1 5\n", 2, 10, "a note-on is written as a note and an instrument"},
    {"pattern 0 channels=1\n00 | slide\n", 2, 6, "expected a note (C-5, F#6, ...)"},
    {"pattern 0 channels=1\n00 | ... 01\n", 2, 10, "a cell '...' (empty) has nothing after it"},
    {"pattern 0 channels=2\n00 | off\nevent 0 05 off\n", 3, 1, "channel 0 is written both as grid cells and as event lines"},
    {"pattern 0 channels=2\nevent 2 05 off\n", 2, 7, "channel: number 2 is outside 0 to 1"},
    {"event 0 00 off\n", 1, 1, "event belongs inside a pattern"},
    {"trailing 0g\n", 1, 10, "two hexadecimal digits each"},
    // Problems that only loading finds are reported at the line that made the bytes.
    {"song bpm=1 speed=2\n" + kTail, 1, 1, "bpm 1 is below speed 2"},
    {"order 64\n" "bus 8\n  HardClip\n", 1, 7, "order entry 64 names no pattern (0 to 63)"},
    {"instrument 0\n  Add\n    first: Sine\n" + kTail, 2, 3, "Add unit needs both a first and a second input"},
    {"instrument 0\n  Sine\n    second: LowPass\n" + kTail, 3, 13, "LowPass unit needs a first input"},
};

TEST(SongSourceBuild, BadSourcesNameTheLineAndWhatIsWrong) {
  for (const BadSource& bad : kBadSources) {
    SCOPED_TRACE(bad.source);
    // A known byte makes it visible if a failed build clears or partly fills the output.
    std::vector<std::uint8_t> out = {42};
    SourceError error;
    EXPECT_FALSE(build_song_source(bad.source, out, &error));
    EXPECT_EQ(error.line, bad.line) << error.message;
    EXPECT_EQ(error.column, bad.column) << error.message;
    EXPECT_NE(error.message.find(bad.message), std::string::npos) << error.message;
    EXPECT_EQ(out, std::vector<std::uint8_t>{42}) << "a failed build leaves the output alone";
  }
}

// In the fifth line "00 | C-5 " takes nine characters, so 99 starts at column 10. The pattern may
// follow the order line that names it.
TEST(SongSourceBuild, DescribeGivesLineColumnAndMessage) {
  SourceError error;
  std::vector<std::uint8_t> out;
  ASSERT_FALSE(build_song_source("bus 8\n  HardClip\norder 0\npattern 0 channels=1\n00 | C-5 99\n", out, &error));
  EXPECT_EQ(describe(error), "5:10: instrument: number 99 is outside 0 to 63");
}

}  // namespace
}  // namespace pellowin
