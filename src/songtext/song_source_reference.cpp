// The reference of the unit and effect types for musicians, made from the type tables (docs/units.md).
#include "songtext/song_source_reference.h"

#include <cstdio>
#include <sstream>
#include <string_view>

#include "common/std_compat.h"
#include "effects/effect_types.h"
#include "songtext/song_source_examples.h"
#include "songtext/song_source_notation.h"
#include "songtext/song_source_pitch.h"
#include "songtext/song_source_settings.h"
#include "units/unit_types.h"

namespace pellowin {

namespace {

// format_float takes the stored 32-bit word, so the float is passed on as its bits and not as a
// value.
std::string number(float v) { return format_float(bit_cast<FloatBits>(v)); }

// A line of the table of what types do, as a sentence.
std::string sentence(std::string_view about) {
  // Only an ASCII small letter is raised, so text that starts with a digit or a capital stays as
  // it is. The full stop is added here, so the table's text must not bring its own.
  std::string text(about);
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text + ".";
}

// The words "frames" and "gain" are the same ones kind_of in song_source_settings.cpp tests to
// choose how a value is read. The hints here promise forms that the reader takes, so the two must
// change together.
std::string unit_text(const ParamInfo& p) {
  if (p.unit == "frames") return "frames (or 12ms, 1.5s, 2rows)";
  if (p.unit == "gain") return "gain (or -6dB)";
  return std::string(p.unit);
}

// The text starts with a space because setting_row puts it straight after the full stop of the
// meaning. An ordinary setting adds nothing.
std::string role_text(const ParamInfo& p) {
  if (p.role == ParamRole::Derived) return " Computed at load: leave it out.";
  if (p.role == ParamRole::State) return " Running state: leave it out.";
  return {};
}

// Writes the five cells that table_head announces, in its order. The alias shares the first cell
// with the name, and a '|' inside a meaning would split the row into too many cells.
void setting_row(std::ostringstream& s, const ParamInfo& p, const std::string& alias) {
  s << "| `" << p.name << "`" << alias << " | " << p.meaning << "." << role_text(p) << " | " << unit_text(p) << " | "
    << number(p.low) << " to " << number(p.high) << " | " << number(p.default_value) << " |\n";
}

// Five columns. setting_row and the rows written out by hand for pitch, transpose, level and pan
// must keep to the same number.
void table_head(std::ostringstream& s) {
  s << "| setting | meaning | unit | useful range | default |\n|---|---|---|---|---|\n";
}

void unit_section(std::ostringstream& s, const UnitTypeInfo& row) {
  const auto type = static_cast<std::uint8_t>(row.type);
  s << "### " << row.name << "\n\n" << sentence(row.about) << "\n\n";
  // A type with no table rows still gets a table when it takes pitch and transpose. Otherwise the
  // section ends here, so no table head is left without rows.
  if (row.params.empty() && !has_concert_pitch(type)) {
    s << (is_arithmetic(row.type) ? "No settings; it needs both inputs.\n\n" : "No settings.\n\n");
    return;
  }
  table_head(s);
  // These two words have no row in the type table because each stands for three stored words;
  // read_unit_settings handles them apart from the rest. The limits -96 and 96 are plain text here
  // and must follow kMaxTranspose.
  if (has_concert_pitch(type)) {
    s << "| `pitch=concert` | the note's own pitch: A-4 sounds at 440 Hz; stands for octave, semitone and fine | "
         "word | concert | - |\n";
    s << "| `transpose` | the note's own pitch moved by this many semitones (0.01 is a cent); stands for octave, "
         "semitone and fine | semitones | -96 to 96 | - |\n";
  }
  for (const ParamInfo& p : row.params) {
    // Only rows of field Param have a numbered word, so index 3 is shown as p3. The named fields
    // of oscillators and LFOs get no alias.
    const std::string alias = p.field == ParamField::Param ? " (`p" + std::to_string(p.index) + "`)" : "";
    setting_row(s, p, alias);
  }
  s << "\n";
}

void effect_section(std::ostringstream& s, const EffectTypeInfo& row) {
  s << "### " << row.name << "\n\n" << sentence(row.about) << "\n\n";
  table_head(s);
  bool level_named = false;
  // A type may describe level in its own table, perhaps under another name. The general row is
  // then left out, so that the same stored word is not listed twice.
  for (const ParamInfo& p : row.params) level_named = level_named || p.field == ParamField::Level;
  if (!level_named) {
    s << "| `level` | skips the effect when not above 0; the last effect of a send bus returns into the master at "
         "this gain | gain (or -6dB) | 0 to 1 | 1 |\n";
  }
  // No table row leads to pan (effect_index_of knows only Level and Param), so this row is written
  // for every effect type.
  s << "| `pan` | where the last effect of a send bus returns into the master: 0 left, 1 right | share | 0 to 1 | "
       "0.5 |\n";
  for (const ParamInfo& p : row.params) {
    // A row that is not a Param is shown with `level` as its second name, since
    // effect_setting_index takes both the type's own name and the general word.
    const std::string alias = p.field == ParamField::Param ? " (`p" + std::to_string(p.index) + "`)" : " (`level`)";
    setting_row(s, p, alias);
  }
  s << "\n";
}

constexpr std::string_view kIntroduction =
    R"(# Units and effects

This reference is made by `synp reference units` from the synthesizer's own tables of unit and effect types
(a test keeps this file equal to its output). The song source format itself is `songs/FORMAT.md`.

## Writing settings

- Every setting is written `name=value` by the names below. Processors and effects also take `p0` ... `p15`,
  the stored words by number (the name's alias is shown beside it); one word may be given only once.
- Lengths in frames and the envelope times also take `12ms`, `1.5s` and `2rows` (a row lasts
  6615000 / ((bpm / speed) x 60) frames, the division rounded down each time: 1837 at 120/2). Gains also take
  decibels, `-6dB`. A plain number keeps its meaning. Each is converted to the nearest stored float.
- Envelopes: `amp` and `filter` of an instrument and the `EnvelopeGain` unit move linearly. An attack of `12ms`
  rises by the whole range 0..1 in 12 ms (to a peak of 0.5 in 6 ms); a decay of `100ms` falls by 1 in 100 ms
  (from peak 1 to sustain 0.5 in 50 ms); a release of `200ms` falls from 1 to 0 in 200 ms, from wherever it
  starts. Plain numbers are the stored steps per frame (`amp`, `filter`) or the frames per whole range
  (`EnvelopeGain`).
- The filter envelope opens the filters: its value adds 7040 x (e^value - 1) Hz to their cutoff.

## Pitch

A note's phase runs at the note's frequency, 440 x 2^(n/12) Hz for note n (`A-4` is 0, the lowest note the
format stores; `B-25`, note 254, the highest). An oscillator turns that into its own pitch by its frequency
factor, which loading computes from `octave`, `semitone` and `fine`: 440 x 2^(octave + semitone/12), with `fine`
in hundredths of the way to the next semitone, interpolated linearly between the two frequencies. The oscillator
sounds at the note's frequency x factor / 44100 (Saw and Triangle at half that, an octave lower; RectSine at
twice that, its hump repeating twice per sine cycle). So a plain `Sine octave=3` plays `A-4` at 35.1 Hz.

`pitch=concert` writes the octave, semitone and fine that make the oscillator sound at the note's own pitch:
`A-4` at 440 Hz for every oscillator type, to within a ten-thousandth of a cent (the float step of the
factor). `transpose=-24` moves it two octaves down, `transpose=0.07` seven cents up. Notes below `A-4` cannot
be stored; an instrument plays them through oscillators transposed down (a bass with `transpose=-24` plays
`A-4` as A-2 at 110 Hz). `SqrtSine` has no pitch setting: its note sets where its falling pitch starts.

)";

}  // namespace

