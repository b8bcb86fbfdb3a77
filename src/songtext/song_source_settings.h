// How the settings of units, effects and envelopes read and print: names from the type tables, pN aliases, musical units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/param_info.h"
#include "songtext/song_source_document.h"
#include "songtext/song_source_notation.h"

namespace pellowin {

// One `name=value` of a line: the key, the value's token and the key's column; `used` once a reader took it.
struct SourceSetting {
  std::string_view key;
  SourceToken value;
  int column = 0;
  bool used = false;
};

// What a stored float means, for the musical forms its value may be written in.
enum class ValueKind : std::uint8_t {
  Plain,   // a number only
  Frames,  // a length in frames: also 12ms, 1.5s, 2rows
  Step,    // a per-frame step of an envelope that crosses the whole range 0..1: also 12ms, 1.5s, 2rows
  Gain,    // a linear gain: also -6dB
};

// What musical values need from the song: frames per row at its tempo, 0 when the tempo gives none.
struct SettingContext {
  std::int32_t frames_per_row = 0;
  mutable bool used_rows = false;  // set once a value was given in rows
};


// Reads a value of the kind: a plain number, or for lengths and steps `12ms`, `1.5s`, `2rows`, for gains `-6dB`.
// Returns the reason on failure.
std::optional<std::string> parse_setting_value(std::string_view text, ValueKind kind, const SettingContext& context,
                                               FloatBits& bits);

// The text a dump writes: the musical form when it is short and reads back to the very same bits, else the number.
std::string format_setting_value(FloatBits bits, ValueKind kind, const SettingContext& context);

// A unit node's stored floats (file order, see unit_param_names) by name.
// The index of `key` among a node's floats: the table's name, a field name, or pN for a processor; none otherwise.
std::optional<std::size_t> unit_setting_index(std::uint8_t type, std::string_view key);
// The name a dump writes for the float at `index`: the table's name, else pN.
std::string unit_setting_name(std::uint8_t type, std::size_t index);
// The table's row for the float at `index`; null for a params word the table leaves unnamed.
const ParamInfo* unit_setting_info(std::uint8_t type, std::size_t index);
ValueKind unit_setting_kind(std::uint8_t type, std::size_t index);

// An effect's floats: 0 level, 1 pan, 2 + k for pk.
constexpr std::size_t kEffectLevel = 0;
constexpr std::size_t kEffectPan = 1;
constexpr std::size_t kEffectParams = 2;
std::optional<std::size_t> effect_setting_index(std::uint8_t type, std::string_view key);
std::string effect_setting_name(std::uint8_t type, std::size_t index);
const ParamInfo* effect_setting_info(std::uint8_t type, std::size_t index);
ValueKind effect_setting_kind(std::uint8_t type, std::size_t index);
FloatBits& effect_setting(EffectRecord& e, std::size_t index);
FloatBits effect_setting(const EffectRecord& e, std::size_t index);
constexpr std::size_t kEffectSettingCount = 18;

// The names a line of this unit or effect type takes, for messages and suggestions (aliases left out).
std::vector<std::string> unit_setting_names(std::uint8_t type);
std::vector<std::string> effect_setting_names(std::uint8_t type);

// Reads a unit node's settings (keys the node takes, marked used) into `params`, which holds the defaults.
// `given[i]` tells which floats the line set. Fails with the column and reason in `error`.
bool read_unit_settings(std::uint8_t type, std::span<SourceSetting> settings, const SettingContext& context,
                        std::span<FloatBits> params, std::vector<bool>& given, SourceError& error);

// Reads an effect's settings into `e`, which holds the defaults.
bool read_effect_settings(std::span<SourceSetting> settings, const SettingContext& context, EffectRecord& e,
                          SourceError& error);

}  // namespace pellowin
