// What the song source may leave out: standard tags, default values, parameter names and derived values.
//
// The defaults are the values a new song, unit or effect starts with, so that a
// left-out field means "as the player would have it". The dump leaves out every
// field equal to its default; the parser fills every left-out field from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "songtext/song_source_document.h"

namespace pellowin {

// The nine tag positions of the format and the bytes that normally stand there.
enum class TagSlot { Synp, Inst, Chan, Sfx, Pat, Pord, Amp, Filt, Dag };
struct TagInfo {
  TagSlot slot;
  std::string_view name;  // as written after `tag` in the source
  SourceTag standard;
  bool per_instrument;
};
std::span<const TagInfo> tag_table();
SourceTag standard_tag(TagSlot slot);
inline constexpr SourceTag kEffectTag = {'F', 'I', 'L', 'T'};
inline constexpr SourceTag kChanTag = {'C', 'H', 'A', 'N'};

constexpr std::int32_t kDefaultBpm = 120;
constexpr std::int32_t kDefaultSpeed = 2;

EnvelopeRecord default_amp_envelope();
EnvelopeRecord default_filter_envelope();
ChannelRecord default_channel();
// An effect of the type at level 1 and pan 0.5 with all params 0 and the standard tag.
EffectRecord default_effect(std::uint8_t type);

// One send bus more than the highest send bus (0..7) that holds an effect; 0 when none does.
std::int32_t default_send_bus_count(const SongDocument& doc);

// Where a node's stored floats stand, in file order: an oscillator's and an LFO's.
namespace node_field {
constexpr std::size_t kOctave = 0;
constexpr std::size_t kSemitone = 1;
constexpr std::size_t kFine = 2;
constexpr std::size_t kAmplitude = 3;
constexpr std::size_t kFrequency = 4;
constexpr std::size_t kPhase = 5;
constexpr std::size_t kLfoAmplitude = 0;
constexpr std::size_t kLfoRate = 1;
constexpr std::size_t kLfoPhase = 2;
}  // namespace node_field

// A note byte that retriggers the channel's current voice instead of starting a note.
constexpr std::uint8_t kRetriggerNote = 255;

// Names of a node's stored floats in file order: octave, semitone, fine, amplitude,
// frequency, phase for oscillators; amplitude, rate, phase for LFOs; p0..p15 for processors.
std::span<const std::string_view> unit_param_names(std::uint8_t type);

// A node's floats with every field at its default; the derived ones computed from those.
void default_unit_params(std::uint8_t type, std::span<FloatBits> params);

// True for the floats that loading recomputes from the others: an oscillator's
// frequency (not SqrtSine's), RingMod p12..p15, EnvelopeGain p13..p15.
bool unit_param_is_derived(std::uint8_t type, std::size_t index);

// Recomputes the derived floats from the others, exactly as loading does.
void compute_derived_unit_params(std::uint8_t type, std::span<FloatBits> params);

// The fields the dump prints even at their default, for readability: an
// oscillator's octave (SqrtSine's frequency) and an LFO's rate.
bool unit_param_always_shown(std::uint8_t type, std::size_t index);

}  // namespace pellowin
