// How the settings of units, effects and envelopes read and print: names from the type tables, pN aliases, musical units.
#include "songtext/song_source_settings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "common/exact_math.h"
#include "common/std_compat.h"
#include "effects/effect_types.h"
#include "songtext/song_source_defaults.h"
#include "songtext/song_source_pitch.h"
#include "units/unit_types.h"

namespace pellowin {

namespace {

// The rate that turns written times into frames: 12ms is 12 x 44100 / 1000 = 529.2 frames.
constexpr double kFramesPerSecond = 44100;
// The place of Frequency in kOscillatorFields. read_unit_settings uses it, and also counts on
// octave, semitone and fine being places 0, 1 and 2, so the order of that array cannot change
// alone.
constexpr std::size_t kStoredFrequency = 4;
// The longest time a dump writes in ms or rows, in frames (about 6 hours); longer ones stay plain numbers.
constexpr double kLongestTime = 1e9;
// The oscillator's and the LFO's fields in file order (unit_param_names).
constexpr ParamField kOscillatorFields[] = {ParamField::Octave,    ParamField::Semitone, ParamField::Fine,
                                            ParamField::Amplitude, ParamField::Frequency, ParamField::Phase};
// The position in this array is the index of the stored word, so the order matters.
constexpr ParamField kLfoFields[] = {ParamField::Amplitude, ParamField::Rate, ParamField::Phase};

// The type is a raw byte. A number past the table gives an empty span, so searches over it simply
// find no row.
std::span<const ParamInfo> unit_params(std::uint8_t type) {
  if (type >= kUnitTypeCount) return {};
  return unit_type_info(static_cast<UnitType>(type)).params;
}

std::span<const ParamInfo> effect_params(std::uint8_t type) {
  if (type >= kEffectTypeCount) return {};
  return effect_type_info(static_cast<EffectType>(type)).params;
}

// The place in file order of a table row of a unit type.
std::optional<std::size_t> unit_index_of(std::uint8_t type, const ParamInfo& p) {
  const auto t = static_cast<UnitType>(type);
  // For a processor the row's own index is the place of the word. A Param row of another kind of
  // unit has no place.
  if (p.field == ParamField::Param) return is_processor(t) ? std::optional<std::size_t>(p.index) : std::nullopt;
  std::span<const ParamField> fields;
  if (is_oscillator(t)) fields = kOscillatorFields;
  if (is_lfo(t)) fields = kLfoFields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i] == p.field) return i;
  }
  return std::nullopt;  // an LFO's unipolar switch, which the source writes as a word of its own
}

// Pan has no row in the effect tables, so the callers add it by hand.
std::optional<std::size_t> effect_index_of(const ParamInfo& p) {
  if (p.field == ParamField::Level) return kEffectLevel;
  if (p.field == ParamField::Param) return kEffectParams + p.index;
  return std::nullopt;
}

