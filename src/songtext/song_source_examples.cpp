// Example instruments and buses of every family, written in the song source: the reference shows them, `synp new` starts from them.
#include "songtext/song_source_examples.h"

#include <cstdio>
#include <sstream>

namespace pellowin {

namespace {

// Holds instrument and effect-chain bodies as song source text and wraps a chosen one into a
// complete song. Each table entry gives the indented lines of one section; instrument entries also
// give the cells to play. example_song writes the sections in a fixed order (song, instrument,
// channel, buses, pattern, order list), puts the chosen body in its place and fills the others
// with stock parts. The families "pluck" and "compressor" are looked up by name in the code, so
// renaming either in the table changes what example_song builds.
constexpr SourceExample kExamples[] = {
    {"kick", true,
     "a sine whose pitch falls with the square root of time, driven and low-passed; the note sets the start pitch",
     "  amp    attack=0.5ms decay=200ms release=30ms peak=1 sustain=0\n"
     "  filter attack=0.1ms decay=30ms release=20ms peak=0.3 sustain=0\n"
     "  LowPass cutoff=0.025 resonance=0.14 gain=1 mix=1\n"
     "    first: Drive drive=0.58\n"
     "      first: SqrtSine phase=124 amplitude=1.8\n",
     "00:A-4 12:A-4 24:A-4 36:A-4"},
    {"snare", true, "band-passed white noise with a short envelope over a sine body",
     "  amp    attack=0.5ms decay=250ms release=40ms peak=1 sustain=0\n"
     "  Add\n"
     "    first: BandPass cutoff=0.24 resonance=0.13 gain=1.3 mix=1\n"
     "      first: EnvelopeGain attack=0.2ms decay=110ms release=45ms peak=1 sustain=0.15\n"
     "        first: Noise\n"
     "    second: EnvelopeGain attack=0.2ms decay=60ms release=20ms peak=-1dB sustain=0\n"
     "      first: Sine transpose=-15 phase=0.5\n",
     "00:A-4 16:A-4 32:A-4 48:A-4"},
    {"hat", true, "pink noise high-passed above 10 kHz with a short decay",
     "  amp    attack=0.2ms decay=60ms release=20ms peak=-6dB sustain=0\n"
     "  HighPass cutoff=0.9 resonance=0.14 gain=1 mix=1\n"
     "    first: Noise phase=0.75\n",
     "00:A-4 06:A-4 12:A-4 18:A-4 24:A-4 30:A-4"},
    {"bass", true, "a saw and a square an octave below, low-passed by a filter envelope that snaps shut",
     "  amp    attack=2ms decay=400ms release=60ms peak=1 sustain=0.6\n"
     "  filter attack=1ms decay=150ms release=100ms peak=0.15 sustain=0.03\n"
     "  LowPass cutoff=0.02 resonance=0.2 gain=1 mix=1\n"
     "    first: Add\n"
     "      first: Saw transpose=-24 amplitude=0.5\n"
     "      second: Square transpose=-36 amplitude=0.25\n",
     "00:A-4 10:off 12:A-4 22:off 24:C-5 34:off 36:E-5 46:off"},
    {"pluck", true, "a saw and a sine an octave up whose filter closes within a quarter of a second",
     "  amp    attack=1ms decay=400ms release=150ms peak=1 sustain=0\n"
     "  filter attack=1ms decay=200ms release=100ms peak=0.35 sustain=0\n"
     "  LowPass cutoff=0.03 resonance=0.25 gain=1 mix=1\n"
     "    first: Add\n"
     "      first: Saw pitch=concert amplitude=0.4\n"
     "      second: Sine transpose=12 amplitude=0.15\n",
     "00:C-5 06:E-5 12:G-5 18:C-6 24:G-5 30:E-5"},
    {"pad", true, "three detuned saws, one an octave down, slowly in and out through a soft low-pass",
     "  amp    attack=400ms decay=1s release=800ms peak=0.8 sustain=0.7\n"
     "  LowPass cutoff=0.15 resonance=0.15 gain=1 mix=1\n"
     "    first: Add\n"
     "      first: Saw transpose=-0.08 amplitude=0.2\n"
     "      second: Add\n"
     "        first: Saw transpose=0.08 amplitude=0.2\n"
     "        second: Saw transpose=-12 amplitude=0.15\n",
     "00:A-4 40:off"},
    {"lead", true, "a saw and a slightly detuned square, gently shaped, with a filter envelope for the attack",
     "  amp    attack=5ms decay=200ms release=120ms peak=1 sustain=0.75\n"
     "  filter attack=5ms decay=300ms release=200ms peak=0.3 sustain=0.15\n"
     "  LowPass cutoff=0.1 resonance=0.2 gain=1 mix=1\n"
     "    first: Waveshaper curve=1.5\n"
     "      first: Add\n"
     "        first: Saw pitch=concert amplitude=0.25\n"
     "        second: Square transpose=0.1 amplitude=0.1\n",
     "00:E-5 12:G-5 24:A-5 40:G-5 52:off"},
    {"delay", false, "echoes every three rows, alternating left and right, each darker than the last",
     "  PingPongDelay length=3rows wet=0.5 feedback=0.45 damping=0.7\n", ""},
    {"reverb", false, "a room with a long tail and soft highs; the dry sound comes from the channel itself",
     "  Reverb room=0.8 damping=0.5 wet=0.5 dry=0 width=1\n", ""},
    {"compressor", false,
     "on the master: a compressor that holds the mix under its threshold, then a soft clip for the peaks",
     "  Compressor amount=0.95 attack=0.3 release=0.5\n"
     "  SoftClip drive=0.5\n",
     ""},
};

// The plucked line the bus examples play, and the instrument it comes from.
constexpr std::string_view kLine[] = {"C-5", "E-5", "G-5", "C-6", "G-5", "E-5", "D-5", "B-4"};

// Linear search by family name. An unknown name yields the first entry, the kick, so the returned
// reference is valid whatever the argument, but a misspelt name goes unnoticed.
const SourceExample& example_named(std::string_view family) {
  for (const SourceExample& e : kExamples) {
    if (e.family == family) return e;
  }
  return kExamples[0];
}

}  // namespace

std::span<const SourceExample> source_examples() { return kExamples; }

// Streams the sections one after another. The table's bodies already end in a line break, so the
// extra "\n" after them leaves a blank line between sections.
std::string example_song(const SourceExample& example) {
  std::ostringstream s;
  // The song line has to come first: the delay's "length=3rows" is converted at the tempo known
  // when it is read, and the parser refuses a song line after any length in rows.
  s << "song bpm=120 speed=2\n\n";
  // The compressor goes on bus 8 itself. The other bus entries go on bus 0, which channel 0 then
  // feeds through send_level=0.5.
  const bool master = example.family == "compressor";
  s << "instrument 0 \"" << (example.instrument ? example.family : "pluck") << "\"\n";
  s << (example.instrument ? example.lines : example_named("pluck").lines) << "\n";
  if (example.instrument || master) {
    s << "channel 0 volume=0.7\n\n";
  } else {
    s << "channel 0 volume=0.6 send_level=0.5 send_bus=0\n\nbus 0\n" << example.lines << "\n";
  }
  // Bus 8 is written in every case because the parser rejects a song whose master bus has no
  // effect.
  s << "bus 8\n" << (master ? example.lines : "  SoftClip drive=0.5\n") << "\n";
  s << "pattern 0 channels=1\n";
  if (example.instrument) {
    // Splits the notes at white space, one cell per word.
    std::istringstream cells{std::string(example.notes)};
    std::string cell;
    while (cells >> cell) {
      // A cell is two row digits, one separator and the event: "12:A-4" gives row "12" and event
      // "A-4", written as "12 | A-4 00". A note needs the instrument number 00 after it, while
      // "off" must have nothing after it or the parser fails.
      const std::string row = cell.substr(0, 2), what = cell.substr(3);
      s << row << " | " << what << (what == "off" ? "" : " 00") << "\n";
    }
  } else {
    // Eight notes, one every fourth row, each released two rows later: the last starts on row 28
    // and ends on row 30. The count must match the length of kLine, and the rows must keep rising
    // as grid rows do.
    for (int i = 0; i < 8; ++i) {
      char row[16];
      std::snprintf(row, sizeof row, "%02d | ", 4 * i);
      s << row << kLine[i] << " 00\n";
      std::snprintf(row, sizeof row, "%02d | ", 4 * i + 2);
      s << row << "off\n";
    }
  }
  s << "\norder 0\n";
  return s.str();
}

}  // namespace pellowin
