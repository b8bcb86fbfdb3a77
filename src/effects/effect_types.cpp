// The effect type table: each type's row with its parameter block, and the lookups by type and by name.
#include "effects/effect_types.h"

#include <limits>

#include "effects/effect.h"
#include "effects/effect_process.h"

namespace pellowin {

namespace {

using F = ParamField;

// HardClip's row uses this empty span, so a loop over that type's parameters runs zero times and
// needs no special case.
constexpr std::span<const ParamInfo> kNoParams{};

// The ranges describe the parameters and do not guard the ring: check_effect_params has limits of
// its own and reads none of these rows. Depth 0.5 reaches floor(513) = 513 frames, a ring of 1026;
// depth 1 gives 1025 and 2050. process_flanger takes both state words modulo the ring and the
// period, so values stored under a longer setting wrap instead of running past the end.
constexpr ParamInfo kFlangerParams[] = {
    setting(0, "lfo_period", "period of the sweep: 1 is 90 seconds (at least one frame)", "90 s", 0, 1),
    setting(1, "depth", "reach of the sweep, floor(depth x 1024 + 1) frames either way; the ring is twice that",
            "1024 frames", 0, 1),
    setting(2, "dry", "dry share: the dry gain is its square root, the swept read's that of 1 - dry", "share", 0, 1),
    setting(3, "keep", "share each ring slot keeps of what it held when rewritten (its square root), the input "
            "entering with that of 1 - keep",
            "share", 0, 1),
    state(14, "write_index", "the ring's write index, from the song at load and written back after every block",
          "frames", 0, 2050),
    state(15, "lfo_phase", "the sweep's position, from the song at load and written back after every block",
          "frames", 0, 3969000),
};

// The arch peaks at 1 for an input of 0.5 and falls back to 0 at 1, so the loudest samples fold
// down.
constexpr ParamInfo kParabolicDriveParams[] = {
    setting(0, "dry", "share of the dry signal; the rest is the arch 4x(1 - |x|)", "share", 0, 1),
};

// Six peaking bands side by side, each 1.96 times its gain at its centre and its gain far from it, summed.
constexpr ParamInfo kEqualizerParams[] = {
    setting(1, "gain_35hz", "gain of the band at 35 Hz", "gain", 0, 2),
    setting(2, "gain_100hz", "gain of the band at 100 Hz", "gain", 0, 2),
    setting(3, "gain_200hz", "gain of the band at 200 Hz", "gain", 0, 2),
    setting(4, "gain_400hz", "gain of the band at 400 Hz", "gain", 0, 2),
    setting(5, "gain_800hz", "gain of the band at 800 Hz", "gain", 0, 2),
    setting(6, "gain_1600hz", "gain of the band at 1600 Hz", "gain", 0, 2),
};

// The length loses its fraction: 22050.9 gives 22050 frames, half a second at 44100 frames a
// second. The load check measures it against the effect's own capacity, not against the 176400
// given here.
constexpr ParamInfo kPingPongDelayParams[] = {
    setting(0, "length", "echo time: the ring's length (its integer part); echoes alternate between the channels",
            "frames", 1, 176400),
    setting(1, "wet", "share of the delayed frame added to the input", "share", 0, 1),
    setting(2, "feedback", "share of the delayed frame taken from what is written back", "share", 0, 1),
    setting(3, "damping", "how much of each new value enters the ring, the rest smoothing it: 1 is no damping",
            "share", 0, 1),
};

// Positions sit at the odd places 1 to 7 and their gains right after them. check_multi_tap_delay
// loops over those same odd places, so moving a tap here means changing it there too. Four gains
// of 0.5 add up to 2 and are scaled to 0.25 each.
constexpr ParamInfo kMultiTapDelayParams[] = {
    setting(0, "length", "the ring's length (its integer part), the longest echo", "frames", 1, 176400),
    setting(1, "tap1_position", "where tap 1 reads, as a share of the length (1 = the full length)", "share", 0, 1),
    setting(2, "tap1_gain", "gain of tap 1; gains adding up to more than 1 are scaled to add up to 1", "gain", 0, 1),
    setting(3, "tap2_position", "where tap 2 reads, as a share of the length", "share", 0, 1),
    setting(4, "tap2_gain", "gain of tap 2", "gain", 0, 1),
    setting(5, "tap3_position", "where tap 3 reads, as a share of the length", "share", 0, 1),
    setting(6, "tap3_gain", "gain of tap 3", "gain", 0, 1),
    setting(7, "tap4_position", "where tap 4 reads, as a share of the length", "share", 0, 1),
    setting(8, "tap4_gain", "gain of tap 4", "gain", 0, 1),
    setting(9, "feedback", "share of the delayed frame taken from what is written back", "share", 0, 1),
    setting(10, "damping", "how much of each new value enters the ring, the rest smoothing it: 1 is no damping",
            "share", 0, 1),
};

// The drive lives in the effect's level and not in a p word, so the row is built with
// field(F::Level) and effect_param_value reads it from e.level. Level 1 puts the top at 5/3 x 2/3
// = 1.11, level 0.5 at 0.89.
constexpr ParamInfo kSoftClipParams[] = {
    field(F::Level, "drive",
          "the effect's level: the clipped curve is scaled by level x 2/3 + 1; 0 skips the effect", "gain", 0, 2,
          1),
};

// Room 0.5 gives a comb feedback of 0.84 and room 1 gives 0.98; the feedback passes 1 just above
// 1.07. No setting here changes the work buffer's size: reachable_work_frames returns a fixed
// number for this type.
constexpr ParamInfo kReverbParams[] = {
    setting(0, "room", "size of the room, the length of the tail: comb feedback 0.7 + 0.28 x room (above 1.07 it grows)",
            "share", 0, 1),
    setting(1, "damping", "high-frequency loss in the combs: low-pass coefficient 0.4 x damping", "share", 0, 1),
    setting(2, "wet", "gain of the reverberated signal", "gain", 0, 1),
    setting(3, "dry", "gain of the input", "gain", 0, 1),
    setting(4, "width", "weight of the left tank: 1 takes the wet signal from it alone, 0 mixes both equally",
            "share", 0, 1),
    setting(5, "freeze", "0.5 or more holds the tail without loss and lets no new input in", "switch", 0, 1),
};

// Length and positions round half up before they are compared. With a length of 1000.4, the rings
// have 1000 frames: position 999.4 rounds to 999 and is accepted, 999.5 rounds to 1000 and is
// refused. Shortening the length can therefore make a stored position fail the load check, so
// change them together.
constexpr ParamInfo kFilteredEchoParams[] = {
    setting(0, "length", "length of each of the two rings, rounded, at most 44100", "frames", 1, 44100),
    setting(1, "feedback", "gain of the low-passed loop back into the first ring", "gain", 0, 1),
    state(14, "ring_a_position", "position in the first ring, from the song at load and written back after every "
          "block",
          "frames", 0, 44099),
    state(15, "ring_b_position", "position in the second ring, from the song at load and written back after every "
          "block",
          "frames", 0, 44099),
};

// The size becomes a factor, size x 2.665 + 0.025, that multiplies stage lengths between 107 and
// 379: at 1 it is 2.69, giving 287 and 1019 frames. Balance 0.5 means gain 1, dry 0.75 and wet
// 0.4.
constexpr ParamInfo kAllpassReverbParams[] = {
    setting(0, "size", "scales the four stage delays: 2 to 9 frames at 0, 287 to 1019 at 1", "share", 0, 1),
    setting(1, "smoothing", "low-pass of the mono input: coefficient 0.9 x smoothing + 0.05", "share", 0, 1),
    setting(2, "balance", "wet against dry and the level of both: gain 10^(2 x balance - 1), dry 1 - balance^2, "
            "wet 0.8 x balance",
            "share", 0, 1),
    state(15, "smoothed_input", "the low-passed mono input, from the song at load and written back after every "
          "block",
          "level", -1, 1),
};

// There is no row for p1, so a row's position in this array is not its place: attack is the second
// row but p2. Amount 0.5 gives F = 1 as a limiter and 0.1 in threshold mode. A limiter value of
// exactly 0.5 is still threshold mode.
constexpr ParamInfo kCompressorParams[] = {
    setting(0, "amount", "sets F, the output gain: 10^(1 - 2 x amount) as a limiter; 10^(2 x amount - 2) in "
            "threshold mode, where F is also the threshold",
            "share", 0, 1),
    setting(2, "attack", "how fast the gain falls: coefficient 10^(-2 x attack) a frame (0 at once)", "share", 0, 1),
    setting(3, "release", "how slowly the gain recovers: coefficient 10^(-2 - 3 x release) a frame", "share", 0, 1),
    setting(4, "limiter", "above 0.5 the limiter mode, otherwise the threshold mode", "switch", 0, 1),
};

// The state ranges follow from the longest rings: 1.05 x 4242 gives 4454 for the left and 1.05 x
// 3000 gives 3150 for the right. The frame counter that drives both sines is kept in the effect's
// cursor, so it has no row here.
constexpr ParamInfo kStereoChorusParams[] = {
    setting(2, "rate", "speed of the sine that varies the right ring's length: rate x 1.11111 x 44100 radians a frame",
            "factor", 0, 1),
    state(14, "left_index", "the left ring's index, from the song at load and written back after every block",
          "frames", 0, 4454),
    state(15, "right_index", "the right ring's index, from the song at load and written back after every block",
          "frames", 0, 3150),
};

// The two windows are length - half_spread and length + half_spread frames; both must stay within 0..16383.
constexpr ParamInfo kBoxBandPassParams[] = {
    setting(0, "end_length", "window length that the block's last frame approaches", "frames", 1, 8000),
    setting(1, "start_length", "window length at the block's first frame", "frames", 1, 8000),
    setting(2, "half_spread", "half the difference of the two windows: the band's width", "frames", 0, 1000),
};

constexpr ParamInfo kClippedDelayParams[] = {
    setting(0, "length", "echo time: the ring's length (its integer part)", "frames", 1, 176400),
    setting(1, "feedback", "share of the delayed frame added to the input; the sum is clipped to -1..1", "share", 0,
            1),
};

// The period is the integer part of 8 x depth, so a depth below 0.125 gives 0 and process_vibrato
// leaves the offset at 0. Depth 64 gives 512 frames and a reach of 256; rate 64 then makes one
// full sine cycle in those 512 frames. The phase is kept in the cursor, not in a p word.
constexpr ParamInfo kVibratoParams[] = {
    setting(0, "rate", "sine cycles in 64ths per period of 8 x depth frames", "1/64 cycle", 0, 128),
    setting(1, "depth", "the read moves up to 4 x depth frames from the frame played; below 0.125 it stays", "frames / 4",
            0, 64),
};

// A bias of 0.5 bends at -0.499, and a knee of 0.5 gives K = 20.1. The state words pair left and
// right by kind: outputs in p2 and p3, shaped values in p4 and p5.
constexpr ParamInfo kBiasDriveParams[] = {
    setting(0, "bias", "where the rectifier bends: the bias is bias - 0.999 (0.999 for none)", "level", 0, 1),
    setting(1, "knee", "sharpness of the bend: K = 40 x knee + 0.1", "share", 0, 1),
    state(2, "left_output", "the DC blocker's left output, from the song at load and written back after every block",
          "level", -1, 1),
    state(3, "right_output", "the DC blocker's right output, from the song at load and written back after every "
          "block",
          "level", -1, 1),
    state(4, "left_shaped", "the previous shaped left value, from the song at load and written back after every "
          "block",
          "level", -1, 1),
    state(5, "right_shaped", "the previous shaped right value, from the song at load and written back after every "
          "block",
          "level", -1, 1),
};

// With sensitivity 1, a peak of 0.5 and an average of 0.2, the bias is 0.5 - 0.204 - 1 = -0.704.
// The sums end at 4900 because that many peaks of 1 add up to it. After the two sums the words are
// grouped by channel, unlike BiasDrive's.
constexpr ParamInfo kAutoBiasDriveParams[] = {
    setting(0, "sensitivity", "how far a rising peak moves the bias: peak x sensitivity - 1.02 x average - 1, "
            "held to -1..-0.01",
            "factor", 0, 20),
    setting(1, "knee", "sharpness of the bend: K = 40 x knee + 0.1", "share", 0, 1),
    state(2, "left_sum", "running sum of the left peaks over 4900 frames, from the song at load and written back "
          "after every block",
          "level", 0, 4900),
    state(3, "right_sum", "running sum of the right peaks, from the song at load and written back after every block",
          "level", 0, 4900),
    state(4, "left_peak", "the left peak follower, from the song at load and written back after every block",
          "level", 0, 1),
    state(5, "left_average", "the left average of the peaks, from the song at load and written back after every "
          "block",
          "level", 0, 9),
    state(6, "right_peak", "the right peak follower, from the song at load and written back after every block",
          "level", 0, 1),
    state(7, "right_average", "the right average of the peaks, from the song at load and written back after every "
          "block",
          "level", 0, 9),
};

// What each type does, by type number: the first line of its entry in the reference.
constexpr std::string_view kAbout[] = {
    "flanger: a short ring read at a sine-swept distance, mixed with the dry signal",
    "parabolic fold 4x(1 - |x|) mixed with the dry signal",
    "six peaking bands at 35, 100, 200, 400, 800 and 1600 Hz, each at its own gain, summed",
    "stereo echo whose repeats alternate between left and right, with damping",
    "delay with four taps and damped feedback",
    "cubic soft clipper whose drive is the effect's level (the master bus's usual last effect): it bends inputs "
    "up to 2/3 and holds larger ones at the top, (level x 2/3 + 1) x 2/3; a level of 0.5 or less keeps that "
    "top below full scale",
    "clips every sample to -1..1",
    "reverb of parallel comb and series all-pass lines",
    "stereo echo with low-passed feedback",
    "compact all-pass reverb",
    "compressor or limiter following the level of the mix; put it first in its bus",
    "chorus: one delay ring per channel, the right one's length swept by a sine",
    "band-pass from two running averages whose lengths sweep across each block",
    "feedback delay clipped to -1..1",
    "vibrato: the block's input read at a sine-swept offset",
    "smooth rectifier around a fixed bias, then a DC blocker: tube-like drive",
    "the same rectifier around a bias that follows the signal's peaks",
};
// The entries carry no type name and are found by position alone. A forgotten comma would join two
// neighbouring literals into one entry, and this count catches that; it does not catch two entries
// in swapped order.
static_assert(std::size(kAbout) == kEffectTypeCount);

// One row expands to, for instance, EffectTypeInfo{EffectType::HardClip, "HardClip",
// process_hard_clip, kNoParams, kAbout[6]}. The enumerator's spelling is thus also the printed
// name, and renaming a type changes the text that effect_type_named accepts.
#define PELLOWIN_EFFECT_ROW(name, number, process, params) \
  EffectTypeInfo{EffectType::name, #name, process, params, kAbout[number]},
// The spans and views in the rows point at the static arrays above, so those must be defined
// before this line.
constexpr EffectTypeInfo kTable[] = {PELLOWIN_EFFECT_TYPES(PELLOWIN_EFFECT_ROW)};
#undef PELLOWIN_EFFECT_ROW

// Evaluated at compile time to prove that row i describes type i, which the lookup by type relies
// on when it uses the number as an index.
constexpr bool rows_in_order() {
  for (int i = 0; i < kEffectTypeCount; ++i) {
    if (static_cast<int>(kTable[i].type) != i) return false;
  }
  return true;
}
// The table takes its size from the rows, while kEffectTypeCount is a number written by hand, so
// adding a type means raising that count and adding a kAbout entry as well.
static_assert(std::size(kTable) == kEffectTypeCount);
static_assert(rows_in_order());

}  // namespace

#define PELLOWIN_EFFECT_PROCESS(name, number, process, params) process,
// Holds just the function pointers, built from the same rows and so in the same order as kTable.
// The extern declaration in the header gives this const array external linkage.
const EffectProcess kEffectProcess[kEffectTypeCount] = {PELLOWIN_EFFECT_TYPES(PELLOWIN_EFFECT_PROCESS)};
#undef PELLOWIN_EFFECT_PROCESS

// The span views static storage and stays valid for the whole run.
std::span<const EffectTypeInfo> effect_types() { return kTable; }

// Indexes without a range test, so a number from outside the program must be compared with
// kEffectTypeCount before it comes here.
const EffectTypeInfo& effect_type_info(EffectType type) { return kTable[static_cast<int>(type)]; }

const char* effect_type_name(EffectType type) {
  const int i = static_cast<int>(type);
  // The enum's underlying type is unsigned, so the upper limit is the only one to test: 17 gives
  // "?".
  return i < kEffectTypeCount ? kTable[i].name : "?";
}

std::optional<EffectType> effect_type_named(std::string_view name) {
  for (const EffectTypeInfo& row : kTable) {
    // Compares the text itself, exactly and with case: "Flanger" matches, "flanger" and the "?" of
    // an unknown type do not.
    if (name == row.name) return row.type;
  }
  return std::nullopt;
}

float effect_param_value(const Effect& e, const ParamInfo& param) {
  // Uses the place stored in the row, not the row's position in its block, because blocks skip
  // places.
  if (param.field == ParamField::Param) return e.params[param.index];
  if (param.field == ParamField::Level) return e.level;
  // NaN is unequal even to itself, so a caller has to test for it with isnan and not with ==.
  return std::numeric_limits<float>::quiet_NaN();
}

}  // namespace pellowin