// pN for N in 0..15.
std::optional<std::size_t> params_alias(std::string_view key) {
  // Two or three characters allow p0 to p99, and the last test cuts that to p15. A leading zero as
  // in p07 is refused, so each word has just one numbered spelling.
  if (key.size() < 2 || key.size() > 3 || key[0] != 'p') return std::nullopt;
  if (key.size() == 3 && key[1] == '0') return std::nullopt;
  std::size_t n = 0;
  for (char c : key.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  return n < 16 ? std::optional<std::size_t>(n) : std::nullopt;
}

// A word without a row, or one that is derived or running state, is read as a plain number only.
// Step is not chosen here; a caller that wants it passes it to parse_setting_value itself.
ValueKind kind_of(const ParamInfo* p) {
  if (p == nullptr || p->role != ParamRole::Setting) return ValueKind::Plain;
  if (p->unit == "frames") return ValueKind::Frames;
  if (p->unit == "gain") return ValueKind::Gain;
  return ValueKind::Plain;
}

// A number followed by a unit word: the number's text and the unit's.
bool split_unit(std::string_view text, std::string_view unit, std::string_view& number) {
  // The text must be longer than the unit, so a bare "ms" does not count. What stands before the
  // unit is not checked here; parse_double does that.
  if (text.size() <= unit.size() || text.substr(text.size() - unit.size()) != unit) return false;
  number = text.substr(0, text.size() - unit.size());
  return true;
}

// A decimal number read in double precision; none for anything else.
std::optional<double> parse_double(std::string_view text) {
  FloatBits ignored = 0;
  // parse_float serves only to check the spelling; its float is dropped. Reading again as a double
  // lets the conversion to frames or gain run in double precision, with the rounding to float left
  // to the end. Words for nan and infinity are refused even where parse_float would take them.
  if (parse_float(text, ignored) || text.starts_with("nan") || text.find("inf") != std::string_view::npos) {
    return std::nullopt;
  }
  // strtod needs text that ends in a zero byte, which a string_view does not promise.
  const std::string s(text);
  return std::strtod(s.c_str(), nullptr);
}

// Frames for a length written with a time unit; none when the text has none.
std::optional<std::string> musical_frames(std::string_view text, const SettingContext& context, double& frames,
                                          bool& musical) {
  std::string_view number;
  double scale = 0;
  // There are three outcomes: a returned text is an error; no text with musical true means frames
  // is set; no text with musical false means there is no time unit and the caller reads a plain
  // number.
  musical = true;
  // "ms" and "rows" must be tried before "s", since both end in it: "12ms" would otherwise split
  // into "12m" and "s".
  if (split_unit(text, "ms", number)) {
    scale = kFramesPerSecond / 1000;
  } else if (split_unit(text, "rows", number) || split_unit(text, "row", number)) {
    if (context.frames_per_row <= 0) return "rows need a tempo the player can play (song bpm=... speed=...)";
    scale = context.frames_per_row;
    // Tells the caller that the value depends on the tempo. It is set once the unit is seen,
    // before the number is checked.
    context.used_rows = true;
  } else if (split_unit(text, "s", number)) {
    scale = kFramesPerSecond;
  } else {
    musical = false;
    return std::nullopt;
  }
  const std::optional<double> v = parse_double(number);
  if (!v) return "expected a number before the unit, found '" + std::string(text) + "'";
  // Written as a negation so that a value which compares false with everything fails too. Zero
  // must not pass, because a Step is 1 / frames.
  if (!(*v > 0)) return "a length is more than 0, not '" + std::string(text) + "'";
  // ms: v x 44100 / 1000, each step rounded as IEEE doubles round, so every platform stores the same float.
  frames = scale == kFramesPerSecond / 1000 ? *v * kFramesPerSecond / 1000 : *v * scale;
  return std::nullopt;
}

// Tries 0, 1, 2 ... decimals and returns the first text that reads_back accepts, so the shortest
// one wins. An empty result means that none within max_decimals does, and the caller falls back to
// another form.
std::string shortest(double v, int max_decimals, const std::function<bool(const std::string&)>& reads_back) {
  for (int d = 0; d <= max_decimals; ++d) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", d, v);
    if (reads_back(buf)) return buf;
  }
  return {};
}

}  // namespace

std::optional<std::string> parse_setting_value(std::string_view text, ValueKind kind, const SettingContext& context,
                                               FloatBits& bits) {
  if (kind == ValueKind::Frames || kind == ValueKind::Step) {
    double frames = 0;
    bool musical = false;
    if (auto why = musical_frames(text, context, frames, musical)) return why;
    // A Step is what is added per frame to cross the whole range 0..1, so it is the reciprocal of
    // the length: 100ms is 4410 frames, which gives 1 / 4410 = 0.000227. A text without a time
    // unit falls through to the plain number below.
    if (musical) {
      bits = bit_cast<FloatBits>(static_cast<float>(kind == ValueKind::Step ? 1 / frames : frames));
      return std::nullopt;
    }
  }
  std::string_view number;
  // Decibels are amplitude decibels: -6dB gives 10^(-6 / 20) = 0.501. For any other kind the
  // suffix stays in the text and goes to parse_float with it.
  if (kind == ValueKind::Gain && (split_unit(text, "dB", number) || split_unit(text, "db", number))) {
    const std::optional<double> db = parse_double(number);
    if (!db) return "expected a number of decibels, found '" + std::string(text) + "'";
    bits = bit_cast<FloatBits>(pow_to_float(10.0, *db / 20));
    return std::nullopt;
  }
  if (auto why = parse_float(text, bits)) {
    // The hint names the other forms this kind takes, so the message fits the setting.
    if (kind == ValueKind::Frames || kind == ValueKind::Step) return *why + " (or a time: 12ms, 1.5s, 2rows)";
    if (kind == ValueKind::Gain) return *why + " (or a level in decibels: -6dB)";
    return why;
  }
  return std::nullopt;
}

