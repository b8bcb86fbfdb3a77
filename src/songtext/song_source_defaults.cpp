// What the song source may leave out: standard tags, default values, parameter names and derived values.
#include "songtext/song_source_defaults.h"

#include "common/std_compat.h"
#include "units/unit.h"
#include "units/unit_graph.h"

namespace pellowin {

namespace {

// Supplies the values a song source may omit, as the bit patterns the document stores, and tells
// which unit parameters follow from others. Defaults for a unit are filled in two steps: the plain
// values first, then the derived ones computed from them. The derivation fills a temporary unit
// and runs the set-up functions used when a song is loaded, so the formulas exist in one place.
constexpr TagInfo kTags[] = {
    {TagSlot::Synp, "SYNP", {'S', 'Y', 'N', 'P'}, false}, {TagSlot::Inst, "INST", {'I', 'N', 'S', 'T'}, false},
    {TagSlot::Chan, "CHAN", {'C', 'H', 'A', 'N'}, false}, {TagSlot::Sfx, "SFX", {'S', 'F', 'X', ' '}, false},
    {TagSlot::Pat, "PAT", {'P', 'A', 'T', ' '}, false},   {TagSlot::Pord, "PORD", {'P', 'O', 'R', 'D'}, false},
    {TagSlot::Amp, "AMP", {'A', 'M', 'P', ' '}, true},    {TagSlot::Filt, "FILT", {'F', 'I', 'L', 'T'}, true},
    {TagSlot::Dag, "DAG", {'D', 'A', 'G', ' '}, true},
};

// Each name's position is its parameter's position in the node's stored values, so these lists
// must keep the order and the lengths (6, 3 and 16) used by the codec.
constexpr std::string_view kOscillatorNames[] = {"octave", "semitone", "fine", "amplitude", "frequency", "phase"};
constexpr std::string_view kLfoNames[] = {"amplitude", "rate", "phase"};
constexpr std::string_view kProcessorNames[] = {"p0", "p1", "p2",  "p3",  "p4",  "p5",  "p6",  "p7",
                                                "p8", "p9", "p10", "p11", "p12", "p13", "p14", "p15"};
using namespace node_field;

// Reinterprets the bits instead of converting the number: 1.0f gives 0x3F800000, not 1.
FloatBits bits(float f) { return bit_cast<FloatBits>(f); }
float value(FloatBits b) { return bit_cast<float>(b); }

UnitType type_of(std::uint8_t type) { return static_cast<UnitType>(type); }
bool oscillator(std::uint8_t type) { return is_oscillator(type_of(type)); }
bool lfo(std::uint8_t type) { return is_lfo(type_of(type)); }
bool processor(std::uint8_t type) { return is_processor(type_of(type)); }

}  // namespace

std::span<const TagInfo> tag_table() { return kTags; }

// Indexes by the slot's number, so the rows of kTags must stay in the order of the TagSlot values.
SourceTag standard_tag(TagSlot slot) { return kTags[static_cast<int>(slot)].standard; }

EnvelopeRecord default_amp_envelope() {
  // The three small steps are 1/512, 1/1024 and 1/4096, powers of two that a float holds exactly.
  return {kEnvelopeIdle, bits(1.0f), bits(0.001953125f), bits(0.0009765625f), bits(0.000244140625f), bits(1.0f),
          bits(0.5f)};
}

EnvelopeRecord default_filter_envelope() {
  return {kEnvelopeIdle, bits(0.0f), bits(0.001953125f), bits(0.0009765625f), bits(0.000244140625f), bits(0.0f),
          bits(0.0f)};
}

ChannelRecord default_channel() { return {bits(0.0f), bits(0.5f), bits(0.0f), -1, {}}; }

EffectRecord default_effect(std::uint8_t type) {
  EffectRecord e;
  e.tag = kEffectTag;
  e.type = type;
  e.level = bits(1.0f);
  e.pan = bits(0.5f);
  return e;
}

// Gives the number of the highest bus with effects, not how many buses have some: effects in
// buses[0] and buses[2] alone give 3.
std::int32_t default_send_bus_count(const SongDocument& doc) {
  for (std::int32_t bus = 8; bus > 0; --bus) {
    if (!doc.buses[static_cast<std::size_t>(bus - 1)].effects.empty()) return bus;
  }
  return 0;
}

std::span<const std::string_view> unit_param_names(std::uint8_t type) {
  if (oscillator(type)) return kOscillatorNames;
  if (lfo(type)) return kLfoNames;
  if (processor(type)) return kProcessorNames;
  return {};
}

// `params` must have room for unit_param_count(type) values, since the entries are written by
// fixed index.
void default_unit_params(std::uint8_t type, std::span<FloatBits> params) {
  for (FloatBits& p : params) p = bits(0.0f);
  if (oscillator(type)) {
    params[kOctave] = bits(3.0f);
    params[kAmplitude] = bits(1.0f);
    params[kFrequency] = bits(1.0f);  // SqrtSine's; the others' is derived below
  } else if (lfo(type)) {
    params[kLfoAmplitude] = bits(1.0f);
    params[kLfoRate] = bits(10.0f);
  }
  // Has to come last, because it reads the plain values set above.
  compute_derived_unit_params(type, params);
}

// RingMod derives entries 12 to 15 and EnvelopeGain 13 to 15; for oscillators other than SqrtSine
// it is the frequency alone.
bool unit_param_is_derived(std::uint8_t type, std::size_t index) {
  if (oscillator(type)) return index == kFrequency && type_of(type) != UnitType::SqrtSine;
  if (type_of(type) == UnitType::RingMod) return index >= 12;
  if (type_of(type) == UnitType::EnvelopeGain) return index >= 13;
  return false;
}

void compute_derived_unit_params(std::uint8_t type, std::span<FloatBits> params) {
  // Must cover the same types as unit_param_is_derived; a type named only there would count as
  // derived yet never be computed.
  const bool derives = (oscillator(type) && type_of(type) != UnitType::SqrtSine) ||
                       type_of(type) == UnitType::RingMod || type_of(type) == UnitType::EnvelopeGain;
  if (!derives) return;
  // A scratch unit run through the loader's own set-up gives bit-identical results.
  Unit* scratch = create_unit(type_of(type));
  // Without memory for the temporary unit the parameters stay as they were, and the caller is not
  // told.
  if (scratch == nullptr) return;
  if (oscillator(type)) {
    scratch->octave = value(params[kOctave]);
    scratch->semitone = value(params[kSemitone]);
    scratch->fine = value(params[kFine]);
    compute_pitch(*scratch);
    params[kFrequency] = bits(scratch->frequency);
  } else {
    // All 16 values go in, as init_unit may need any of them, but only the derived ones are copied
    // back, so the bits of the others stay exactly as given.
    for (std::size_t i = 0; i < 16; ++i) scratch->params[i] = value(params[i]);
    init_unit(*scratch);
    for (std::size_t i = 0; i < 16; ++i) {
      if (unit_param_is_derived(type, i)) params[i] = bits(scratch->params[i]);
    }
  }
  delete scratch;
}

bool unit_param_always_shown(std::uint8_t type, std::size_t index) {
  // SqrtSine shows its frequency, which is not derived from the pitch values; the other
  // oscillators show the octave.
  if (oscillator(type)) return index == (type_of(type) == UnitType::SqrtSine ? kFrequency : kOctave);
  if (lfo(type)) return index == kLfoRate;
  return false;
}

}  // namespace pellowin
