// build(dump(bytes)) gives back exactly the bytes, for the built-in song and for songs full of odd bytes.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "song/embedded_song.h"
#include "song/song_loader.h"
#include "songtext/song_source.h"
#include "support/retrigger_song.h"
#include "support/song_bytes.h"

namespace pellowin {
namespace {

using test::SongBytes;
using Piece = std::function<void(SongBytes&)>;

// Reinterprets the 32 bits rather than converting the number, so 0x7FC01234 becomes the NaN with
// that payload. A case needs this for NaN payloads, infinities and subnormals that a decimal
// literal cannot pin down.
float from_bits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

// The reference bell: LowPass over Sine, whose second input is an EnvelopeGain over a Sine.
void bell_tree(SongBytes& s) {
  // Units are written parent first, then the first input's subtree, then the second's. The second
  // argument holds the input bits: 1 means a first input follows, 2 a second, 3 both and 0 none.
  // So this unit takes the Sine below as its first input, and that Sine, with 2, takes the
  // EnvelopeGain as its second.
  s.processor(26, 1, {0.5f, 0.5f, 0.5f, 0.0f, 1.0f});
  // 3520 is 440 * 2^3, the frequency that octave 3 gives, so the dump has no reason to spell it
  // out. The other Sine's 1760 is 440 * 2^2 for the same reason.
  s.oscillator(5, 2, 3, 0, 0, 1, 3520, 0);
  // p13 to p15 hold the reciprocals of the lengths in p0 to p2. They have to agree for the dump of
  // this unit to come out as the five named settings alone.
  s.processor(36, 1, {16960, 12288, 4096, 1, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 1.0f / 16960, 1.0f / 12288, 1.0f / 4096});
  s.oscillator(5, 0, 2, 0, 0, 1, 1760, 0);
}

// A small valid song in pieces; each case replaces the pieces it is about.
struct SongPieces {
  Piece header = [](SongBytes& s) { s.tag("SYNP").i32(120).i32(2); };
  Piece instruments = [](SongBytes& s) {
    // The CHAN tag belongs to this piece and not to `channels`, because it can also cut the
    // instrument list short. A case that replaces `instruments` has to write its own closing tag.
    s.tag("INST").i32(1).instrument_header();
    bell_tree(s);
    s.tag("CHAN");
  };
  Piece channels = [](SongBytes& s) { s.channels(0.5f); };
  Piece buses = [](SongBytes& s) { s.plain_buses(); };
  Piece patterns = [](SongBytes& s) {
    // One pattern of two channels, each an event list closed by 255. An event is its row, its kind
    // and then the data of that kind: kind 1 has a note byte and an instrument byte, kind 2 has
    // none. Notes count semitones from A-4, so 3 is C-5.
    s.tag("PAT ").i32(1).i32(2);
    s.u8s({0, 1, 3, 0, 16, 2, 255});   // C-5 on row 0, off on row 16
    s.u8s({4, 1, 0, 0, 255});          // A-4 on row 4
  };
  Piece order = [](SongBytes& s) { s.tag("PORD").i32(2).u32(0).u32(0); };
  Piece trailing = [](SongBytes&) {};