std::string format_setting_value(FloatBits bits, ValueKind kind, const SettingContext& context) {
  const std::string plain = format_float(bits);
  const float v = bit_cast<float>(bits);
  // The test behind every musical form: the text must read back to exactly the same 32 bits. A
  // dump therefore never changes a value for the sake of a nicer spelling. It uses the same kind
  // and context as the reader, so the tempo must be the song's own.
  auto reads_back = [&](const std::string& text) {
    FloatBits again = 0;
    return !parse_setting_value(text, kind, context, again) && again == bits;
  };
  // Zero, negative, infinite and nan values have no form as a length, since the reader wants more
  // than 0. They go out as plain numbers.
  if ((kind == ValueKind::Frames || kind == ValueKind::Step) && v > 0 && std::isfinite(v)) {
    const double frames = kind == ValueKind::Step ? 1 / static_cast<double>(v) : v;
    if (frames > kLongestTime) return plain;
    // Rows are tried before ms, so a length that fits both follows the tempo: at 1837 frames per
    // row, 3674 frames print as 2rows. Without a usable tempo only ms is tried.
    if (context.frames_per_row > 0) {
      // Whole, half and quarter rows.
      const double rows = frames / context.frames_per_row;
      std::string text = shortest(rows, 2, [&](const std::string& r) {
        const double back = std::strtod(r.c_str(), nullptr);
        // Multiplying by 4 leaves a whole number just for quarters: 0.75 gives 3 and passes, 0.1
        // gives 0.4 and fails. The test on back drops a "0" that a very short length rounds to.
        return back > 0 && std::floor(back * 4) == back * 4 && reads_back(r + "rows");
      });
      if (!text.empty()) return text + "rows";
    }
    // At most two decimals. A stored 529.2 divided by 44.1 is 12 to within the float's rounding,
    // and "12ms" reads back to the same float, so that is what prints.
    std::string text = shortest(frames / (kFramesPerSecond / 1000), 2, [&](const std::string& ms) {
      return std::strtod(ms.c_str(), nullptr) > 0 && reads_back(ms + "ms");
    });
    if (!text.empty()) return text + "ms";
    return plain;
  }
  // Decibels are used only for a gain below 1 whose plain text is longer than six characters: 0.5
  // stays 0.5, while the float for 10^(-6 / 20) becomes -6dB. One decimal is allowed, and if that
  // does not read back exactly the plain number stands.
  if (kind == ValueKind::Gain && v > 0 && v < 1 && plain.size() > 6) {
    std::string text =
        shortest(20 * std::log10(static_cast<double>(v)), 1, [&](const std::string& db) { return reads_back(db + "dB"); });
    if (!text.empty()) return text + "dB";
  }
  return plain;
}

std::optional<std::size_t> unit_setting_index(std::uint8_t type, std::string_view key) {
  for (const ParamInfo& p : unit_params(type)) {
    // A name found in the table settles the matter, even when it has no place in file order, as
    // with an LFO's unipolar switch: the result is then none.
    if (p.name == key) return unit_index_of(type, p);
  }
  const std::span<const std::string_view> fields = unit_param_names(type);
  // A processor returns here, so its words go by table name or pN only. The other types go on to
  // their field names in file order and take no pN.
  if (is_processor(static_cast<UnitType>(type))) return params_alias(key);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i] == key) return i;
  }
  return std::nullopt;
}

const ParamInfo* unit_setting_info(std::uint8_t type, std::size_t index) {
  for (const ParamInfo& p : unit_params(type)) {
    // The reverse of the lookup by name, through the same unit_index_of, so the two agree. A row
    // without a place never equals an index, and a word without a row gives null.
    if (unit_index_of(type, p) == index) return &p;
  }
  return nullptr;
}

std::string unit_setting_name(std::uint8_t type, std::size_t index) {
  if (const ParamInfo* p = unit_setting_info(type, index)) return std::string(p->name);
  const std::span<const std::string_view> fields = unit_param_names(type);
  // For a word without a row the name comes from the field list of the type, or is pN when the
  // index lies past that list.
  return index < fields.size() ? std::string(fields[index]) : "p" + std::to_string(index);
}

ValueKind unit_setting_kind(std::uint8_t type, std::size_t index) { return kind_of(unit_setting_info(type, index)); }

std::optional<std::size_t> effect_setting_index(std::uint8_t type, std::string_view key) {
  for (const ParamInfo& p : effect_params(type)) {
    // The type's own names come first. After them level, pan and p0 to p15 work for every type, so
    // one word may have two keys; read_settings catches it when both are used.
    if (p.name == key) return effect_index_of(p);
  }
  if (key == "level") return kEffectLevel;
  if (key == "pan") return kEffectPan;
  if (const auto k = params_alias(key)) return kEffectParams + *k;
  return std::nullopt;
}

