// The 17 effect types, one row each: the enum, names, process operations and parameters come from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>

#include "common/param_info.h"

// One row per type, in the order of the type numbers, which are the song format's:
// X(name, number, process operation, parameter block). The process operation runs one
// block (effect_process.h); the parameter block (effect_types.cpp) names what a musician
// sets and the words in which a type keeps its running state.
#define PELLOWIN_EFFECT_TYPES(X)                                                 \
  X(Flanger, 0, process_flanger, kFlangerParams)                                 \
  X(ParabolicDrive, 1, process_parabolic_drive, kParabolicDriveParams)           \
  X(Equalizer, 2, process_equalizer, kEqualizerParams)                           \
  X(PingPongDelay, 3, process_ping_pong_delay, kPingPongDelayParams)             \
  X(MultiTapDelay, 4, process_multi_tap_delay, kMultiTapDelayParams)             \
  X(SoftClip, 5, process_soft_clip, kSoftClipParams)                             \
  X(HardClip, 6, process_hard_clip, kNoParams)                                   \
  X(Reverb, 7, process_reverb, kReverbParams)                                    \
  X(FilteredEcho, 8, process_filtered_echo, kFilteredEchoParams)                 \
  X(AllpassReverb, 9, process_allpass_reverb, kAllpassReverbParams)              \
  X(Compressor, 10, process_compressor, kCompressorParams)                       \
  X(StereoChorus, 11, process_stereo_chorus, kStereoChorusParams)                \
  X(BoxBandPass, 12, process_box_band_pass, kBoxBandPassParams)                  \
  X(ClippedDelay, 13, process_clipped_delay, kClippedDelayParams)                \
  X(Vibrato, 14, process_vibrato, kVibratoParams)                                \
  X(BiasDrive, 15, process_bias_drive, kBiasDriveParams)                         \
  X(AutoBiasDrive, 16, process_auto_bias_drive, kAutoBiasDriveParams)

namespace pellowin {

#define PELLOWIN_EFFECT_ENUMERATOR(name, number, ...) name = number,
enum class EffectType : std::uint8_t { PELLOWIN_EFFECT_TYPES(PELLOWIN_EFFECT_ENUMERATOR) };
#undef PELLOWIN_EFFECT_ENUMERATOR

constexpr int kEffectTypeCount = 17;

namespace effect_types_detail {

#define PELLOWIN_EFFECT_NUMBER(name, number, ...) number,
inline constexpr int kNumber[] = {PELLOWIN_EFFECT_TYPES(PELLOWIN_EFFECT_NUMBER)};
#undef PELLOWIN_EFFECT_NUMBER

constexpr bool numbered_in_order() {
  for (int i = 0; i < kEffectTypeCount; ++i) {
    if (kNumber[i] != i) return false;
  }
  return true;
}

static_assert(std::size(kNumber) == kEffectTypeCount, "one row per effect type");
static_assert(numbered_in_order(), "rows stand in the order of their numbers, from 0 without a gap");

}  // namespace effect_types_detail

struct Effect;
using EffectProcess = void (*)(Effect& effect, std::int32_t frames);

// A type's row.
struct EffectTypeInfo {
  EffectType type;
  const char* name;  // as the song source and the tools print it
  EffectProcess process;
  std::span<const ParamInfo> params;  // in the order of their place: the level first, then p0..p15
  std::string_view about;             // what it does, in a line
};

// Every type's row, in the order of the type numbers.
std::span<const EffectTypeInfo> effect_types();

// The row of a type, which must be one of the table's.
const EffectTypeInfo& effect_type_info(EffectType type);

// The name of a type as the song source and the tools print it; "?" for a number outside the table.
const char* effect_type_name(EffectType type);

// The type of a name as effect_type_name gives it; none for any other text.
std::optional<EffectType> effect_type_named(std::string_view name);

// The value an effect holds in a parameter's place; NaN for a place no effect has (a unit's fields).
float effect_param_value(const Effect& effect, const ParamInfo& param);

// The process operation of each type, indexed by type.
extern const EffectProcess kEffectProcess[kEffectTypeCount];

}  // namespace pellowin