  std::vector<std::uint8_t> bytes() const {
    SongBytes s;
    // The array order is the order of the sections in the song bytes. Pointers are used so that
    // the loop runs whatever the case has put in this object's members, without copying the
    // functions.
    for (const Piece* p : {&header, &instruments, &channels, &buses, &patterns, &order, &trailing}) (*p)(s);
    return s.bytes();
  }
};

// `change` is given a fresh default song and overwrites the pieces it cares about. The rest stay
// valid, so a failure points at the replaced pieces.
struct RoundTripCase {
  // Also the key that case_bytes() looks up, so a renamed case needs the same change in the tests
  // that ask for it by name.
  const char* name;
  std::function<void(SongPieces&)> change;
};

const RoundTripCase kCases[] = {
    {"plain song", [](SongPieces&) {}},
    {"tags that are not the standard ones",
     [](SongPieces& p) {
       // The loader has to accept each tag in this case, since the round trip first asserts that
       // the song loads. The dump then has to carry the tags along, because the bytes could not be
       // rebuilt from the standard ones.
       p.header = [](SongBytes& s) { s.tag("SYNQ").i32(120).i32(2); };
       p.instruments = [](SongBytes& s) {
         s.tag("INS\x01").i32(1);
         s.tag("amp\xff").envelope(-1, 1, 0.01f, 0.01f, 0.01f, 1, 0.5f);
         // A quote and a backslash inside the tag, which text written between quotes has to
         // escape. The other tags here add control bytes and bytes above 0x7F.
         s.tag("\"\\ab").envelope(-1, 0, 0.01f, 0.01f, 0.01f, 0, 0);
         s.tag("DAG\x7f");
         bell_tree(s);
         s.tag("chan");
       };
       p.buses = [](SongBytes& s) {
         s.tag("SFX\x09").i32(1);
         s.tag("F\"LT").u8(4).f32(1).f32(0.5f).f32(100).zeros(60);  // MultiTapDelay of 100 frames
         // A chain entry starts with four tag bytes and a type byte, and type 255 ends the chain.
         // The end marker therefore has a tag of its own, here the raw bytes 0 1 2 3, which must
         // come back too.
         s.u8s({0, 1, 2, 3}).u8(255);
         // Buses 1 to 7 stay empty but still need their end markers, as nine chains are stored:
         // send buses 0 to 7 and then bus 8.
         for (int b = 1; b < 8; ++b) s.end_chain();
         s.effect(6).tag("    ").u8(255);
       };
       p.patterns = [](SongBytes& s) { s.tag("pat ").i32(0); };
       // The order names pattern 0 although the pattern list above is empty. Loading accepts that:
       // an entry is held to the limit of 64 patterns, not to the number stored.
       p.order = [](SongBytes& s) { s.tag("P\\RD").i32(1).u32(0); };
     }},
    {"stored oscillator frequencies that loading recomputes",
     [](SongPieces& p) {
       p.instruments = [](SongBytes& s) {
         s.tag("INST").i32(1).instrument_header();
         // Three two-input units and four leaves, parent first: 17 takes 19 and 18 as its inputs,
         // 19 takes the next two oscillators and 18 the last two. Changing one input flag would
         // shift every unit after it.
         s.arithmetic(17, 3);
         s.arithmetic(19, 3);
         s.oscillator(5, 0, 3, 0, 0, 1, 440, 0);             // computed would be 3520
         // A NaN with a payload as the stored frequency. The dump has to write it with its bits,
         // as nan:0x7FC01234, since a bare nan would lose the payload.
         s.oscillator(2, 0, 1, 11, 95, 0.5f, from_bits(0x7FC01234), 0.25f);
         s.arithmetic(18, 3);
         s.oscillator(8, 0, 3, 0, 0, 1, 2.5f, 0);            // SqrtSine keeps its frequency
         s.oscillator(7, 0, 3.5f, -2, 150, 1, 0, 0);
         s.tag("CHAN");
       };
     }},
    {"flag bits beyond the two input bits",
     [](SongPieces& p) {
       p.instruments = [](SongBytes& s) {
         s.tag("INST").i32(1).instrument_header();
         s.processor(22, 0x81, {1});         // first input only
         s.oscillator(5, 0xFE, 3, 0, 0, 1);  // second input only
         // The low two bits shape the tree and the others must merely survive. 0xFF ends in 11, so
         // both inputs follow; the 0x04 and 0xF0 below end in 00, so those two units are leaves
         // and close the tree.
         s.arithmetic(17, 0xFF);
         s.oscillator(4, 0x04, 2, 0, 0, 1);
         s.lfo(13, 0xF0);
         s.tag("CHAN");
       };
     }},
    {"every kind of event, and lists the grid cannot hold",
     [](SongPieces& p) {
       p.patterns = [](SongBytes& s) {
         s.tag("PAT ").i32(1).i32(4);
         // Note byte 254 is 21 octaves and 2 semitones above A-4, which the dump writes as B-25.
         // Note byte 255 is a retrigger, so the byte after it shows as `rtg 05` and not as a
         // note's instrument.
         s.u8s({0, 1, 0, 0, 1, 1, 254, 63, 2, 1, 255, 5, 3, 2, 4, 0});
         // Kinds 3 to 8 pack two numbers as first * 64 + second. For kind 3 the value is 195 * 1 +
         // 1 = 196 = 3 * 64 + 4, dumped as `up 3/4`. Kind 8 gets 1171, which would need a first
         // number of 18 and falls back to `cmd 8 0x493`.
         for (std::uint8_t c = 3; c <= 8; ++c) s.u8s({static_cast<std::uint8_t>(2 + c), c}).u32(195u * (c - 2) + 1);
         // Values and kinds without a readable form, then kind 8 with 1023 = 15 * 64 + 63, the
         // largest value the pair form shows here. The kind byte 255 on row 13 does not end the
         // list, because the end marker stands where a row is expected.
         s.u8s({11, 3}).u32(0xFFFFFFFF).u8s({12, 9}).u32(7).u8s({13, 255}).u32(0).u8s({63, 8}).u32(1023).u8(255);
         // Grid rows run downwards and hold one event per channel, so this list and the next
         // cannot be drawn as cells without losing their order or an event. The dump writes them
         // as `event` lines instead.
         s.u8s({10, 1, 3, 0, 5, 2, 255});                // rows out of order
         s.u8s({7, 1, 3, 0, 7, 3}).u32(195).u8(255);    // one row twice
         s.u8(255);                                      // empty list
       };
     }},
    {"floats of every bit pattern",
     [](SongPieces& p) {
       p.instruments = [](SongBytes& s) {
         s.tag("INST").i32(1).tag("AMP ");
         // An envelope is one integer and six floats, 28 bytes. This one takes the lowest integer,
         // then a quiet NaN with a payload, a negative NaN with all bits set and a signalling NaN.
         s.i32(INT_MIN).f32(from_bits(0x7FC00001)).f32(from_bits(0xFFFFFFFF)).f32(from_bits(0x7F800001));
         s.f32(-0.0f).f32(from_bits(0x7F800000)).f32(from_bits(0xFF800000));
         // The smallest subnormal, the largest finite float and the negative normal closest to
         // zero: the ends of the range that a number printed with too few digits would miss.
         s.tag("FILT").i32(7).f32(from_bits(0x00000001)).f32(from_bits(0x7F7FFFFF)).f32(from_bits(0x80800000));
         s.f32(0.1f).f32(1e-30f).f32(-3.4e38f).tag("DAG ");
         s.oscillator(5, 0, -0.0f, from_bits(0xFFC00000), from_bits(0x7FC00000), from_bits(0x807FFFFF), 0, -0.0f);
         s.tag("CHAN");
       };
       p.channels = [](SongBytes& s) {
         s.f32(from_bits(0x7FA00000)).f32(-0.0f).f32(from_bits(0x00400000)).i32(8);
         // Fills channels 1 to 31, so that 32 are stored in all. c / 31.0f has no short decimal
         // form, which tests that enough digits are written; c / 64.0f is exact.
         for (int c = 1; c < 32; ++c) s.f32(c / 31.0f).f32(1.0f - c / 64.0f).f32(0).i32(-1);
       };
       p.buses = [](SongBytes& s) {
         s.tag("SFX ").i32(0);
         for (int b = 0; b < 8; ++b) s.end_chain();
         s.effect(6, from_bits(0xFFFFFFFF), -0.0f, {-0.0f, from_bits(0x7FC0ABCD), 1e-45f, 3.4028235e38f});
         s.end_chain();
       };
     }},
    {"instrument list ended early by CHAN",
     [](SongPieces& p) {
       p.instruments = [](SongBytes& s) {
         // The stored count of 5 is not what ends the list, since CHAN comes after two
         // instruments. The source has to keep the 5 as well as the early end, or the count would
         // come back as 2.
         s.tag("INST").i32(5).instrument_header();
         bell_tree(s);
         s.tag("AMP ").envelope(-1, 1, 0.5f, 0.25f, 0.125f, 1, 0.5f);
         s.tag("FIL\x00").envelope(2, 0, 0, 0, 0, 0, 0);
         s.tag("CHAN");  // the third tag: instrument 1 has no tree and the list ends
       };
     }},
    {"instrument list ended by CHAN at its only instrument",
     [](SongPieces& p) {
       p.instruments = [](SongBytes& s) { s.tag("INST").i32(1).tag("AMP ").zeros(28).tag("FILT").zeros(28).tag("CHAN"); };
     }},
    {"no instruments",
     [](SongPieces& p) { p.instruments = [](SongBytes& s) { s.tag("INST").i32(0).tag("CHAN"); }; }},
    {"LFO phases around the unipolar mark",
     [](SongPieces& p) {
       p.instruments = [](SongBytes& s) {
         s.tag("INST").i32(1).instrument_header();
         const float phases[] = {1, 100, 101, 1.5f, 1.0000001f, from_bits(0x7FC00000), -0.0f, 1e30f};
         // Seven two-input units hold the eight LFOs as leaves, three levels down, so every phase
         // is tested in one instrument.
         s.arithmetic(17, 3).arithmetic(17, 3).arithmetic(17, 3);
         // A stored phase of 100 stands for unipolar with phase 0, and 101 for unipolar with phase
         // 1. A phase of 1 stays an ordinary phase, so the dump must tell the two apart and still
         // give back values such as 1.5, NaN and 1e30.
         s.lfo(13, 0, 1, 10, phases[0]).lfo(10, 0, 1, 2, phases[1]);
         s.arithmetic(17, 3).lfo(11, 0, 0.5f, 3, phases[2]).lfo(12, 0, 1, 10, phases[3]);
         s.arithmetic(17, 3).arithmetic(17, 3);
         s.lfo(14, 0, 1, 10, phases[4]).lfo(15, 0, 1, 10, phases[5]);
         s.arithmetic(17, 3).lfo(16, 0, 1, 10, phases[6]).lfo(13, 0, 1, 10, phases[7]);
         s.tag("CHAN");
       };
     }},
    {"processor params that loading recomputes",
     [](SongPieces& p) {
       p.instruments = [](SongBytes& s) {
         s.tag("INST").i32(1).instrument_header();
         s.processor(35, 1, {3, 1, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 8, 7, 6});  // RingMod p12..p15 stored odd
         // p13 to p15 are the true reciprocals of 100, 200 and 300, so this unit is the ordinary
         // one between two RingMods, whose p12 to p15 are stored as 9 8 7 6 and as zeros.
         s.processor(36, 1, {100, 200, 300, 1, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0.01f, 1.0f / 200, 1.0f / 300});
         s.processor(35, 1, {2, 0, 0.25f});                                         // p12..p15 stored as 0
         s.oscillator(3, 0);
         s.tag("CHAN");
       };
     }},
    {"send buses: count unlike the buses that hold effects",
     [](SongPieces& p) {
       p.buses = [](SongBytes& s) {
         // A count of 2 covers buses 0 and 1, both empty, while the effects sit on bus 2. Deriving
         // the count from the filled buses would give 3, so the source has to state it.
         s.tag("SFX ").i32(2);
         s.end_chain();
         s.end_chain();
         s.effect(7, 0.5f, 0.25f, {0.8f, 0.5f}).effect(3, 1, 0.5f, {0.3f}).end_chain();
         for (int b = 3; b < 8; ++b) s.end_chain();
         s.effect(5, 1, 0.546875f).effect(6).end_chain();
       };
       p.channels = [](SongBytes& s) {
         s.f32(0).f32(0.5f).f32(1).i32(2).f32(1).f32(0).f32(0.25f).i32(8);
         for (int c = 2; c < 32; ++c) s.f32(0).f32(0.5f).f32(0).i32(-1);
       };
     }},
    {"pattern shapes: no channels, 32 empty channels, 64 patterns",
     [](SongPieces& p) {
       p.patterns = [](SongBytes& s) {
         // The 64 patterns are one without channels, one with 32 empty lists and the 62 from the
         // loop, each holding a single note on the row of its own number. Row 63 is thus reached
         // as well.
         s.tag("PAT ").i32(64).i32(0).i32(32);
         for (int c = 0; c < 32; ++c) s.u8(255);
         for (int i = 2; i < 64; ++i) s.i32(1).u8s({static_cast<std::uint8_t>(i), 1, 12, 0, 255});
       };
     }},
    {"full order list and header at its limits",
     [](SongPieces& p) {
       // 220500 / 2 is 110250, and a row lasts 110250 / (bpm / speed) frames, so the rows are one
       // frame long, the shortest whole length.
       p.header = [](SongBytes& s) { s.tag("SYNP").i32(220500).i32(2); };
       p.order = [](SongBytes& s) {
         s.tag("PORD").i32(128);
         // The remainder keeps each entry within 0 to 63; an entry of 64 is refused.
         for (std::uint32_t i = 0; i < 128; ++i) s.u32(i % 64);
       };
     }},
    {"bytes after the order list",
     [](SongPieces& p) { p.trailing = [](SongBytes& s) { s.u8s({0, 'j', 'u', 'n', 'k', 255, '\n', '#'}); }; }},
    {"unit tree as deep as loading allows",
     [](SongPieces& p) {
       p.instruments = [](SongBytes& s) {
         s.tag("INST").i32(1).instrument_header();
         // 99 oscillators, each the second input of the one above, and a plain one at the bottom
         // make 100 levels. Each level stores its own depth, so a lost or swapped level changes
         // the bytes.
         for (int depth = 0; depth < 99; ++depth) s.oscillator(5, 2, 3, 0, static_cast<float>(depth));
         s.oscillator(5, 0);
         s.tag("CHAN");
       };
     }},
};

std::vector<std::uint8_t> case_bytes(std::string_view name) {
  for (const RoundTripCase& c : kCases) {
    if (c.name != name) continue;
    SongPieces pieces;
    c.change(pieces);
    return pieces.bytes();
  }
  // Reports the wrong name as a test failure and returns no bytes; it does not stop the calling
  // test.
  ADD_FAILURE() << "no case " << name;
  return {};
}

TEST(SongSourceRoundTrip, BuiltInSongBuildsBackToTheSameBytes) {
  const std::span<const std::uint8_t> song = embedded_song();
  LoadError load_error;
  const std::string source = dump_song_source(song, &load_error);
  // An empty string is how the dump reports failure, so it is checked before the text is used and
  // `load_error` gives the reason.
  ASSERT_FALSE(source.empty()) << describe(load_error);
  std::vector<std::uint8_t> rebuilt;
  SourceError error;
  ASSERT_TRUE(build_song_source(source, rebuilt, &error)) << describe(error) << "\n" << source;
  // Copied into a vector because std::span has no operator==.
  EXPECT_EQ(rebuilt, std::vector<std::uint8_t>(song.begin(), song.end()));
}

TEST(SongSourceRoundTrip, OddSongsBuildBackToTheSameBytes) {
  for (const RoundTripCase& c : kCases) {
    SCOPED_TRACE(c.name);
    SongPieces pieces;
    c.change(pieces);
    const std::vector<std::uint8_t> bytes = pieces.bytes();
    LoadError load_error;
    // Checked before the dump so that a badly written case is not mistaken for a dump failure. An
    // ASSERT leaves the whole test, so the cases after it do not run.
    ASSERT_TRUE(SongHandle(load_song(bytes, &load_error))) << "the case itself must load: " << describe(load_error);

    const std::string source = dump_song_source(bytes, &load_error);
    ASSERT_FALSE(source.empty()) << describe(load_error);
    std::vector<std::uint8_t> rebuilt;
    SourceError error;
    ASSERT_TRUE(build_song_source(source, rebuilt, &error)) << describe(error) << "\n" << source;
    // Compares bytes and not floats. Two NaNs with different payloads, or 0 and -0, therefore
    // count as different.
    EXPECT_EQ(rebuilt, bytes) << source;
  }
}

// The odd parts are spelled out; the usual ones are left to their defaults.
TEST(SongSourceRoundTrip, DumpSpellsOutOnlyTheUnusual) {
  const std::string stored = dump_song_source(case_bytes("stored oscillator frequencies that loading recomputes"));
  EXPECT_NE(stored.find("Sine octave=3 frequency=440\n"), std::string::npos) << stored;
  EXPECT_NE(stored.find("SqrtSine frequency=2.5\n"), std::string::npos) << stored;
  EXPECT_NE(stored.find("frequency=nan:0x7FC01234"), std::string::npos) << stored;

  SongPieces plain;
  const std::string source = dump_song_source(plain.bytes());
  EXPECT_NE(source.find("  LowPass cutoff=0.5 resonance=0.5 gain=0.5 mix=1\n"
                        "    first: Sine octave=3\n"
                        "      second: EnvelopeGain attack=16960 decay=12288 release=4096 peak=1 sustain=0.5\n"
                        "        first: Sine octave=2\n"),
            std::string::npos)
      << source;
  EXPECT_NE(source.find("00  | C-5 00 | ...\n"), std::string::npos) << source;
  EXPECT_NE(source.find("04  | ...    | A-4 00\n"), std::string::npos) << source;
  EXPECT_NE(source.find("16  | off    | ...\n"), std::string::npos) << source;
  // The absence checks matter as much as the text above: a dump that wrote each tag and flag byte
  // would still build back to the same bytes.
  EXPECT_EQ(source.find("tag "), std::string::npos) << source;
  EXPECT_EQ(source.find("flags="), std::string::npos) << source;

  const std::string lfos = dump_song_source(case_bytes("LFO phases around the unipolar mark"));
  EXPECT_NE(lfos.find("LfoSaw unipolar rate=2\n"), std::string::npos) << lfos;
  EXPECT_NE(lfos.find("LfoTriangle unipolar amplitude=0.5 rate=3 phase=1\n"), std::string::npos) << lfos;
  EXPECT_NE(lfos.find("LfoSine rate=10 phase=1\n"), std::string::npos) << lfos;
}

TEST(SongSourceRoundTrip, OddEventsUseCellsAndEventLines) {
  const std::string source = dump_song_source(case_bytes("every kind of event, and lists the grid cannot hold"));
  // Each string fixes one choice of form: the readable word where kind and value allow it, a raw
  // `cmd` with a hexadecimal value where they do not, and `event channel row` for the two lists
  // that are not drawn as cells.
  for (const char* cell : {"| A-4 00", "| B-25 63", "| rtg 05", "| off", "| cmd 0", "| up 3/4", "| down 6/7",
                           "| vol+ 9/10", "| vol- 12/13", "| vol= 15/16", "| cmd 8 0x493", "| cmd 3 0xFFFFFFFF",
                           "| cmd 9 0x7", "| cmd 255 0x0", "| pan= 15/63", "event 1 10 C-5 00", "event 1 05 off",
                           "event 2 07 C-5 00", "event 2 07 up 3/3"}) {
    EXPECT_NE(source.find(cell), std::string::npos) << cell << "\n" << source;
  }
}

TEST(SongSourceRoundTrip, RetriggerInstrumentBytesAreShownAndBuiltBack) {
  for (const std::uint8_t byte : {255, 64, 0}) {
    const std::vector<std::uint8_t> bytes = test::retrigger_song(byte);
    LoadError load_error;
    const std::string source = dump_song_source(bytes, &load_error);
    ASSERT_NE(source, "") << describe(load_error);
    // std::to_string(0) gives "0", but the dump pads to two digits, so zero is spelled by hand.
    const std::string cell = byte == 0 ? "| rtg 00" : "| rtg " + std::to_string(byte);
    EXPECT_NE(source.find(cell), std::string::npos) << cell << "\n" << source;
    std::vector<std::uint8_t> again;
    SourceError error;
    ASSERT_TRUE(build_song_source(source, again, &error)) << describe(error);
    // The plain comparison keeps both byte vectors out of the failure message. int{byte} prints
    // the number, where a uint8_t would be streamed as a character.
    EXPECT_TRUE(again == bytes) << "instrument byte " << int{byte};
  }
}

// Every song file kept with the project: the fuzz seeds (bytes and source) and the song's own files.
TEST(SongSourceRoundTrip, EverySeedAndSongFileBuildsBack) {
  namespace fs = std::filesystem;
  const fs::path root = PELLOWIN_SOURCE_DIR;
  std::vector<fs::path> files;
  for (const char* dir : {"fuzz/corpus/loader", "fuzz/corpus/source", "songs", "songs/examples", "tests/web/songs"}) {
    // A directory that is not there is skipped. The iterator does not descend either, which is why
    // songs/examples is listed beside songs.
    if (!fs::is_directory(root / dir)) continue;
    for (const fs::directory_entry& entry : fs::directory_iterator(root / dir)) {
      if (entry.is_regular_file() && entry.path().extension() != ".md") files.push_back(entry.path());
    }
  }
  // Guards against a wrong root path: without files the loop would check nothing and the test
  // would pass.
  ASSERT_GT(files.size(), 30u);
  int built = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    std::ifstream in(file, std::ios::binary);
    // istreambuf_iterator reads raw bytes and does not skip white space. The extra parentheses
    // keep this from being parsed as a function declaration.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A source file stands for the bytes it compiles to; seeds that do not compile or load are for the fuzzer.
    std::vector<std::uint8_t> compiled;
    // A .synp file is taken as song bytes at once. Anything else is tried as source, and if it
    // does not compile its own bytes go on to the loader.
    if (file.extension() != ".synp" &&
        build_song_source(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), compiled)) {
      bytes = compiled;
    }
    LoadError load_error;
    if (!SongHandle(load_song(bytes, &load_error))) continue;
    const std::string source = dump_song_source(bytes, &load_error);
    ASSERT_FALSE(source.empty()) << describe(load_error);
    std::vector<std::uint8_t> rebuilt;
    SourceError error;
    ASSERT_TRUE(build_song_source(source, rebuilt, &error)) << describe(error);
    EXPECT_EQ(rebuilt, bytes);
    ++built;
  }
  // Files that do not load are passed over, so this makes sure that more than 30 really went
  // round.
  EXPECT_GT(built, 30);
}

TEST(SongSourceRoundTrip, DumpRefusesWhatTheLoaderRefuses) {
  SongPieces pieces;
  // 64 is one past the last pattern number, and the sections before it are valid, so the order
  // entry is the sole reason to refuse.
  pieces.order = [](SongBytes& s) { s.tag("PORD").i32(1).u32(64); };
  const std::vector<std::uint8_t> bytes = pieces.bytes();
  LoadError expected;
  ASSERT_FALSE(SongHandle(load_song(bytes, &expected)));
  LoadError error;
  EXPECT_EQ(dump_song_source(bytes, &error), "");
  // The dump has to report the loader's own message and offset, so that a caller sees the same
  // fault whichever function it used.
  EXPECT_EQ(error.message, expected.message);
  EXPECT_EQ(error.offset, expected.offset);

  // Without its last byte the order entry cannot be read in full, so the error becomes one of
  // length before its value 64 matters.
  EXPECT_EQ(dump_song_source(std::span<const std::uint8_t>(bytes).first(bytes.size() - 1), &error), "");
  EXPECT_NE(error.message.find("ends early"), std::string::npos) << error.message;
}

}  // namespace
}  // namespace pellowin