const ParamInfo* effect_setting_info(std::uint8_t type, std::size_t index) {
  for (const ParamInfo& p : effect_params(type)) {
    if (effect_index_of(p) == index) return &p;
  }
  return nullptr;
}

std::string effect_setting_name(std::uint8_t type, std::size_t index) {
  if (const ParamInfo* p = effect_setting_info(type, index)) return std::string(p->name);
  if (index == kEffectLevel) return "level";
  if (index == kEffectPan) return "pan";
  // Whatever is not level or pan is taken as a numbered word. The subtraction is unsigned, so an
  // index below kEffectParams must be one of those two.
  return "p" + std::to_string(index - kEffectParams);
}

ValueKind effect_setting_kind(std::uint8_t type, std::size_t index) {
  // A type whose table says nothing of level still takes it as a gain, so level=-6dB works there.
  // Pan without a row is a plain number.
  if (index == kEffectLevel && effect_setting_info(type, index) == nullptr) return ValueKind::Gain;
  return kind_of(effect_setting_info(type, index));
}

// Hands out the stored word itself, so parse_setting_value can write straight into the record. The
// index is not checked and must be below kEffectSettingCount.
FloatBits& effect_setting(EffectRecord& e, std::size_t index) {
  if (index == kEffectLevel) return e.level;
  if (index == kEffectPan) return e.pan;
  return e.params[index - kEffectParams];
}

FloatBits effect_setting(const EffectRecord& e, std::size_t index) {
  // The const is cast away only to share the selection above. The word is returned by value and
  // nothing is written.
  return effect_setting(const_cast<EffectRecord&>(e), index);
}

std::vector<std::string> unit_setting_names(std::uint8_t type) {
  std::vector<std::string> names;
  const std::size_t count = unit_param_names(type).size();
  for (std::size_t i = 0; i < count; ++i) {
    // A processor's words that have no row are left out. Other types list every field, with the
    // table's name where there is one.
    if (!is_processor(static_cast<UnitType>(type)) || unit_setting_info(type, i) != nullptr) {
      names.push_back(unit_setting_name(type, i));
    }
  }
  if (has_concert_pitch(type)) {
    names.push_back("pitch");
    names.push_back("transpose");
  }
  return names;
}

std::vector<std::string> effect_setting_names(std::uint8_t type) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < kEffectSettingCount; ++i) {
    // Places below kEffectParams are listed always, numbered words only when the type describes
    // them.
    if (i < kEffectParams || effect_setting_info(type, i) != nullptr) names.push_back(effect_setting_name(type, i));
  }
  // When the type has its own row for level, the loop has listed that row's name, so the general
  // word, which is read too, is added here.
  if (effect_setting_info(type, kEffectLevel) != nullptr) names.push_back("level");
  return names;
}

namespace {

// Returns false so that a check can end with "return fail(...)". The line stays 0, since a token
// brings only its column.
bool fail(SourceError& error, const SourceToken& at, std::string message) {
  error = SourceError{0, at.column, std::move(message)};
  return false;
}

// Takes the settings whose keys `index_of` knows, each float at most once, through `set`.
template <typename IndexOf, typename Set>
bool read_settings(std::span<SourceSetting> settings, std::size_t count, IndexOf index_of, Set set,
                   std::vector<std::string_view>& given_by, SourceError& error) {
  // An empty entry means the word was not given. The entries are views of the keys in `settings`,
  // so that text must outlive given_by.
  given_by.assign(count, {});
  for (SourceSetting& s : settings) {
    const std::optional<std::size_t> index = index_of(s.key);
    // An unknown key is no error here: it is passed over with `used` left as it was, which lets
    // the caller handle it. Pitch and transpose go past this way too.
    if (!index || *index >= count) continue;
    s.used = true;
    if (!given_by[*index].empty()) {
      const SourceToken key{s.key, s.column};
      // The same key twice and two keys for one word, such as a processor's name and its pN, get
      // different messages; the second shows both keys.
      if (given_by[*index] == s.key) return fail(error, key, std::string(s.key) + " is given twice");
      return fail(error, key, std::string(s.key) + " and " + std::string(given_by[*index]) + " name the same setting");
    }
    given_by[*index] = s.key;
    if (!set(*index, s)) return false;
  }
  return true;
}

}  // namespace

