// The unit type table: each type's row with its parameter block, and the lookups by type and by name.
#include "units/unit_types.h"

#include <limits>

#include "units/unit.h"
#include "units/unit_process.h"

namespace pellowin {

namespace {

using F = ParamField;
using R = ParamRole;

// An empty span rather than a null pointer, so a loop over the fields of a row that uses it simply
// runs zero times.
constexpr std::span<const ParamInfo> kNoParams{};

// The pitch fields of the oscillators that compute their frequency at load.
constexpr ParamInfo kOctave = field(F::Octave, "octave", "octave of the pitch: each step doubles the frequency",
                                    "octaves", 0, 8, 3);
// compute_pitch adds this to octave x 12 before raising 2 to the power n / 12, so 12 here equals
// one octave step: octave 3 with semitone 12 gives n = 48 and 440 x 16 = 7040.
constexpr ParamInfo kSemitone =
    field(F::Semitone, "semitone", "semitones added to the octave", "semitones", -12, 12, 0);
// compute_pitch follows the straight line through this semitone's frequency and the next one's,
// also below zero. At octave 0, fine 50 gives 440 + 26.16 x 0.5 = 453.08, and fine -100 gives
// 413.84, slightly under the true semitone below (415.30).
constexpr ParamInfo kFine = field(F::Fine, "fine",
                                  "hundredths of the way to the next semitone, its frequency interpolated linearly",
                                  "1/100 semitone", -100, 100, 0);
// Shared by the oscillator and LFO lists; the default 1 has to agree with what set_up_unit writes
// into a new unit.
constexpr ParamInfo kAmplitude = field(F::Amplitude, "amplitude", "gain of the output", "gain", 0, 1, 1);

constexpr ParamInfo kNoiseParams[] = {
    kOctave,
    kSemitone,
    kFine,
    kAmplitude,
    field(F::Frequency, "frequency",
          "speed through the noise table: frequency x 65536 / 44100 entries per unit of the time input "
          "(440 x 2^(octave + semitone/12), computed at load)",
          "factor", 440, 112640, 440, R::Derived),
    field(F::Phase, "phase",
          "up to 0.5: white noise read from offset 2 x phase; above 0.5: pink noise read from offset "
          "2 x (phase - 0.5), in lengths of the table",
          "mode and offset", 0, 1, 0),
};

// The upper frequency bound is octave 8 with no semitones, 440 x 2^8 = 112640. Phase counts half
// periods, so 2 is a full period and lands on the same point of the wave as 0.
constexpr ParamInfo kWaveformParams[] = {
    kOctave,
    kSemitone,
    kFine,
    kAmplitude,
    field(F::Frequency, "frequency",
          "pitch factor 440 x 2^(octave + semitone/12), computed at load: the wave runs at the time input "
          "x frequency / 44100 cycles (Saw and Triangle at half that, an octave lower)",
          "factor", 440, 112640, 440, R::Derived),
    field(F::Phase, "phase", "phase offset: 1 shifts the wave by half a period; the second input adds to it",
          "half periods", 0, 2, 0),
};

// At the default octave 3 the pitch factor is 3520, which puts the partials at 28160, 21120,
// 14080, 7040 and 3520 before the fall sets in.
constexpr ParamInfo kFallingPartialsParams[] = {
    kOctave,
    kSemitone,
    kFine,
    kAmplitude,
    field(F::Frequency, "frequency",
          "pitch factor of the five partials, 8, 6, 4, 2 and 1 times it, whose pitch falls as the note goes on "
          "(440 x 2^(octave + semitone/12), computed at load)",
          "factor", 440, 112640, 440, R::Derived),
};

// No pitch fields: compute_pitch returns early for SqrtSine, and process_sqrt_sine reads only
// phase and amplitude. Since phase + 1 stands under the root, quadrupling it doubles the angle: at
// time input 100, phase 0 gives sin(10) and phase 3 gives sin(20).
constexpr ParamInfo kSqrtSineParams[] = {
    kAmplitude,
    field(F::Phase, "phase",
          "time scale: the output is the sine of the square root of (phase + 1) x the time input, so its "
          "pitch falls as the note goes on",
          "factor - 1", 0, 400, 0),
};

// The default phase of 0 comes from the zero-filled record and does not hold the pitch: (0 - 128)
// / 256 makes the base rise by 0.5 per unit of time input. A steady tone needs 128 written
// explicitly.
constexpr ParamInfo kOctavePartialsParams[] = {
    kOctave,
    kSemitone,
    kFine,
    kAmplitude,
    field(F::Frequency, "frequency",
          "base frequency of the eight partials, 1/16 to 8 times it, never below 30 "
          "(440 x 2^(octave + semitone/12), computed at load)",
          "factor", 440, 112640, 440, R::Derived),
    field(F::Phase, "phase",
          "sweep of the base: 128 holds it, above 128 it falls and below it rises by (phase - 128) / 256 per "
          "unit of the time input",
          "sweep", 0, 256, 0),
};

// The LFOs' fields. The song stores `unipolar` as phase + 100.
constexpr ParamInfo kLinearRate =
    field(F::Rate, "rate", "speed: one cycle every 2 / rate seconds of the note", "half cycles per second", 0.01f,
          40, 10);
// Not interchangeable with kLinearRate although both describe the same `rate` float: a rate of 10
// is ten cycles per second here, but five there (one every 2 / 10 seconds).
constexpr ParamInfo kAngularRate =
    field(F::Rate, "rate", "speed in cycles per second of the note", "Hz", 0.01f, 20, 10);
constexpr ParamInfo kLfoPhase = field(F::Phase, "phase", "offset of the clock: 1 is half a cycle", "half periods",
                                      0, 2, 0);
// The order matters for the result: the shape becomes x * 0.5 + 0.5 first and is scaled
// afterwards, so with amplitude 0.8 the output spans 0..0.8.
constexpr ParamInfo kUnipolarMap = field(F::Unipolar, "unipolar",
                                         "1 maps the shape from -1..1 to 0..1 before the amplitude", "switch", 0, 1, 0);
constexpr ParamInfo kUnipolarSquare =
    field(F::Unipolar, "unipolar", "1 switches between amplitude and 0 instead of amplitude and -amplitude",
          "switch", 0, 1, 0);

constexpr ParamInfo kLinearLfoParams[] = {kAmplitude, kLinearRate, kLfoPhase, kUnipolarMap};

// The triangle has its own unipolar text because it is one-sided already: halving 0..1 and adding
// 0.5 leaves 0.5..1, so with amplitude 0.8 the output spans 0.4..0.8.
constexpr ParamInfo kLfoTriangleParams[] = {
    kAmplitude,
    kLinearRate,
    kLfoPhase,
    field(F::Unipolar, "unipolar", "1 maps the triangle from 0..1 to 0.5..1 before the amplitude", "switch", 0, 1,
          0),
};

constexpr ParamInfo kLfoSquareParams[] = {kAmplitude, kLinearRate, kLfoPhase, kUnipolarSquare};

constexpr ParamInfo kLfoSineParams[] = {kAmplitude, kAngularRate, kLfoPhase, kUnipolarMap};

// Here the unipolar mapping follows the amplitude, so the amplitude does not scale the 0.5 offset.
// At the peak, where sin(z)/z is 1, amplitude 0.5 gives 0.5 * 0.5 + 0.5 = 0.75; the order used by
// kUnipolarMap would give 0.5.
constexpr ParamInfo kLfoSincParams[] = {
    kAmplitude,
    field(F::Rate, "rate", "speed of the clock z of sin(z)/z, which decays as z grows: z = 2 pi^2 x rate x seconds",
          "time scale", 0.01f, 20, 10),
    kLfoPhase,
    field(F::Unipolar, "unipolar", "1 halves the output and adds 0.5, after the amplitude", "switch", 0, 1, 0),
};

constexpr ParamInfo kLfoLogSquareParams[] = {
    kAmplitude,
    field(F::Rate, "rate",
          "speed of the clock whose double logarithm switches the square: each switch comes far later than the "
          "one before",
          "time scale", 0.01f, 100, 10),
    kLfoPhase,
    kUnipolarSquare,
};

// The rate is in tenths, so the default 10 runs the clock at speed 1 and the maximum 100 at speed
// 10.
constexpr ParamInfo kLfoExpSquareParams[] = {
    kAmplitude,
    field(F::Rate, "rate",
          "speed, in tenths, of the clock whose exponential switches the square: each switch comes sooner than "
          "the one before",
          "time scale x 10", 0.01f, 100, 10),
    kLfoPhase,
    kUnipolarSquare,
};

// The tenth power keeps most of the range gentle: drive 0.5 gives a slope of about 1.1, 0.9 about
// 35.9 and 1 gives 101. init_unit stores this factor in drive_curve, so a later change to
// params[0] needs init_unit again to take effect there.
constexpr ParamInfo kDriveParams[] = {
    setting(0, "drive", "steepness of the shaper: its slope at 0 is 100 x drive^10 + 1, its output stays within +-1",
            "share", 0, 1),
};

// The arch reaches 1 at |x| = 0.5 and is back at 0 at |x| = 1, so with dry at 0 a full-scale input
// comes out silent.
constexpr ParamInfo kParabolicShaperParams[] = {
    setting(0, "dry", "share of the dry input; the rest is the arch 4x(1 - |x|)", "share", 0, 1),
};

// With 4 steps an input of 0.3 becomes 1.2, rounds to 1 and comes out as 0.25.
constexpr ParamInfo kQuantizeParams[] = {
    setting(0, "steps", "steps per unit: the input is rounded to the nearest multiple of 1 / steps (0 passes it)",
            "steps per unit", 1, 128),
};

// Both ramp positions are shares of the period, so they move with it: a period of 22050 with
// ramp_start 0.25 and ramp_end 0.5 ramps between frames 5512.5 and 11025.
constexpr ParamInfo kRampGateParams[] = {
    setting(0, "period", "length of the period that repeats from the note's start (its integer part)", "frames", 1,
            88200),
    setting(1, "ramp_start", "where the gain starts to move, as a share of the period", "share", 0, 1),
    setting(2, "gain_before", "gain up to the ramp's start", "gain", 0, 1),
    setting(3, "ramp_end", "where the gain has reached gain_after, as a share of the period", "share", 0, 1),
    setting(4, "gain_after", "gain from the ramp's end to the end of the period", "gain", 0, 1),
};

// The cutoff adds to the second input's (the filter envelope's) share: 7040 x (e^cutoff - 1) Hz
// each, plus 1 Hz, at least 1 Hz. The sum must stay below 22050 Hz.
constexpr ParamInfo kPassFilterParams[] = {
    setting(0, "cutoff",
            "base cutoff (the centre of Notch, AllPass and BandPass): 7040 x (e^cutoff - 1) Hz, added to the "
            "second input's share",
            "cutoff map (1 = 12096 Hz)", 0, 1),
    setting(1, "resonance", "sharpness of the design: its Q is 5 x resonance (0.1414 is flat, more peaks at the cutoff)", "Q / 5",
            0.05f, 1),
    setting(2, "gain", "input gain of each of the two sections, so the filtered path carries gain^2", "gain", 0, 2),
    setting(4, "mix", "share of the filtered signal in the output; the rest is the input", "share", 0, 1),
};

// The indices differ from the pass filters: input gain is params[3] here but params[2] there,
// because the shelf gain takes slot 2. init_unit makes the same distinction by type when it fills
// template_section.gain, so the two must change together.
constexpr ParamInfo kShelfFilterParams[] = {
    setting(0, "cutoff", "corner frequency: 7040 x (e^cutoff - 1) Hz, added to the second input's share",
            "cutoff map (1 = 12096 Hz)", 0, 1),
    setting(1, "slope", "the design's Q, the steepness of the shelf's slope", "Q", 0.1f, 2),
    setting(2, "shelf_gain", "gain factor of the shelf: the shelf side of each section has gain shelf_gain^2",
            "factor", 0, 4),
    setting(3, "gain", "input gain of each of the two sections, so the filtered path carries gain^2", "gain", 0, 2),
    setting(4, "mix", "share of the filtered signal in the output; the rest is the input", "share", 0, 1),
};

constexpr ParamInfo kWaveshaperParams[] = {
    setting(0, "curve", "slope of the shaper at 0: 1 is nearly straight, more bends harder; +-1 maps to +-1",
            "slope", 0, 20),
};

// The cubic has zero slope and value 1 at y = 1. For x = 0.25, boost 1 and bias 0.1, y is 0.6 and
// the output 0.9 - 0.108 = 0.792.
constexpr ParamInfo kCubicClipParams[] = {
    setting(0, "boost", "gain above unity before the cubic: the input is multiplied by 1 + boost", "gain - 1", 0, 3),
    setting(1, "bias", "offset added after the gain, before the cubic 1.5y - 0.5y^3", "offset", -1, 1),
};

// init_unit writes the derived entries 14 and 15 and also zeroes params 12 and 13, so new settings
// must stay clear of 12 to 15. For a 440 Hz carrier, coarse 0 and fine 4.4 give a step of about
// 0.0627 radians per frame.
constexpr ParamInfo kRingModParams[] = {
    setting(0, "carrier_coarse", "carrier frequency in steps of 16 kHz: (carrier_coarse x 160 + carrier_fine) x 100 Hz",
            "16 kHz", 0, 1),
    setting(1, "carrier_fine", "carrier frequency in steps of 100 Hz, added to carrier_coarse", "100 Hz", 0, 160),
    setting(2, "feedback", "share of the previous modulated sample fed back into the modulator, times 0.95", "share",
            0, 1),
    setting(4, "mix", "share of the modulated signal in the output; the rest is the input", "share", 0, 1),
    derived(14, "feedback_gain", "feedback x 0.95, computed at load", "gain", 0, 0.95f),
    derived(15, "carrier_step", "the carrier's phase step, computed at load from carrier_coarse and carrier_fine",
            "radians per frame", 0, 6.2831855f),
};

// Times are for a full change of 1, not for the whole stage: attack 1000 with peak 0.5 peaks after
// about 500 frames. init_unit takes the reciprocals, which the minimum of 1 frame keeps finite.
// unit_note_on copies steps, peak and sustain into the slot's envelope, so a change reaches a
// voice only at its next note.
constexpr ParamInfo kEnvelopeGainParams[] = {
    setting(0, "attack", "frames in which the attack rises by 1", "frames", 1, 88200),
    setting(1, "decay", "frames in which the decay falls by 1", "frames", 1, 88200),
    setting(2, "release", "frames in which the release falls by 1", "frames", 1, 88200),
    setting(3, "peak", "level the attack rises to", "gain", 0, 1),
    setting(4, "sustain", "level the decay falls to, held until the note is released", "gain", 0, 1),
    derived(13, "attack_step", "1 / attack, computed at load", "per frame", 0, 1),
    derived(14, "decay_step", "1 / decay, computed at load", "per frame", 0, 1),
    derived(15, "release_step", "1 / release, computed at load", "per frame", 0, 1),
};

// With a steady input of 1 and a held value of 0, successive moves give 0.75, 0.9375 and 0.984.
// The counter restarts at note on while the held value carries over, so a note's first move starts
// from what the slot's last note left.
constexpr ParamInfo kSampleHoldParams[] = {
    setting(0, "mix", "share of the held value in the output; the rest is the input", "share", 0, 1),
    setting(1, "hold_length",
            "frames between moves of the held value, each three quarters of the way to the input", "frames", 1,
            4410),
};

// What each type does, by type number: the first line of its entry in the reference.
constexpr std::string_view kAbout[] = {
    "the note's phase or a counter, written by the player (not for songs)",
    "white or pink noise read from a fixed table at a speed set by the pitch; at concert pitch it repeats once "
    "per cycle of the note, a buzz at the note's pitch, lower pitches give darker, held noise",
    "falling sawtooth from +amplitude to -amplitude",
    "triangle from 0 up to amplitude and back (one-sided: it carries an offset of amplitude/2)",
    "square wave of +-amplitude",
    "sine wave",
    "rectified sine |sin|, one-sided, its hump repeating at the pitch",
    "five sine partials at 1, 2, 4, 6 and 8 times the pitch whose pitch falls as the note goes on, faster for "
    "higher notes (about 4 cents per cycle of the note at first): toms, zaps, drops",
    "sine of the square root of time: a pitch that starts high and falls quickly, the classic kick drum; the "
    "note sets how high it starts",
    "eight sine partials an octave apart, from four octaves below the pitch to three above; phase above 128 "
    "sweeps them down, below it up: risers and falls",
    "sawtooth LFO, restarted with each note; a modulator, mixed in through Add, Multiply or a filter's second input",
    "triangle LFO (one-sided, 0..amplitude)",
    "square LFO",
    "sine LFO",
    "sin(z)/z: a ring that decays as the note goes on",
    "square that switches ever more slowly",
    "square that switches ever faster",
    "the sum of its two inputs",
    "the first input minus the second",
    "the product of its two inputs: ring modulation, or a gain from an LFO or envelope",
    "the smaller of its two inputs",
    "the larger of its two inputs",
    "soft saturation whose steepness grows steeply with drive; the output stays within +-1",
    "a parabolic fold 4x(1 - |x|) mixed with the dry input: adds octave-up harmonics",
    "rounds the input to steps: bit-crushing",
    "a gain that moves from gain_before to gain_after within a repeating period: gates, stutters, sidechain pumps",
    "12 dB/octave low-pass (two sections); the second input, the filter envelope unless one is written, opens it",
    "12 dB/octave high-pass",
    "notch that removes a band",
    "all-pass that shifts the phase around the cutoff (mixed with the input it makes a phaser notch)",
    "band-pass around the cutoff",
    "low shelf: lifts or cuts below the corner",
    "high shelf: lifts or cuts above the corner",
    "rational waveshaper with a chosen slope: soft distortion",
    "cubic soft clipper after a gain and a bias: warm distortion with even harmonics from the bias",
    "ring modulator against an internal sine carrier, with feedback",
    "an ADSR envelope of its own, per voice, multiplying the input",
    "holds the input for a while and moves three quarters of the way each time: stepped, smoothed noise",
};
// This checks the number of lines, not their order. Rows pick their text by type number, so a new
// type needs its line at the matching position; two swapped lines would still compile.
static_assert(std::size(kAbout) == kUnitTypeCount);

// The stringized enumerator becomes the row's name, which unit_type_named matches, so renaming an
// enumerator also changes the spelling that lookup accepts.
#define PELLOWIN_UNIT_ROW(name, number, class_name, process, run, params) \
  UnitTypeInfo{UnitType::name, #name, UnitClass::class_name, process, run, params, kAbout[number]},
constexpr UnitTypeInfo kTable[] = {PELLOWIN_UNIT_TYPES(PELLOWIN_UNIT_ROW)};
#undef PELLOWIN_UNIT_ROW

// The lookups below use the enumerator's value directly as an index into kTable, which works only
// while row i describes type i. Evaluated at compile time, so a misplaced row stops the build.
constexpr bool rows_in_order() {
  for (int i = 0; i < kUnitTypeCount; ++i) {
    if (static_cast<int>(kTable[i].type) != i) return false;
  }
  return true;
}
// Needed beside rows_in_order, which looks at the first kUnitTypeCount rows only and would not
// notice extra ones after them.
static_assert(std::size(kTable) == kUnitTypeCount);
static_assert(rows_in_order());

}  // namespace

// The trailing `...` swallows the run and params columns, which this expansion does not need.
#define PELLOWIN_UNIT_PROCESS(name, number, class_name, process, ...) process,
// Expanded from the same list as kTable, so it shares the order checked above. set_up_unit copies
// the entry into each unit's `process`, the pointer evaluate_chain calls for every sample.
const UnitProcess kUnitProcess[kUnitTypeCount] = {PELLOWIN_UNIT_TYPES(PELLOWIN_UNIT_PROCESS)};
#undef PELLOWIN_UNIT_PROCESS

// The span views a constant table with static lifetime, so callers may keep it and have nothing to
// free.
std::span<const UnitTypeInfo> unit_types() { return kTable; }

// Indexes without a range check: the caller must pass a real type. A number that may lie past the
// table can go to unit_type_name instead.
const UnitTypeInfo& unit_type_info(UnitType type) { return kTable[static_cast<int>(type)]; }

// Gives "?" for a number past the last type, so a message can name a type before it has been
// validated. The pointer is to a string literal and stays valid.
const char* unit_type_name(UnitType type) {
  const int i = static_cast<int>(type);
  return i < kUnitTypeCount ? kTable[i].name : "?";
}

std::optional<UnitType> unit_type_named(std::string_view name) {
  for (const UnitTypeInfo& row : kTable) {
    // `name` is a string_view, so this compares characters, not pointers, and exactly: "Drive" is
    // found, "drive" is not.
    if (name == row.name) return row.type;
  }
  // Reached for an unknown name and for an empty one, since every row's name is a non-empty
  // identifier.
  return std::nullopt;
}

// The kernel gives the same output as the type's process function, but over a whole run of frames.
// Like unit_type_info, it needs a valid type.
UnitRun run_kernel(UnitType type) { return kTable[static_cast<int>(type)].run; }

// The field tag of the ParamInfo selects the member, so one routine can read any row of the lists
// above. Derived values are current only after compute_pitch or init_unit has run on the unit.
float unit_param_value(const Unit& u, const ParamInfo& param) {
  switch (param.field) {
    // The one case that uses `index`, which must lie within the 16 params.
    case ParamField::Param: return u.params[param.index];
    case ParamField::Octave: return u.octave;
    case ParamField::Semitone: return u.semitone;
    case ParamField::Fine: return u.fine;
    case ParamField::Amplitude: return u.amplitude;
    case ParamField::Frequency: return u.frequency;
    // Rate and frequency share a union, so this reads the same float as the case above; the two
    // tags keep the oscillator and LFO descriptions apart.
    case ParamField::Rate: return u.rate;
    case ParamField::Phase: return u.phase;
    case ParamField::Unipolar: return static_cast<float>(u.unipolar);
    // Level has no member to read here and falls out to the NaN below. With no default case, a
    // compiler that warns about unhandled enumerators can point out a newly added field.
    case ParamField::Level: break;
  }
  // NaN stands for "no such value" because 0 is a legitimate setting. It never compares equal,
  // even to itself, so callers have to test with isnan.
  return std::numeric_limits<float>::quiet_NaN();
}

}  // namespace pellowin