// Joins the parts in reading order: introduction, envelopes, unit types, effect types, examples.
// As a test compares the result with the stored document, a change to this text or to a type table
// needs that document made again.
std::string units_reference() {
  std::ostringstream s;
  s << kIntroduction;
  s << "## Instrument envelopes\n\n"
       "`amp` (the voice's loudness) and `filter` (added to every filter's cutoff) of each instrument.\n\n";
  // These rows are written by hand, not taken from a table. The times in brackets follow from the
  // steps: 0.001953125 is 1/512, so the full range takes 512 frames, and 512 / 44100 s is 11.6 ms.
  // A changed default needs both numbers changed.
  s << "| setting | meaning | unit | useful range | default (amp / filter) |\n|---|---|---|---|---|\n"
       "| `attack` | rise per frame from 0 up to the peak | step per frame (or 12ms, 1.5s, 2rows) | 1ms to 2s | "
       "0.001953125 (11.6 ms) |\n"
       "| `decay` | fall per frame from the peak to the sustain | step per frame (or a time) | 10ms to 5s | "
       "0.0009765625 (23.2 ms) |\n"
       "| `release` | fall per frame to 0 after the note's end | step per frame (or a time) | 10ms to 5s | "
       "0.00024414062 (92.9 ms) |\n"
       "| `peak` | level the attack rises to | gain (or -6dB) | 0 to 1 | 1 / 0 |\n"
       "| `sustain` | level held until the note ends | gain (or -6dB) | 0 to 1 | 0.5 / 0 |\n\n";
  s << "## Unit types\n\n"
       "A unit's inputs are indented below it as `first:` and `second:`. Oscillators and LFOs read the note "
       "without a first input; a second input of Saw, Triangle, Square, Sine and RectSine adds to their phase "
       "(phase modulation). Processors and filters need a first input; a filter's second input replaces the "
       "filter envelope.\n\n";
  for (const UnitTypeInfo& row : unit_types()) {
    // Value is the one unit type that gets no section.
    if (row.type != UnitType::Value) unit_section(s, row);
  }
  s << "## Effect types\n\n"
       "A bus lists its effects in chain order; bus 8 is the master. Channels send into buses 0..7 with "
       "`send_level` and `send_bus`.\n\n";
  for (const EffectTypeInfo& row : effect_types()) effect_section(s, row);
  s << "## Examples\n\n"
       "Each builds and sounds as it stands (a test plays them). `synp new` writes a song made of some of them.\n\n";
  for (const SourceExample& e : source_examples()) {
    s << "### " << e.family << "\n\n" << sentence(e.about) << "\n\n```\n";
    // An example holds only the lines below its heading, so the heading is made here: an
    // instrument named after the family, or a bus. The compressor goes on bus 8, the master; the
    // other effects go on bus 0, a send bus.
    s << (e.instrument ? "instrument 0 \"" + std::string(e.family) + "\"\n" : (e.family == "compressor" ? "bus 8\n" : "bus 0\n"));
    // The closing fence follows the lines directly, so they must end with a line end of their own.
    s << e.lines << "```\n\n";
  }
  std::string text = s.str();
  // The text ends with a blank line whether the last thing written was an example or, with no
  // examples, the heading's paragraph. So there is a character to remove, and one line end stays.
  text.pop_back();  // one line end at the end
  return text;
}

}  // namespace pellowin