// Words without a setting keep what the caller put in params. The ordinary settings are read
// first, because the pitch step must know whether octave, semitone or fine was written. After an
// error params may be partly changed.
bool read_unit_settings(std::uint8_t type, std::span<SourceSetting> settings, const SettingContext& context,
                        std::span<FloatBits> params, std::vector<bool>& given, SourceError& error) {
  std::vector<std::string_view> given_by;
  auto set = [&](std::size_t i, const SourceSetting& s) {
    if (auto why = parse_setting_value(s.value.text, unit_setting_kind(type, i), context, params[i])) {
      return fail(error, s.value, std::string(s.key) + ": " + *why);
    }
    return true;
  };
  if (!read_settings(settings, params.size(), [&](std::string_view k) { return unit_setting_index(type, k); }, set,
                     given_by, error)) {
    return false;
  }
  given.assign(params.size(), false);
  for (std::size_t i = 0; i < params.size(); ++i) given[i] = !given_by[i].empty();

  // Concert pitch stands for octave, semitone and fine.
  const SourceSetting* pitch = nullptr;
  const SourceSetting* transpose = nullptr;
  for (SourceSetting& s : settings) {
    if (s.key != "pitch" && s.key != "transpose") continue;
    const SourceToken key{s.key, s.column};
    if (!has_concert_pitch(type)) {
      if (static_cast<UnitType>(type) == UnitType::SqrtSine) {
        return fail(error, key, "SqrtSine has no pitch to set: its phase runs with the square root of the time "
                                "input, so its pitch falls as the note goes on; shape it with phase");
      }
      continue;  // left unused: the caller names what the type takes
    }
    // Marked here because read_settings does not know these two keys.
    s.used = true;
    (s.key == "pitch" ? pitch : transpose) = &s;
  }
  if (pitch == nullptr && transpose == nullptr) return true;
  // With both words given, a clash is reported at pitch.
  const SourceSetting& first = pitch != nullptr ? *pitch : *transpose;
  // Refused rather than overwritten, since set_concert_pitch replaces all three words and the
  // written value would be lost without notice.
  for (std::size_t i : {0, 1, 2}) {
    if (given[i]) {
      return fail(error, SourceToken{first.key, first.column},
                  std::string(first.key) + " sets octave, semitone and fine itself; leave out " +
                      std::string(given_by[i]));
    }
  }
  // Pitch only switches concert pitch on, and the distance comes from transpose. So pitch=concert
  // alone means 0 semitones, and together with transpose=-12 it does the same as transpose=-12
  // alone.
  if (pitch != nullptr && pitch->value.text != "concert") {
    return fail(error, pitch->value, "pitch takes 'concert' (the note's own pitch; transpose=N moves it N semitones)");
  }
  double semitones = 0;
  if (transpose != nullptr) {
    std::optional<double> v = parse_double(transpose->value.text);
    // The comparison is negated so that a nan would fail it as well. The limits in the message are
    // text and must follow kMaxTranspose.
    if (!v || !(std::fabs(*v) <= kMaxTranspose)) {
      return fail(error, transpose->value,
                  "transpose takes semitones from -96 to 96 (7, -12, 0.05 for five cents), not '" +
                      std::string(transpose->value.text) + "'");
    }
    semitones = *v;
  }
  // A frequency written beside it is what the file stores there (loading computes its own).
  const FloatBits stored_frequency = params[kStoredFrequency];
  // Writes octave, semitone, fine and also the frequency, which is why the frequency had to be
  // kept beforehand.
  set_concert_pitch(type, semitones, params);
  if (given[kStoredFrequency]) params[kStoredFrequency] = stored_frequency;
  // Frequency counts as given too, even when only pitch was written, because it now holds a
  // computed value. Place 3, the amplitude, is not touched and keeps its own mark.
  for (std::size_t i : {0, 1, 2, 4}) given[i] = true;
  return true;
}

// The type in `e` must be set before the call, as names and kinds depend on it. Settings are
// written into the record one by one, so after an error the earlier ones remain.
bool read_effect_settings(std::span<SourceSetting> settings, const SettingContext& context, EffectRecord& e,
                          SourceError& error) {
  std::vector<std::string_view> given_by;
  auto set = [&](std::size_t i, const SourceSetting& s) {
    if (auto why = parse_setting_value(s.value.text, effect_setting_kind(e.type, i), context, effect_setting(e, i))) {
      return fail(error, s.value, std::string(s.key) + ": " + *why);
    }
    return true;
  };
  return read_settings(settings, kEffectSettingCount, [&](std::string_view k) { return effect_setting_index(e.type, k); },
                       set, given_by, error);
}

}  // namespace pellowin
